// main_win32.cpp — the process entry on Windows.
//
// For: raridize.exe. Depends on: the program's RaridizeEntry. Does not: look at the command line
// or the show command. Kept out of the backend libraries so that test programs can link the Win32
// backends and bring their own entry.
#include "platform/platform.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return platform::RaridizeEntry(reinterpret_cast<platform::HINSTANCE>(instance));
}
