/*
 * Counts heap allocations per thread and lets tests fail or watch them. In normal builds the
 * global operator new and delete are replaced, and each counted allocation bumps a thread-local
 * count, calls the thread's innermost AllocationWatch, then may throw when an AllocationFailure
 * has armed a process-wide size threshold. Under ThreadSanitizer a malloc hook does the counting
 * and watching instead, and nothing can be refused. AllocationCounter and AllocationFailure only
 * snapshot a running total in their constructors and report the difference.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// ThreadSanitizer brings its own operator new and delete, so there the counter listens
// to the sanitizer's allocation hook instead of replacing them.
#if defined(__SANITIZE_THREAD__)
#define LUMO_COUNT_WITH_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMO_COUNT_WITH_SANITIZER_HOOK 1
#endif
#endif

namespace {
// Never reset: each counter reads the difference from its own starting value.
thread_local size_t allocationsOnThisThread = 0;
// The top of a per-thread stack of watches linked through their previous fields.
thread_local const testing_support::AllocationWatch* watchOfThisThread = nullptr;
// SIZE_MAX is the disarmed value that AllocationFailure's destructor restores. Being process-wide,
// an armed threshold applies to allocations on every thread.
std::atomic<size_t> failAllocationsFrom { SIZE_MAX };
std::atomic<size_t> refusedAllocations { 0 };
}

#if defined(LUMO_COUNT_WITH_SANITIZER_HOOK)

#include <sanitizer/allocator_interface.h>

namespace {
void countAllocation(const volatile void*, size_t)
{
    ++allocationsOnThisThread;
    testing_support::AllocationWatch::notify(watchOfThisThread);
}
void ignoreFree(const volatile void*) {}
// Installed during static initialisation through this constant's initializer; the constructor
// names it so it stays referenced.
const int hookInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
} // namespace

#else

#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

// The Windows C runtime has no aligned_alloc; its aligned blocks need their own free.
#ifdef _WIN32
void* alignedAllocate(std::size_t align, std::size_t size) { return _aligned_malloc(size, align); }
void alignedFree(void* p) { _aligned_free(p); }
#else
void* alignedAllocate(std::size_t align, std::size_t size) { return std::aligned_alloc(align, size); }
void alignedFree(void* p) { std::free(p); }
#endif

void refuseWhenArmed(std::size_t size)
{
    if (size >= failAllocationsFrom.load(std::memory_order_relaxed))
    {
        refusedAllocations.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
}

// The count and the watch come before the refusal check, so a refused allocation is still counted.
// Size 0 becomes 1 so that each new returns its own non-null block.
void* countedAlloc(std::size_t size)
{
    ++allocationsOnThisThread;
    testing_support::AllocationWatch::notify(watchOfThisThread);
    refuseWhenArmed(size);
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

// Alignment is raised to at least a pointer's size and the size is rounded up to a multiple of it,
// as aligned_alloc requires. For example, size 10 with alignment 16 becomes 16, and size 0 becomes
// a single alignment unit.
void* countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    ++allocationsOnThisThread;
    testing_support::AllocationWatch::notify(watchOfThisThread);
    refuseWhenArmed(size);
    std::size_t a = static_cast<std::size_t>(align);
    if (a < sizeof(void*))
        a = sizeof(void*);
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0)
        rounded = a;
    if (void* p = alignedAllocate(a, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
// The nothrow forms turn both a refusal and real exhaustion into null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
// Plain deletes free blocks that came from malloc; the aligned ones must use alignedFree, because
// Windows aligned blocks need their own free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { alignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { alignedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { alignedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { alignedFree(p); }

#endif

namespace testing_support {

// Snapshots the constructing thread's total. count() reads the calling thread's total, so it only
// means something on that same thread.
AllocationCounter::AllocationCounter() : startCount(allocationsOnThisThread)
{
#if defined(LUMO_COUNT_WITH_SANITIZER_HOOK)
    (void)hookInstalled;
#endif
}
AllocationCounter::~AllocationCounter() = default;

bool AllocationCounter::isAvailable()
{
    return true;
}

size_t AllocationCounter::count() const
{
    return allocationsOnThisThread - startCount;
}

AllocationWatch::AllocationWatch(void (*fn)(void*), void* context)
    : callback(fn), callbackContext(context), previous(watchOfThisThread)
{
    // Pushes this watch; notify reaches only the innermost, so outer watches are silent while an
    // inner one lives.
    watchOfThisThread = this;
}

AllocationWatch::~AllocationWatch()
{
    // Pops back to the previous watch, so watches must end on their own thread in reverse order of
    // creation.
    watchOfThisThread = previous;
}

void AllocationWatch::notify(const AllocationWatch* watch)
{
    if (watch != nullptr)
        watch->callback(watch->callbackContext);
}

AllocationFailure::AllocationFailure(size_t minimumBytes)
    : startFailures(refusedAllocations.load())
{
    // The destructor restores SIZE_MAX rather than an earlier threshold, so an inner
    // AllocationFailure ending also disarms an outer one.
    failAllocationsFrom.store(minimumBytes);
}

AllocationFailure::~AllocationFailure()
{
    failAllocationsFrom.store(SIZE_MAX);
}

size_t AllocationFailure::failures() const
{
    return refusedAllocations.load() - startFailures;
}

bool AllocationFailure::isAvailable()
{
#if defined(LUMO_COUNT_WITH_SANITIZER_HOOK)
    // The threshold is only checked in the replaced operators, which sanitizer builds do not have.
    return false;
#else
    return true;
#endif
}

} // namespace testing_support
