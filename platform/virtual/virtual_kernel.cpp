// kernel_virtual.cpp — the kernel services for tests, in virtual time.
//
// For: tests, through the controls of virtual_kernel.h. Depends on: the C++ library (blocks are
// real heap blocks, so AddressSanitizer still sees misuse of them; files are real files, through
// the standard streams and <filesystem>). Does not: wait, read a real clock or counter, know any
// real module, guard its state against other threads, or end the process on a console event.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <unordered_set>

#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"

namespace platform {

namespace {

// What GetModuleFileNameA gives until VirtualKernelSetModulePath changes it, and again after a
// reset. It is copied with strcpy, so it must fit modulePath with its terminator.
constexpr char DEFAULT_MODULE_PATH[] = "C:\\Raridize\\Raridize.exe";
// Fills blocks asked for without GMEM_ZEROINIT, so that code relying on cleared memory shows.
constexpr int UNCLEARED_BYTE = 0xA5;
// No module lies behind this value: it is a non-null handle to pass about and compare, not to read
// through.
HINSTANCE__* const programInstance = reinterpret_cast<HINSTANCE__*>(static_cast<std::uintptr_t>(0x400000));

// The whole state of the kernel. VirtualKernelReset puts the fields back one by one, so a field
// added here needs its line there, or one test's setting leaks into the next.
struct VirtualKernel {
    DWORD clock = 0;
    // The reading ReadTimeStampCounter gives once the script is used up; each reading, scripted or
    // not, sets it anew.
    DWORD counterNext = 0;
    DWORD counterStep = 1;
    std::vector<DWORD> script;
    std::size_t scriptNext = 0;
    unsigned allocationsUntilFailure = 0;  // 0: none planned
    // A flag of its own, since 0 is a size a test may want to fail.
    bool failSizeSet = false;
    SIZE_T failSize = 0;
    // Blocks handed out and not yet freed; GlobalFree takes back only what is in here.
    std::unordered_set<void*> live;
    char modulePath[1024] = {};
    std::vector<VirtualKernelCall> calls;
    std::function<void(DWORD)> sleepScript;
    std::multimap<VirtualKernelCallKind, unsigned> plannedFailures;  // kind: calls to go, 1 = the next
    std::map<std::FILE*, std::string> openFiles;                     // each open file and its name
    std::unordered_set<std::string> deleteOnClose;                   // removed while open, as FILE_SHARE_DELETE lets it
    // In the order they were added; one added twice stands here twice.
    std::vector<PHANDLER_ROUTINE> ctrlHandlers;
    // Written by calls that fail; a call that succeeds leaves the older value standing.
    DWORD lastError = 0;
};

// Built on the first call, so it is ready even for code that runs while other files' statics are
// being set up.
VirtualKernel& Kernel() {
    static VirtualKernel kernel = [] {
        VirtualKernel fresh;
        std::strcpy(fresh.modulePath, DEFAULT_MODULE_PATH);
        return fresh;
    }();
    return kernel;
}

// For calls without file names, whose two name fields stay empty. What `value` means depends on
// the kind: the milliseconds of a Sleep, the reading of a counter, 1 for a refused GlobalFree.
void Record(VirtualKernelCallKind kind, UINT flags, SIZE_T bytes, HGLOBAL block, DWORD value) {
    Kernel().calls.push_back(VirtualKernelCall{kind, flags, bytes, block, value, {}, {}});
}

// Counts the call against the failures planned for its kind; true when this one is to fail.
bool PlannedToFail(VirtualKernelCallKind kind) {
    bool fail = false;
    auto [first, last] = Kernel().plannedFailures.equal_range(kind);
    // One call counts down every plan of its kind. With plans 1 and 3, the first call fails and
    // leaves 3 at 2, the second passes and leaves 1, the third fails. Plans with the same number
    // run out together on one call.
    for (auto at = first; at != last;) {
        if (--at->second == 0) {
            fail = true;
            // Erasing invalidates only the erased entry, so `last` stays good and the loop goes on
            // from the entry after it.
            at = Kernel().plannedFailures.erase(at);
        } else {
            ++at;
        }
    }
    return fail;
}

// Records a file call and gives its result: the planned failure first, else what `done` says.
BOOL FileCall(VirtualKernelCallKind kind, const char* name, const char* newName, SIZE_T bytes, bool planned,
              bool done) {
    VirtualKernel& kernel = Kernel();
    if (planned) {
        kernel.lastError = VIRTUAL_PLANNED_FAILURE;
    } else if (!done) {
        // File callers clear errno before they start, so what stands here comes from this call. A
        // failure that set none, such as a write to an unknown handle, is reported as EIO. The
        // codes are the C library's, which FormatMessageA turns into text.
        kernel.lastError = errno != 0 ? static_cast<DWORD>(errno) : static_cast<DWORD>(EIO);
    }
    const bool ok = !planned && done;
    // The log keeps 0 for success and 1 for failure. Null names become empty ones, because a
    // std::string cannot be made from a null pointer.
    kernel.calls.push_back(VirtualKernelCall{kind, 0, bytes, nullptr, ok ? 0u : 1u, name != nullptr ? name : "",
                                             newName != nullptr ? newName : ""});
    return ok ? TRUE : FALSE;
}

}  // namespace

void VirtualKernelReset() {
    VirtualKernel& kernel = Kernel();
    // Blocks a test never freed go here, so no pointer from GlobalAlloc may be used after a reset.
    for (void* block : kernel.live) std::free(block);
    kernel.live.clear();
    kernel.clock = 0;
    kernel.counterNext = 0;
    kernel.counterStep = 1;
    kernel.script.clear();
    kernel.scriptNext = 0;
    kernel.allocationsUntilFailure = 0;
    kernel.failSizeSet = false;
    kernel.failSize = 0;
    std::strcpy(kernel.modulePath, DEFAULT_MODULE_PATH);
    kernel.calls.clear();
    kernel.sleepScript = nullptr;
    kernel.plannedFailures.clear();
    for (const auto& [file, name] : kernel.openFiles) std::fclose(file);
    kernel.openFiles.clear();
    kernel.deleteOnClose.clear();
    kernel.ctrlHandlers.clear();
    kernel.lastError = 0;
}

void VirtualKernelFailCall(VirtualKernelCallKind kind, unsigned number) {
    // 1 fails the next call of the kind. 0 is left out because the countdown lowers before it
    // compares: an unsigned 0 would wrap to its largest value instead of ending.
    if (number != 0) Kernel().plannedFailures.emplace(kind, number);
}

std::size_t VirtualKernelOpenFiles() { return Kernel().openFiles.size(); }

BOOL VirtualKernelSendCtrlEvent(DWORD event) {
    // A copy, because a handler may add or remove handlers while it runs, which would upset a loop
    // over the real list.
    const std::vector<PHANDLER_ROUTINE> handlers = Kernel().ctrlHandlers;
    // The handler added last is asked first, and the first to return non-zero ends the round.
    // FALSE means that none took the event.
    for (auto at = handlers.rbegin(); at != handlers.rend(); ++at)
        if ((*at)(event) != FALSE) return TRUE;
    return FALSE;
}

void VirtualKernelSetSleepScript(std::function<void(DWORD milliseconds)> script) {
    // An empty function switches the script off, as Sleep tests for one before calling.
    Kernel().sleepScript = std::move(script);
}

void VirtualKernelSetClock(DWORD milliseconds) { Kernel().clock = milliseconds; }

DWORD VirtualKernelClock() { return Kernel().clock; }

void VirtualKernelSetCounter(DWORD next, DWORD step) {
    VirtualKernel& kernel = Kernel();
    kernel.counterNext = next;
    kernel.counterStep = step;
    // A script left over would be read before `next`, so it is dropped.
    kernel.script.clear();
    kernel.scriptNext = 0;
}

void VirtualKernelScriptCounter(const DWORD* readings, std::size_t count) {
    VirtualKernel& kernel = Kernel();
    // The readings are copied, so the caller's array may go. After the last one the counter runs
    // on from it by the step: with a step of 1, the script 10, 50 reads 10, 50, 51, 52.
    kernel.script.assign(readings, readings + count);
    kernel.scriptNext = 0;
}

// 1 fails the next allocation, 0 cancels the plan. It strikes once, whereas a size set by
// VirtualKernelFailAllocationsOfSize fails each time until the reset.
void VirtualKernelFailAllocationNumber(unsigned number) { Kernel().allocationsUntilFailure = number; }

void VirtualKernelFailAllocationsOfSize(SIZE_T bytes) {
    Kernel().failSizeSet = true;
    Kernel().failSize = bytes;
}

std::size_t VirtualKernelLiveBlocks() { return Kernel().live.size(); }

void VirtualKernelSetModulePath(const char* path) {
    char* kept = Kernel().modulePath;
    std::strncpy(kept, path, sizeof Kernel().modulePath - 1);
    // strncpy writes no terminator when the path fills the space, so the last byte is set by hand;
    // a longer path is cut to 1023 characters.
    kept[sizeof Kernel().modulePath - 1] = '\0';
}

// The log itself, not a copy: later calls show up in it, and may move its entries, so a reference
// to one entry does not outlast the next recorded call.
const std::vector<VirtualKernelCall>& VirtualKernelCalls() { return Kernel().calls; }

// Failed and refused calls count too, since they are recorded like the others.
std::size_t VirtualKernelCallCount(VirtualKernelCallKind kind) {
    std::size_t count = 0;
    for (const VirtualKernelCall& call : Kernel().calls)
        if (call.kind == kind) ++count;
    return count;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    VirtualKernel& kernel = Kernel();
    bool fail = kernel.failSizeSet && bytes == kernel.failSize;
    // Counted down even when the size has already failed this call, so the number means the nth
    // allocation asked for, not the nth granted.
    if (kernel.allocationsUntilFailure != 0 && --kernel.allocationsUntilFailure == 0) fail = true;
    void* block = nullptr;
    if (!fail) {
        // A zero-byte block is still a distinct block that must be freed.
        block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block != nullptr) {
            std::memset(block, (flags & GMEM_ZEROINIT) ? 0 : UNCLEARED_BYTE, bytes == 0 ? 1 : bytes);
            kernel.live.insert(block);
        }
    }
    // A failed allocation is recorded as well, with a null block.
    Record(KERNEL_GLOBAL_ALLOC, flags, bytes, block, 0);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    VirtualKernel& kernel = Kernel();
    // Like the real call, a block this kernel did not hand out (or already took back) is refused.
    const bool known = kernel.live.erase(block) != 0;
    Record(KERNEL_GLOBAL_FREE, 0, 0, block, known ? 0 : 1);
    // Returning before std::free keeps a second free of the same block from reaching the heap.
    // Null is never in `live`, so freeing it is logged as refused, though the null returned looks
    // like success.
    if (!known) return block;
    std::free(block);
    return nullptr;
}

// Reading does not move the clock; Sleep and VirtualKernelSetClock do. A loop that waits on this
// call alone, without sleeping, does not end.
DWORD GetTickCount() {
    Record(KERNEL_GET_TICK_COUNT, 0, 0, nullptr, Kernel().clock);
    return Kernel().clock;
}

void Sleep(DWORD milliseconds) {
    // The clock moves and the call is logged before the script runs, so the script sees the time
    // after the sleep, and whatever it calls is logged behind it.
    Kernel().clock += milliseconds;
    Record(KERNEL_SLEEP, 0, 0, nullptr, milliseconds);
    if (Kernel().sleepScript) {
        const std::function<void(DWORD)> script = Kernel().sleepScript;  // it may replace itself
        script(milliseconds);
    }
}

DWORD GetModuleFileNameA(HMODULE, char* path, DWORD size) {
    DWORD written = 0;
    if (size != 0) {
        std::size_t length = std::strlen(Kernel().modulePath);
        // At most size − 1 characters and the terminator: a size of 4 gives 3 characters and
        // returns 3. A path that just fits returns size − 1 too, so that result alone does not
        // tell whether it was cut. With size 0 the buffer is not touched.
        written = length < size - 1 ? static_cast<DWORD>(length) : size - 1;
        std::memcpy(path, Kernel().modulePath, written);
        path[written] = '\0';
    }
    Record(KERNEL_GET_MODULE_FILE_NAME, 0, size, nullptr, written);
    return written;
}

HMODULE GetModuleHandleA(const char* name) {
    Record(KERNEL_GET_MODULE_HANDLE, 0, 0, nullptr, 0);
    // Null asks for the program itself; every named module counts as not loaded.
    return name == nullptr ? programInstance : nullptr;
}

DWORD GetCurrentProcessId() { return VIRTUAL_PROCESS_ID; }

DWORD ReadTimeStampCounter() {
    VirtualKernel& kernel = Kernel();
    DWORD reading;
    if (kernel.scriptNext < kernel.script.size()) {
        reading = kernel.script[kernel.scriptNext++];
        // Keeps the counter in step with the script, so that readings go on from the last scripted
        // one without a jump.
        kernel.counterNext = reading + kernel.counterStep;
    } else {
        reading = kernel.counterNext;
        kernel.counterNext += kernel.counterStep;
    }
    Record(KERNEL_READ_TIME_STAMP_COUNTER, 0, 0, nullptr, reading);
    return reading;
}

HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    errno = 0;
    const bool planned = PlannedToFail(KERNEL_CREATE_FILE);
    std::FILE* file = nullptr;
    if (!planned) {
        std::error_code error;
        // Only CREATE_NEW is told apart: it refuses a name that exists. Any other creation value
        // makes the file or empties the one there, as "wb" does.
        if (creation == CREATE_NEW && std::filesystem::exists(name, error)) {
            errno = EEXIST;
        } else {
            file = std::fopen(name, "wb");
        }
    }
    if (file != nullptr) Kernel().openFiles.emplace(file, name);
    FileCall(KERNEL_CREATE_FILE, name, nullptr, 0, planned, file != nullptr);
    return file != nullptr ? static_cast<HANDLE>(file) : INVALID_HANDLE_VALUE;
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void*) {
    errno = 0;
    const bool planned = PlannedToFail(KERNEL_WRITE_FILE);
    auto* stream = static_cast<std::FILE*>(file);
    // A handle not opened here, or closed already, is not a stream and must not reach fwrite. The
    // values of GetStdHandle are such handles, so writing to them fails.
    const bool known = Kernel().openFiles.count(stream) != 0;
    std::size_t done = 0;
    if (!planned && known) done = std::fwrite(bytes, 1, count, stream);
    if (written != nullptr) *written = static_cast<DWORD>(done);
    // A short write is a failure, yet `written` still tells how far it got: 60 of 100 bytes gives
    // 60 and FALSE.
    return FileCall(KERNEL_WRITE_FILE, nullptr, nullptr, count, planned, known && done == count);
}

BOOL CloseHandle(HANDLE object) {
    errno = 0;
    const bool planned = PlannedToFail(KERNEL_CLOSE_HANDLE);
    auto* stream = static_cast<std::FILE*>(object);
    const auto open = Kernel().openFiles.find(stream);
    const bool known = open != Kernel().openFiles.end();
    // A planned failure still closes the file, as a failed close does.
    const bool closed = known && std::fclose(stream) == 0;
    // Removal comes after fclose, for systems that keep an open file, and before the entry is
    // erased, since `open->second` is the name it needs.
    if (known && Kernel().deleteOnClose.erase(open->second) != 0) std::remove(open->second.c_str());
    if (known) Kernel().openFiles.erase(open);
    return FileCall(KERNEL_CLOSE_HANDLE, nullptr, nullptr, 0, planned, closed);
}

BOOL DeleteFileA(const char* name) {
    errno = 0;
    const bool planned = PlannedToFail(KERNEL_DELETE_FILE);
    bool done = !planned && std::remove(name) == 0;
    // A file open here goes when it is closed, where the system will not remove an open file.
    for (const auto& [file, openName] : Kernel().openFiles)
        if (!planned && !done && openName == name) done = Kernel().deleteOnClose.insert(openName).second;
    return FileCall(KERNEL_DELETE_FILE, name, nullptr, 0, planned, done);
}

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    errno = 0;
    const bool planned = PlannedToFail(KERNEL_MOVE_FILE);
    bool done = false;
    if (!planned) {
        std::error_code error;
        const std::filesystem::file_status target = std::filesystem::status(newName, error);
        // A directory is refused as a target even with MOVEFILE_REPLACE_EXISTING; a file is
        // refused only without it. The test is needed because rename would replace an existing
        // file unasked.
        if (std::filesystem::is_directory(target) ||
            ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && std::filesystem::exists(target))) {
            errno = EEXIST;
        } else {
            std::filesystem::rename(existing, newName, error);
            done = !error;
            // std::filesystem reports through its error code, so it is carried into errno, where
            // FileCall looks.
            if (error) errno = error.value();
        }
    }
    return FileCall(KERNEL_MOVE_FILE, existing, newName, 0, planned, done);
}

DWORD GetFileAttributesA(const char* name) {
    errno = 0;
    const bool planned = PlannedToFail(KERNEL_GET_FILE_ATTRIBUTES);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (!planned && std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status)) {
            attributes = FILE_ATTRIBUTE_DIRECTORY;
        } else if (!std::filesystem::is_regular_file(status)) {
            attributes = FILE_ATTRIBUTE_DEVICE;
        } else {
            const auto writable = std::filesystem::perms::owner_write;
            // Read-only is judged by the owner's write permission alone.
            attributes = (status.permissions() & writable) != std::filesystem::perms::none ? FILE_ATTRIBUTE_NORMAL
                                                                                           : FILE_ATTRIBUTE_READONLY;
        }
    } else if (!planned) {
        // Asking for the status through an error code need not set errno, so the reason is put
        // there for FileCall.
        errno = ENOENT;
    }
    FileCall(KERNEL_GET_FILE_ATTRIBUTES, name, nullptr, 0, planned, attributes != INVALID_FILE_ATTRIBUTES);
    return attributes;
}

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
    std::error_code error;
    const std::string full = std::filesystem::absolute(name, error).string();
    if (error) return 0;
    // Too small a buffer stays untouched, and the result is the size needed with the terminator;
    // success returns the length without it. For a path of 20 characters, size 20 returns 21 and
    // size 21 returns 20.
    if (full.size() + 1 > size) return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        char* last = buffer;
        // Leaves `last` behind the final separator of either kind. A path that ends in one has no
        // file part, and *filePart becomes null.
        for (char* at = buffer; *at != '\0'; ++at)
            if (*at == '/' || *at == '\\') last = at + 1;
        *filePart = *last != '\0' ? last : nullptr;
    }
    return static_cast<DWORD>(full.size());
}

DWORD GetLastError() { return Kernel().lastError; }

DWORD FormatMessageA(DWORD, const void*, DWORD messageId, DWORD languageId, char* buffer, DWORD size, void*) {
    if (size == 0) return 0;
    if (languageId != 0) {  // the C library's texts only, as a system without a French catalogue
        Kernel().lastError = ERROR_RESOURCE_LANG_NOT_FOUND;
        return 0;
    }
    std::snprintf(buffer, size, "%s",
                  messageId == VIRTUAL_PLANNED_FAILURE ? "a failure the test planned"
                                                       : std::strerror(static_cast<int>(messageId)));
    // The length of what fitted, as snprintf cuts the text to size − 1 characters.
    return static_cast<DWORD>(std::strlen(buffer));
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    const bool planned = PlannedToFail(KERNEL_SET_CONSOLE_CTRL_HANDLER);
    std::vector<PHANDLER_ROUTINE>& handlers = Kernel().ctrlHandlers;
    bool done = false;
    if (!planned && add != FALSE) {
        handlers.push_back(handler);
        done = true;
    } else if (!planned) {
        // Searched from the back, so the copy added last goes first; a handler added twice must be
        // removed twice. One that was never added makes the call fail.
        for (auto at = handlers.end(); at != handlers.begin() && !done;)
            if (*--at == handler) {
                handlers.erase(at);
                done = true;
            }
    }
    return FileCall(KERNEL_SET_CONSOLE_CTRL_HANDLER, nullptr, nullptr, 0, planned, done);
}

HANDLE GetStdHandle(DWORD which) {
    // Made-up values to tell the two streams apart; nothing may be read or written through them.
    return which == STD_OUTPUT_HANDLE  ? reinterpret_cast<HANDLE>(std::intptr_t{1})
           : which == STD_ERROR_HANDLE ? reinterpret_cast<HANDLE>(std::intptr_t{2})
                                       : INVALID_HANDLE_VALUE;
}

// A test's standard error is a file or a pipe, never a terminal.
BOOL GetConsoleMode(HANDLE, DWORD*) {
    Record(KERNEL_GET_CONSOLE_MODE, 0, 0, nullptr, 1);
    return FALSE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE, CONSOLE_SCREEN_BUFFER_INFO*) { return FALSE; }

}  // namespace platform
