// kernel_posix.cpp — the kernel services on POSIX systems (Linux).
//
// For: the Linux viewer and julia-render, and their browser builds (Emscripten's C library over
// its file system in memory, or node's). Depends on: the C library, /proc/self/exe for the
// program's path (without /proc: the program's name in the current folder), the x86 time-stamp counter where there is
// one, Linux's renameat2 for a rename that must not replace, a French locale and iconv for the
// system's texts in French (FormatMessageA). In the page, a file's writes are
// gathered in memory and go to the file system in large pieces (see Write). Does not: keep any record of the calls (see
// virtual_kernel.cpp for that), or distinguish modules — there is one, the program. Error numbers are errno's own.
//
// The console's ends are the signals SIGINT, SIGQUIT, SIGHUP and SIGTERM. A signal that was ignored when
// the first handler was added stays ignored (nohup keeps its meaning); when no handler keeps the
// process running, the handler that stood before runs, or the signal ends the process as it
// would have, with the signal's own status.
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten/em_asm.h>
#endif

#include "platform/platform.h"

namespace platform {

namespace {
// What GetModuleHandleA(NULL) answers: any non-null value names the program itself.
HINSTANCE__* const programInstance = reinterpret_cast<HINSTANCE__*>(static_cast<std::uintptr_t>(0x400000));

thread_local DWORD lastError = 0;

BOOL Failed() {
    lastError = static_cast<DWORD>(errno);
    return FALSE;
}

int DescriptorOf(HANDLE file) { return static_cast<int>(reinterpret_cast<std::intptr_t>(file)); }

constexpr int END_SIGNALS[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr DWORD END_EVENTS[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT};
constexpr int MAX_CTRL_HANDLERS = 8;

std::atomic<PHANDLER_ROUTINE> ctrlHandlers[MAX_CTRL_HANDLERS];
struct sigaction earlierActions[std::size(END_SIGNALS)];
bool signalsTaken = false;

void OnEndSignal(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    std::size_t which = 0;
    while (END_SIGNALS[which] != number) ++which;
    for (int k = MAX_CTRL_HANDLERS; k-- > 0;) {
        const PHANDLER_ROUTINE handler = ctrlHandlers[k].load();
        if (handler != nullptr && handler(END_EVENTS[which]) != FALSE) {
            errno = savedErrno;
            return;
        }
    }
    const struct sigaction& earlier = earlierActions[which];
    if ((earlier.sa_flags & SA_SIGINFO) != 0) {
        earlier.sa_sigaction(number, info, context);
    } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
        earlier.sa_handler(number);
    } else {
        // Blocked while this handler runs, the signal is taken again as it returns, by default.
        signal(number, SIG_DFL);
        raise(number);
    }
    errno = savedErrno;
}

void TakeEndSignals() {
    if (signalsTaken) return;
    signalsTaken = true;
    for (std::size_t k = 0; k < std::size(END_SIGNALS); ++k) {
        sigaction(END_SIGNALS[k], nullptr, &earlierActions[k]);
        if ((earlierActions[k].sa_flags & SA_SIGINFO) == 0 && earlierActions[k].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_sigaction = OnEndSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int other : END_SIGNALS) sigaddset(&action.sa_mask, other);
        sigaction(END_SIGNALS[k], &action, nullptr);
    }
}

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
    if (length < 0 && getcwd(buffer, sizeof buffer) != nullptr) {
        // No /proc (the browser's file system): the program as started, in the current folder.
        const char* name = std::strrchr(program_invocation_name, '/');
        name = name != nullptr ? name + 1 : program_invocation_name;
        std::size_t folder = std::strlen(buffer);
        if (folder > 0 && buffer[folder - 1] == '/') --folder;
        length = std::snprintf(buffer + folder, sizeof buffer - folder, "/%s", name) + static_cast<ssize_t>(folder);
        if (length >= static_cast<ssize_t>(sizeof buffer)) length = -1;
    }
    if (length < 0) length = 0;
    DWORD copied = static_cast<DWORD>(length) < size - 1 ? static_cast<DWORD>(length) : size - 1;
    std::memcpy(path, buffer, copied);
    path[copied] = '\0';
    return copied;
}

HMODULE GetModuleHandleA(const char*) { return programInstance; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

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

// A file-size limit (ulimit -f) is a write that fails, File too large, as a full disk is, for
// every write the program makes (its files and its standard output alike): by default its
// signal would end the process with a file half written. Set as the program starts.
[[maybe_unused]] const bool sizeLimitFails = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (creation == CREATE_NEW) flags |= O_EXCL;
    const int descriptor = open(name, flags, 0666);
    if (descriptor < 0) {
        Failed();
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

namespace {

// Writes `count` bytes to the descriptor; false (errno set) when not all went. `written` (if given)
// counts the bytes that went (where the gathering of writes is not: all or none of a call).
bool WriteAll(int descriptor, const char* bytes, std::size_t count, std::size_t* written = nullptr) {
    std::size_t scratch = 0;
    std::size_t& done = written ? *written : scratch;
    done = 0;
    while (done < count) {
        const ssize_t wrote = write(descriptor, bytes + done, count - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

#ifdef __EMSCRIPTEN__
// In the page, the file system is the page's thread's: every write of the program's thread waits
// for that thread to take it, a round trip that costs more than a row of an export. A file's
// writes are gathered in memory and go in large pieces, the last one as the file closes (whose
// failure then fails the close, which the whole files check).
constexpr std::size_t GATHERED_BYTES = std::size_t(1) << 20;
constexpr int GATHERED_FILES = 8;

struct Gathered {
    int descriptor;  // -1: a free slot
    char* bytes;
    std::size_t length;
};

Gathered gathered[GATHERED_FILES] = {{-1, nullptr, 0}, {-1, nullptr, 0}, {-1, nullptr, 0}, {-1, nullptr, 0},
                                     {-1, nullptr, 0}, {-1, nullptr, 0}, {-1, nullptr, 0}, {-1, nullptr, 0}};

Gathered* GatheredFor(int descriptor, bool make) {
    for (Gathered& file : gathered)
        if (file.descriptor == descriptor) return &file;
    if (!make) return nullptr;
    for (Gathered& file : gathered)
        if (file.descriptor < 0) {
            file.bytes = static_cast<char*>(std::malloc(GATHERED_BYTES));
            if (file.bytes == nullptr) return nullptr;
            file = {descriptor, file.bytes, 0};
            return &file;
        }
    return nullptr;  // more files open than slots: written directly
}

bool Flush(Gathered* file) {
    const bool ok = WriteAll(file->descriptor, file->bytes, file->length);
    file->length = 0;
    return ok;
}

bool Write(int descriptor, const char* bytes, std::size_t count, std::size_t*) {
    Gathered* file = GatheredFor(descriptor, true);
    if (file == nullptr) return WriteAll(descriptor, bytes, count);
    if (file->length + count > GATHERED_BYTES && !Flush(file)) return false;
    if (count >= GATHERED_BYTES) return WriteAll(descriptor, bytes, count);
    std::memcpy(file->bytes + file->length, bytes, count);
    file->length += count;
    return true;
}

bool Close(int descriptor) {
    bool ok = true;
    if (Gathered* file = GatheredFor(descriptor, false)) {
        ok = Flush(file);
        std::free(file->bytes);
        *file = {-1, nullptr, 0};
    }
    const int saved = errno;
    if (close(descriptor) != 0) return false;
    errno = saved;
    return ok;
}
#else
bool Write(int descriptor, const char* bytes, std::size_t count, std::size_t* done) {
    return WriteAll(descriptor, bytes, count, done);
}
bool Close(int descriptor) { return close(descriptor) == 0; }
#endif

}  // namespace

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void*) {
    std::size_t done = 0;
    const bool ok = Write(DescriptorOf(file), static_cast<const char*>(bytes), count, &done);
    if (written != nullptr) *written = ok ? count : static_cast<DWORD>(done);
    return ok ? TRUE : Failed();
}

BOOL CloseHandle(HANDLE object) { return Close(DescriptorOf(object)) ? TRUE : Failed(); }

BOOL DeleteFileA(const char* name) { return unlink(name) == 0 ? TRUE : Failed(); }

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) return rename(existing, newName) == 0 ? TRUE : Failed();
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, existing, AT_FDCWD, newName, RENAME_NOREPLACE) == 0) return TRUE;
    if (errno != EINVAL && errno != ENOSYS) return Failed();
#endif
    // A file system or C library without the flag (Emscripten's): the check and the rename are
    // two steps.
    struct stat target {};
    if (lstat(newName, &target) == 0) {
        errno = EEXIST;
        return Failed();
    }
    return rename(existing, newName) == 0 ? TRUE : Failed();
}

DWORD GetFileAttributesA(const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0) {
        Failed();
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(status.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(status.st_mode)) return FILE_ATTRIBUTE_DEVICE;
    return access(name, W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
    // The current folder at any depth (the C library allocates it); it fails only when the folder
    // was removed.
    char* folder = name[0] != '/' ? getcwd(nullptr, 0) : nullptr;
    if (name[0] != '/' && folder == nullptr) return Failed();
    const std::size_t folderLength = folder != nullptr ? std::strlen(folder) : 0;
    const bool slash = folderLength > 0 && folder[folderLength - 1] != '/';
    const std::size_t length = folderLength + (slash ? 1 : 0) + std::strlen(name);
    if (length + 1 <= size) {
        std::snprintf(buffer, size, "%s%s%s", folder != nullptr ? folder : "", slash ? "/" : "", name);
        if (filePart != nullptr) {
            char* last = std::strrchr(buffer, '/') + 1;
            *filePart = *last != '\0' ? last : nullptr;
        }
    }
    std::free(folder);
    return static_cast<DWORD>(length + 1 <= size ? length : length + 1);
}

DWORD GetLastError() { return lastError; }

namespace {

// The C library's text of `error` in French, in the program's code page (Windows-1252), as a
// French locale has it; false where there is none, or its text is the C locale's (no catalogue).
bool FrenchError(int error, char* buffer, DWORD size) {
    locale_t french = static_cast<locale_t>(0);
    for (const char* name : {"fr_FR.UTF-8", "fr_BE.UTF-8", "fr_CA.UTF-8", "fr_CH.UTF-8", "fr_LU.UTF-8"})
        if ((french = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(0))) !=
            static_cast<locale_t>(0))
            break;
    if (french == static_cast<locale_t>(0)) return false;
    char text[512];
    std::snprintf(text, sizeof text, "%s", strerror_l(error, french));
    freelocale(french);
    if (std::strcmp(text, std::strerror(error)) == 0) return false;
    const iconv_t convert = iconv_open("WINDOWS-1252//TRANSLIT", "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = text;
    std::size_t inLeft = std::strlen(text), outLeft = size - 1;
    char* out = buffer;
    const bool whole = iconv(convert, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(convert);
    *out = '\0';
    return whole;
}

}  // namespace

DWORD FormatMessageA(DWORD, const void*, DWORD messageId, DWORD languageId, char* buffer, DWORD size, void*) {
    if (size == 0) return 0;
    if (languageId == MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH)) {
        if (!FrenchError(static_cast<int>(messageId), buffer, size)) {
            lastError = ERROR_RESOURCE_LANG_NOT_FOUND;
            return 0;
        }
    } else {
        std::snprintf(buffer, size, "%s", std::strerror(static_cast<int>(messageId)));
    }
    return static_cast<DWORD>(std::strlen(buffer));
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    for (std::atomic<PHANDLER_ROUTINE>& slot : ctrlHandlers) {
        if (add != FALSE && slot.load() == nullptr) {
            slot.store(handler);
            TakeEndSignals();
            return TRUE;
        }
        if (add == FALSE && slot.load() == handler) {
            slot.store(nullptr);
            return TRUE;
        }
    }
    return FALSE;
}

HANDLE GetStdHandle(DWORD which) {
    const int descriptor = which == STD_OUTPUT_HANDLE ? STDOUT_FILENO : which == STD_ERROR_HANDLE ? STDERR_FILENO : -1;
    return descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

namespace {

// Emscripten's C library calls every standard stream a terminal; node knows what each really is,
// and a page has none.
bool Terminal(int descriptor) {
#if defined(__EMSCRIPTEN__)
    return MAIN_THREAD_EM_ASM_INT(
               {
                   var node = typeof process == 'object' && process.versions && process.versions.node;
                   return node && require('tty').isatty($0) ? 1 : 0;
               },
               descriptor) != 0;
#else
    return isatty(descriptor) != 0;
#endif
}

}  // namespace

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
    if (!Terminal(DescriptorOf(console))) return Failed();
    *mode = 0;
    return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info) {
    const int descriptor = DescriptorOf(console);
    if (!Terminal(descriptor)) return Failed();
#if defined(__EMSCRIPTEN__)
    // Emscripten's terminals have no size; node's streams know their terminal's.
    const int columns = MAIN_THREAD_EM_ASM_INT(
        {
            var stream = $0 == 1 ? process.stdout : process.stderr;
            return stream.columns || 0;
        },
        descriptor);
    const int rows =
        MAIN_THREAD_EM_ASM_INT({ return ($0 == 1 ? process.stdout : process.stderr).rows || 0; }, descriptor);
#else
    winsize size = {};
    if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return Failed();
    const int columns = size.ws_col, rows = size.ws_row;
#endif
    const SHORT width = static_cast<SHORT>(columns > 0x7FFF ? 0x7FFF : columns);
    const SHORT height = static_cast<SHORT>(rows > 0x7FFF ? 0x7FFF : rows);
    *info = {{width, height}, {0, 0}, 0, {0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)}, {0, 0}};
    return TRUE;
}

}  // namespace platform
