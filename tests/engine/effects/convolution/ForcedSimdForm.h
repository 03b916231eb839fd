#pragma once
// Forces one form of the engine's vector code for a test's scope; the
// processor's own choice comes back after.
#include "base/MSimdForm.h"

namespace testing_support
{

class ForcedSimdForm
{
public:
    // AVX2 only where the processor has it: SSE2 otherwise.
    explicit ForcedSimdForm(MSimdForm form)
        : inUse(setSimdForm(form) ? form : MSimdForm::sse2)
    {
        if (inUse != form)
            setSimdForm(inUse);
    }
    ~ForcedSimdForm() { resetSimdForm(); }
    ForcedSimdForm(const ForcedSimdForm&) = delete;
    ForcedSimdForm& operator=(const ForcedSimdForm&) = delete;
    const MSimdForm inUse;
};

} // namespace testing_support
