// virtual_kernel.h — the controls of the virtual kernel backend (virtual_kernel.cpp).
//
// For: tests. A test links platform_kernel_virtual in place of a real kernel and drives the
// kernel calls of platform.h from here: a millisecond clock that Sleep advances at once (so
// nothing ever waits), a time-stamp counter that replays scripted readings or steps by a fixed
// amount, allocation failures on demand, the number of live blocks, a module path, files that
// are real files (so tests read what was written; one removed while open goes when it is closed,
// as FILE_SHARE_DELETE has it on Windows) with failures of any file call on demand,
// console events sent by the test, standard error that is never a terminal, and a record of every call with its
// arguments. Depends on: platform.h and the C++ library. Does not: run in real time, read any real counter, share its
// state between threads, end the process on a console event, or survive VirtualKernelReset.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

enum VirtualKernelCallKind {
    KERNEL_GLOBAL_ALLOC,
    KERNEL_GLOBAL_FREE,
    KERNEL_GET_TICK_COUNT,
    KERNEL_SLEEP,
    KERNEL_GET_MODULE_FILE_NAME,
    KERNEL_GET_MODULE_HANDLE,
    KERNEL_READ_TIME_STAMP_COUNTER,
    KERNEL_CREATE_FILE,
    KERNEL_WRITE_FILE,
    KERNEL_CLOSE_HANDLE,
    KERNEL_DELETE_FILE,
    KERNEL_MOVE_FILE,
    KERNEL_GET_FILE_ATTRIBUTES,
    KERNEL_SET_CONSOLE_CTRL_HANDLER,
    KERNEL_GET_CONSOLE_MODE,
};

// One kernel call as it was made. Fields a call does not use stay 0.
struct VirtualKernelCall {
    VirtualKernelCallKind kind;
    UINT flags;           // GlobalAlloc: its flags
    SIZE_T bytes;         // GlobalAlloc: bytes asked for; GetModuleFileNameA: the buffer's size
    HGLOBAL block;        // GlobalAlloc: the block returned (null when it failed); GlobalFree: its argument
    DWORD value;          // Sleep: milliseconds; GetTickCount, ReadTimeStampCounter: the reading;
                          // GetModuleFileNameA: characters written; GlobalFree: 1 when it failed;
                          // file calls: 1 when they failed; WriteFile: bytes asked for in `bytes`
    std::string name;     // file calls: the file's name (MoveFileExA: the existing one)
    std::string newName;  // MoveFileExA: the new name
};

// What GetCurrentProcessId answers, always.
constexpr DWORD VIRTUAL_PROCESS_ID = 4660;

// What GetLastError answers after a failure that a test planned, and FormatMessageA's text for it.
constexpr DWORD VIRTUAL_PLANNED_FAILURE = 0xE0000001;

// Back to the start: clock at 0, counter at 0 stepping by 1, no scripted readings, no failures
// planned, the default module path "C:\Raridize\Raridize.exe", no console handler, an empty
// record. Blocks still live are freed and files still open are closed, both forgotten.
void VirtualKernelReset();

// The clock that GetTickCount reads and Sleep advances.
void VirtualKernelSetClock(DWORD milliseconds);
DWORD VirtualKernelClock();

// The counter: the next reading is `next`, each later one `step` more (modulo 2^32).
void VirtualKernelSetCounter(DWORD next, DWORD step);
// The next `count` readings are these, in order; after them the counter goes on stepping from
// the last one.
void VirtualKernelScriptCounter(const DWORD* readings, std::size_t count);

// The `number`-th GlobalAlloc from now (1 = the next one) returns null; 0 plans none.
void VirtualKernelFailAllocationNumber(unsigned number);
// Every GlobalAlloc of exactly `bytes` bytes returns null until reset.
void VirtualKernelFailAllocationsOfSize(SIZE_T bytes);
// Blocks handed out and not yet freed.
std::size_t VirtualKernelLiveBlocks();

// The `number`-th call of `kind` from now (1 = the next one) fails, with VIRTUAL_PLANNED_FAILURE;
// for the file calls and SetConsoleCtrlHandler. Several failures may be planned at once.
void VirtualKernelFailCall(VirtualKernelCallKind kind, unsigned number);
// Files opened and not yet closed.
std::size_t VirtualKernelOpenFiles();

// Runs the console handlers as the system would for `event`, the last added first; TRUE when one
// kept the process running. The process goes on either way.
BOOL VirtualKernelSendCtrlEvent(DWORD event);

// What GetModuleFileNameA answers (at most 1023 characters are kept).
void VirtualKernelSetModulePath(const char* path);

// Run by every Sleep once the clock has moved on, with the milliseconds slept: a test's way to
// act between the steps of a program that paces itself with Sleep. Cleared by the reset.
void VirtualKernelSetSleepScript(std::function<void(DWORD milliseconds)> script);

// Every call since the last reset, oldest first, and how many of one kind there were.
const std::vector<VirtualKernelCall>& VirtualKernelCalls();
std::size_t VirtualKernelCallCount(VirtualKernelCallKind kind);

}  // namespace platform
