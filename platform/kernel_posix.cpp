// kernel_posix.cpp — the kernel services on POSIX systems (Linux).
//
// For: the Linux viewer and julia-render. Depends on: the C library, /proc/self/exe for the
// program's path, the x86 time-stamp counter where there is one. Does not: keep any record of
// the calls (see kernel_virtual.cpp for that), or distinguish modules — there is one, the program.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "platform/platform.h"

namespace platform {

namespace {
// What GetModuleHandleA(NULL) answers: any non-null value names the program itself.
HINSTANCE__* const programInstance = reinterpret_cast<HINSTANCE__*>(static_cast<std::uintptr_t>(0x400000));
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes == 0) bytes = 1;  // a zero-byte block is still a distinct, freeable block
    return (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    std::free(block);
    return nullptr;
}

DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                              static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
}

void Sleep(DWORD milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

DWORD GetModuleFileNameA(HMODULE, char* path, DWORD size) {
    if (size == 0) return 0;
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length < 0) length = 0;
    DWORD copied = static_cast<DWORD>(length) < size - 1 ? static_cast<DWORD>(length) : size - 1;
    std::memcpy(path, buffer, copied);
    path[copied] = '\0';
    return copied;
}

HMODULE GetModuleHandleA(const char*) { return programInstance; }

DWORD ReadTimeStampCounter() {
#if defined(__i386__) || defined(__x86_64__)
    return static_cast<DWORD>(__rdtsc());
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) * 1000000000u +
                              static_cast<unsigned long long>(now.tv_nsec));
#endif
}

}  // namespace platform
