#pragma once
// Forces one form of the convolution's vector code for a test's scope; the
// processor's own choice comes back after.
#include "SimdForm.h"

namespace testing_support
{

class ForcedSimdForm
{
public:
    explicit ForcedSimdForm(audiofft::SimdForm form)
        : inUse(audiofft::forceSimdForm(form))
    {
    }
    ~ForcedSimdForm() { audiofft::releaseSimdForm(); }
    ForcedSimdForm(const ForcedSimdForm&) = delete;
    ForcedSimdForm& operator=(const ForcedSimdForm&) = delete;
    const audiofft::SimdForm inUse;
};

} // namespace testing_support
