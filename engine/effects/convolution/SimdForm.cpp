/*
 * Chooses the vector form at run time. A forced form, held in one atomic that all threads share,
 * wins over detection; otherwise the processor's AVX2 support, probed once and cached, picks AVX2
 * or SSE2. Forcing AVX2 where the processor lacks it stores SSE2 instead.
 */
#include "effects/convolution/SimdForm.h"

#include <atomic>

namespace audiofft
{
namespace
{

// -1 lies outside both enumerator values (0 and 1), so it marks that no form is forced.
constexpr std::int32_t notForced = -1;
std::atomic<std::int32_t> forcedForm { notForced };

bool detectAvx2()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

} // namespace

bool processorHasAvx2()
{
    static const bool hasAvx2 = detectAvx2();
    return hasAvx2;
}

SimdForm activeSimdForm()
{
    const std::int32_t forced = forcedForm.load(std::memory_order_relaxed);
    if (forced != notForced)
        return static_cast<SimdForm>(forced);
    return processorHasAvx2() ? SimdForm::avx2 : SimdForm::sse2;
}

SimdForm forceSimdForm(SimdForm form)
{
    const SimdForm usable = form == SimdForm::avx2 && !processorHasAvx2() ? SimdForm::sse2 : form;
    forcedForm.store(static_cast<std::int32_t>(usable), std::memory_order_relaxed);
    return usable;
}

void releaseSimdForm()
{
    forcedForm.store(notForced, std::memory_order_relaxed);
}

} // namespace audiofft
