// kernel_win32.cpp — the kernel services on Windows.
//
// For: raridize.exe and julia-render.exe on 32-bit and 64-bit Windows. Depends on: kernel32 and
// the processor's time-stamp counter (every x86 processor that runs the program has one). Does
// not: keep any record of the calls (see virtual_kernel.cpp for that). Console handlers run on a
// thread of their own, as the system starts them; a program without a console gets no events.
//
// platform.h comes first and <windows.h> after it: inside namespace platform our names hide the
// system's, so every call of the real API is written with its leading ::.
#include "platform/platform.h"

#include <intrin.h>
#include <windows.h>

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

DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }

DWORD ReadTimeStampCounter() { return static_cast<DWORD>(__rdtsc()); }

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void*, DWORD creation, DWORD flags, HANDLE) {
    return ::CreateFileA(name, access, shareMode, nullptr, creation, flags, nullptr);
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void*) {
    ::DWORD done = 0;
    const BOOL wrote = ::WriteFile(file, bytes, count, &done, nullptr);
    if (written != nullptr) *written = done;
    if (wrote && done != count) {
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return wrote;
}

BOOL CloseHandle(HANDLE object) { return ::CloseHandle(object); }

BOOL DeleteFileA(const char* name) { return ::DeleteFileA(name); }

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    return ::MoveFileExA(existing, newName, flags);
}

DWORD GetFileAttributesA(const char* name) { return ::GetFileAttributesA(name); }

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
    return ::GetFullPathNameA(name, size, buffer, filePart);
}

DWORD GetLastError() { return ::GetLastError(); }

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void*) {
    return ::FormatMessageA(flags, source, messageId, languageId, buffer, size, nullptr);
}

namespace {

constexpr int MAX_CTRL_HANDLERS = 8;
PHANDLER_ROUTINE volatile ctrlHandlers[MAX_CTRL_HANDLERS];

// The system's handlers take the system's calling convention and types; ours are called from here.
::BOOL WINAPI OnCtrlEvent(::DWORD event) {
    for (int k = MAX_CTRL_HANDLERS; k-- > 0;) {
        const PHANDLER_ROUTINE handler = ctrlHandlers[k];
        if (handler != nullptr && handler(event) != FALSE) return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    static bool registered = false;
    for (PHANDLER_ROUTINE volatile& slot : ctrlHandlers) {
        if (add && slot == nullptr) {
            slot = handler;
            if (!registered) registered = ::SetConsoleCtrlHandler(OnCtrlEvent, TRUE) != 0;
            return TRUE;
        }
        if (!add && slot == handler) {
            slot = nullptr;
            return TRUE;
        }
    }
    return FALSE;
}

HANDLE GetStdHandle(DWORD which) { return ::GetStdHandle(which); }

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
    ::DWORD real = 0;
    const BOOL isConsole = ::GetConsoleMode(console, &real);
    *mode = real;
    return isConsole;
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info) {
    ::CONSOLE_SCREEN_BUFFER_INFO real = {};
    if (!::GetConsoleScreenBufferInfo(console, &real)) return FALSE;
    *info = {{real.dwSize.X, real.dwSize.Y},
             {real.dwCursorPosition.X, real.dwCursorPosition.Y},
             real.wAttributes,
             {real.srWindow.Left, real.srWindow.Top, real.srWindow.Right, real.srWindow.Bottom},
             {real.dwMaximumWindowSize.X, real.dwMaximumWindowSize.Y}};
    return TRUE;
}

}  // namespace platform
