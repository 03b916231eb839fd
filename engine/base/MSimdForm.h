#pragma once
// The vector form the engine's sample kernels run in: SSE2, which every x86-64
// CPU has, or AVX2 where the CPU and the system support it. The form is chosen
// once from the CPU's features; a test or benchmark may force either one to
// check or measure both. Every form gives the same bits.
#include <cstdint>

enum class MSimdForm : int32_t
{
    sse2 = 0,
    avx2 = 1
};

// Whether this build and this CPU can run the form.
bool simdFormSupported(MSimdForm form);
// The form in use (any thread; a relaxed read).
MSimdForm activeSimdForm();
// Forces a form; false, and nothing changes, when it is not supported.
bool setSimdForm(MSimdForm form);
// Back to the form the CPU's features choose.
void resetSimdForm();
// The name of a form ("SSE2", "AVX2").
const char* simdFormName(MSimdForm form);
