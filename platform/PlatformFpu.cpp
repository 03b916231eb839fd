/*
 * Sets the flush-to-zero and denormals-are-zero bits of the x86 SSE control register for the
 * calling thread by reading it, OR-ing in both bits and writing it back. The scoped class writes
 * the saved value back when it ends. On other processors the reads give 0 and writes do nothing,
 * so denormalsAreFlushed reports false.
 */
#include "PlatformFpu.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#define PLAT_HAS_MXCSR 1
#endif

namespace plat {
namespace {
#if PLAT_HAS_MXCSR
constexpr uint32_t kFtzDaz = 0x8040u; // FTZ (bit 15) | DAZ (bit 6)
uint32_t readMode() { return _mm_getcsr(); }
void writeMode(uint32_t m) { _mm_setcsr(m); }
#else
constexpr uint32_t kFtzDaz = 0;
uint32_t readMode() { return 0; }
void writeMode(uint32_t) {}
#endif
}

ScopedNoDenormals::ScopedNoDenormals() : saved(readMode())
{
    writeMode(saved | kFtzDaz);
}

ScopedNoDenormals::~ScopedNoDenormals()
{
    writeMode(saved);
}

void enableNoDenormals()
{
    writeMode(readMode() | kFtzDaz);
}

bool denormalsAreFlushed()
{
    return kFtzDaz != 0 && (readMode() & kFtzDaz) == kFtzDaz;
}

} // namespace plat
