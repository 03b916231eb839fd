#include "HeapInUse.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMO_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMO_SANITIZER_HEAP 1
#endif
#if defined(LUMO_SANITIZER_HEAP)
#include <sanitizer/allocator_interface.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fixtures
{

size_t heapInUse()
{
#if defined(LUMO_SANITIZER_HEAP)
    // The sanitizer's allocator stands in for the C library's.
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // with the blocks mapped on their own
#else
    return 0;
#endif
}

} // namespace fixtures
