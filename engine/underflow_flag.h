// underflow_flag.h — the x86 kernels' detector of tiny results: the MXCSR underflow flag.
//
// The processor raises the flag when a result is tiny and inexact, detecting tininess after
// rounding. The flag is the thread's own; the SSE2, AVX2 and AVX-512 traits build their Tiny hooks
// of escape_kernel_refill.h and escape_kernel_blocks.h on it, with a vector beside it of the lanes
// whose double sums met a tie.
#pragma once

namespace {

struct UnderflowFlag {
    static constexpr unsigned UNDERFLOW = 0x10;

    // The floating-point status, read and cleared with nothing moved across: the vectors passed
    // to fence are computed before it and used only after it.
    static unsigned ReadStatus() {
        unsigned status;
        asm volatile("stmxcsr %0" : "=m"(status) : : "memory");
        return status;
    }

    // Writing the status costs far more than reading it: only a raised flag is cleared.
    static void clearFlag() {
        unsigned status = ReadStatus();
        if ((status & UNDERFLOW) == 0) return;
        status &= ~UNDERFLOW;
        asm volatile("ldmxcsr %0" : : "m"(status) : "memory");
    }

    static bool flagRaised() { return (ReadStatus() & UNDERFLOW) != 0; }

    template <class T>
    static inline __attribute__((always_inline)) void fence(T& value) {
        asm volatile("" : "+x"(value));
    }
};

}  // namespace
