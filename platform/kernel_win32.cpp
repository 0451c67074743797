// kernel_win32.cpp — the kernel services on Windows.
//
// For: raridize.exe and julia-render.exe on 32-bit and 64-bit Windows. Depends on: kernel32 and
// the processor's time-stamp counter (every x86 processor that runs the program has one). Does
// not: keep any record of the calls (see kernel_virtual.cpp for that).
//
// platform.h comes first and <windows.h> after it: inside namespace platform our names hide the
// system's, so every call of the real API is written with its leading ::.
#include "platform/platform.h"

#include <windows.h>
#include <intrin.h>

// winnt.h makes ReadTimeStampCounter a macro on some targets; ours is a function.
#undef ReadTimeStampCounter

namespace platform {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // Our GMEM_* values are the system's; a fixed block's handle is its address.
    return ::GlobalAlloc(flags, bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) { return ::GlobalFree(block); }

DWORD GetTickCount() { return ::GetTickCount(); }

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size) {
    if (size == 0) return 0;
    DWORD length = ::GetModuleFileNameA(reinterpret_cast<::HMODULE>(module), path, size);
    // Older systems leave a cut name unterminated, newer ones answer `size`: either way the name
    // is cut to size - 1 characters here and always terminated.
    if (length >= size) {
        path[size - 1] = '\0';
        return size - 1;
    }
    path[length] = '\0';
    return length;
}

HMODULE GetModuleHandleA(const char* name) { return reinterpret_cast<HMODULE>(::GetModuleHandleA(name)); }

DWORD ReadTimeStampCounter() { return static_cast<DWORD>(__rdtsc()); }

}  // namespace platform
