#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// ThreadSanitizer defines operator new and delete itself (and calls no allocation
// hooks for them): under it nothing is counted.
#if defined(__SANITIZE_THREAD__)
#define LUMO_SANITIZER_OWNS_NEW 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMO_SANITIZER_OWNS_NEW 1
#endif
#endif

namespace {
thread_local size_t allocationsOnThisThread = 0;

void* countedAlloc(std::size_t size)
{
    ++allocationsOnThisThread;
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    ++allocationsOnThisThread;
    std::size_t a = static_cast<std::size_t>(align);
    if (a < sizeof(void*))
        a = sizeof(void*);
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0)
        rounded = a;
    if (void* p = std::aligned_alloc(a, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if !LUMO_SANITIZER_OWNS_NEW
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace testing_support {

AllocationCounter::AllocationCounter() : startCount(allocationsOnThisThread) {}
AllocationCounter::~AllocationCounter() = default;

bool AllocationCounter::available()
{
#if LUMO_SANITIZER_OWNS_NEW
    return false;
#else
    return true;
#endif
}

size_t AllocationCounter::count() const
{
    return allocationsOnThisThread - startCount;
}

} // namespace testing_support
