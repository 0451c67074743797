// write_failure.cpp — the message box of a file the user asked for that was not written.
#include "surface/write_failure.h"

#include <cstdio>

#include "platform/platform.h"

void ShowWriteFailure(const char* files, const char* reason) {
    char text[8192];
    // Windows-1252, as the box takes it.
    std::snprintf(text, sizeof text,
                  "Impossible d'\xE9"
                  "crire %s :\n%s",
                  files, reason);
    platform::MessageBoxA(nullptr, text, "Raridize - Erreur", platform::MB_OK);
}
