// kernel_virtual.cpp — the kernel services for tests, in virtual time.
//
// For: tests, through the controls of virtual_kernel.h. Depends on: the C++ library (blocks are
// real heap blocks, so AddressSanitizer still sees misuse of them). Does not: wait, read a real
// clock or counter, know any real module, or guard its state against other threads.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "platform/platform.h"
#include "platform/virtual_kernel.h"

namespace platform {

namespace {

constexpr char DEFAULT_MODULE_PATH[] = "C:\\Raridize\\Raridize.exe";
// Fills blocks asked for without GMEM_ZEROINIT, so that code relying on cleared memory shows.
constexpr int UNCLEARED_BYTE = 0xA5;
HINSTANCE__* const programInstance = reinterpret_cast<HINSTANCE__*>(static_cast<std::uintptr_t>(0x400000));

struct VirtualKernel {
    DWORD clock = 0;
    DWORD counterNext = 0;
    DWORD counterStep = 1;
    std::vector<DWORD> script;
    std::size_t scriptNext = 0;
    unsigned allocationsUntilFailure = 0;  // 0: none planned
    bool failSizeSet = false;
    SIZE_T failSize = 0;
    std::unordered_set<void*> live;
    char modulePath[1024] = {};
    std::vector<VirtualKernelCall> calls;
};

VirtualKernel& Kernel() {
    static VirtualKernel kernel = [] {
        VirtualKernel fresh;
        std::strcpy(fresh.modulePath, DEFAULT_MODULE_PATH);
        return fresh;
    }();
    return kernel;
}

void Record(VirtualKernelCallKind kind, UINT flags, SIZE_T bytes, HGLOBAL block, DWORD value) {
    Kernel().calls.push_back(VirtualKernelCall{kind, flags, bytes, block, value});
}

}  // namespace

void VirtualKernelReset() {
    VirtualKernel& kernel = Kernel();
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
}

void VirtualKernelSetClock(DWORD milliseconds) { Kernel().clock = milliseconds; }

DWORD VirtualKernelClock() { return Kernel().clock; }

void VirtualKernelSetCounter(DWORD next, DWORD step) {
    VirtualKernel& kernel = Kernel();
    kernel.counterNext = next;
    kernel.counterStep = step;
    kernel.script.clear();
    kernel.scriptNext = 0;
}

void VirtualKernelScriptCounter(const DWORD* readings, std::size_t count) {
    VirtualKernel& kernel = Kernel();
    kernel.script.assign(readings, readings + count);
    kernel.scriptNext = 0;
}

void VirtualKernelFailAllocationNumber(unsigned number) { Kernel().allocationsUntilFailure = number; }

void VirtualKernelFailAllocationsOfSize(SIZE_T bytes) {
    Kernel().failSizeSet = true;
    Kernel().failSize = bytes;
}

std::size_t VirtualKernelLiveBlocks() { return Kernel().live.size(); }

void VirtualKernelSetModulePath(const char* path) {
    char* kept = Kernel().modulePath;
    std::strncpy(kept, path, sizeof Kernel().modulePath - 1);
    kept[sizeof Kernel().modulePath - 1] = '\0';
}

const std::vector<VirtualKernelCall>& VirtualKernelCalls() { return Kernel().calls; }

std::size_t VirtualKernelCallCount(VirtualKernelCallKind kind) {
    std::size_t count = 0;
    for (const VirtualKernelCall& call : Kernel().calls)
        if (call.kind == kind) ++count;
    return count;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    VirtualKernel& kernel = Kernel();
    bool fail = kernel.failSizeSet && bytes == kernel.failSize;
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
    Record(KERNEL_GLOBAL_ALLOC, flags, bytes, block, 0);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    VirtualKernel& kernel = Kernel();
    // Like the real call, a block this kernel did not hand out (or already took back) is refused.
    const bool known = kernel.live.erase(block) != 0;
    Record(KERNEL_GLOBAL_FREE, 0, 0, block, known ? 0 : 1);
    if (!known) return block;
    std::free(block);
    return nullptr;
}

DWORD GetTickCount() {
    Record(KERNEL_GET_TICK_COUNT, 0, 0, nullptr, Kernel().clock);
    return Kernel().clock;
}

void Sleep(DWORD milliseconds) {
    Kernel().clock += milliseconds;
    Record(KERNEL_SLEEP, 0, 0, nullptr, milliseconds);
}

DWORD GetModuleFileNameA(HMODULE, char* path, DWORD size) {
    DWORD written = 0;
    if (size != 0) {
        std::size_t length = std::strlen(Kernel().modulePath);
        written = length < size - 1 ? static_cast<DWORD>(length) : size - 1;
        std::memcpy(path, Kernel().modulePath, written);
        path[written] = '\0';
    }
    Record(KERNEL_GET_MODULE_FILE_NAME, 0, size, nullptr, written);
    return written;
}

HMODULE GetModuleHandleA(const char* name) {
    Record(KERNEL_GET_MODULE_HANDLE, 0, 0, nullptr, 0);
    return name == nullptr ? programInstance : nullptr;
}

DWORD ReadTimeStampCounter() {
    VirtualKernel& kernel = Kernel();
    DWORD reading;
    if (kernel.scriptNext < kernel.script.size()) {
        reading = kernel.script[kernel.scriptNext++];
        kernel.counterNext = reading + kernel.counterStep;
    } else {
        reading = kernel.counterNext;
        kernel.counterNext += kernel.counterStep;
    }
    Record(KERNEL_READ_TIME_STAMP_COUNTER, 0, 0, nullptr, reading);
    return reading;
}

}  // namespace platform
