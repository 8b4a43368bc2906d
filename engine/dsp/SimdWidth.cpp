/*
 * Reports the widest double vector the processor supports, probing x86 features once and answering
 * 2 on other processors.
 */
#include "engine/dsp/SimdWidth.h"

namespace velta
{

int widestDoubleLanes() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    static const int widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx512f"))
            return 8;
        if (__builtin_cpu_supports ("avx"))
            return 4;
        return 2;
    }();
    return widest;
#else
    return 2;
#endif
}

} // namespace velta
