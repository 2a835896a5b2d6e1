#pragma once
// The peak of live heap bytes while a scope runs, above what was live when it
// started. Measured through the sanitizer allocator's hooks, so only in builds
// with AddressSanitizer; elsewhere Available() is false and tests skip the check.
#include <atomic>
#include <cstddef>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
}

namespace testing_support {

class HeapPeak {
public:
    HeapPeak() {
        if (!Available()) return;
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        (void)installed;
        m_base = __sanitizer_get_current_allocated_bytes();
        Peak().store(m_base);
        Watching().store(true);
    }
    ~HeapPeak() { Watching().store(false); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    static bool Available() {
        return __sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_current_allocated_bytes != nullptr;
    }
    // Bytes above the starting level at the highest point so far.
    size_t Bytes() const {
        const size_t peak = Peak().load();
        return peak > m_base ? peak - m_base : 0;
    }

private:
    static std::atomic<bool>& Watching() {
        static std::atomic<bool> watching{false};
        return watching;
    }
    static std::atomic<size_t>& Peak() {
        static std::atomic<size_t> peak{0};
        return peak;
    }
    static void OnMalloc(const volatile void*, size_t) {
        if (!Watching().load(std::memory_order_relaxed)) return;
        const size_t now = __sanitizer_get_current_allocated_bytes();
        size_t seen = Peak().load(std::memory_order_relaxed);
        while (now > seen && !Peak().compare_exchange_weak(seen, now)) {
        }
    }
    static void OnFree(const volatile void*) {}

    size_t m_base = 0;
};

}  // namespace testing_support
