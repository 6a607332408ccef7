#pragma once
#include <atomic>

namespace ow {

// Tells the core that this is a spin-wait: it draws less power and leaves more to the other
// hardware thread of the core.
inline void CpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace ow
