/*
 * Picks the SIMD form for the sample kernels. The CPU check runs once and is cached, and the
 * chosen form lives in a relaxed atomic that activeSimdForm fills on first use and that
 * setSimdForm or resetSimdForm overwrite.
 */
#include "base/MSimdForm.h"

#include <atomic>

namespace
{

bool cpuHasAvx2()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Also false where the system does not save the 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool avx2Supported()
{
    // A function-local static, so the CPU is queried once, on the first call.
    static const bool supported = cpuHasAvx2();
    return supported;
}

MSimdForm bestForm()
{
    return avx2Supported() ? MSimdForm::avx2 : MSimdForm::sse2;
}

constexpr int32_t kNotChosen = -1;
// -1 means nothing has been chosen yet; any other value is an MSimdForm.
std::atomic<int32_t> chosen { kNotChosen };

} // namespace

bool simdFormSupported(MSimdForm form)
{
    return form == MSimdForm::sse2 || (form == MSimdForm::avx2 && avx2Supported());
}

MSimdForm activeSimdForm()
{
    int32_t form = chosen.load(std::memory_order_relaxed);
    if (form == kNotChosen)
    {
        form = static_cast<int32_t>(bestForm());
        chosen.store(form, std::memory_order_relaxed);
    }
    return static_cast<MSimdForm>(form);
}

bool setSimdForm(MSimdForm form)
{
    if (!simdFormSupported(form))
        return false;
    chosen.store(static_cast<int32_t>(form), std::memory_order_relaxed);
    return true;
}

void resetSimdForm()
{
    chosen.store(static_cast<int32_t>(bestForm()), std::memory_order_relaxed);
}

const char* simdFormName(MSimdForm form)
{
    return form == MSimdForm::avx2 ? "AVX2" : "SSE2";
}
