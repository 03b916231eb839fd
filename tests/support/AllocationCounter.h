#pragma once
// Counts heap allocations made by the calling thread while a scope is open,
// so tests can prove that real-time paths allocate nothing.
#include <cstddef>

namespace testing_support {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations (operator new, new[], malloc-family through operator new) on
    // this thread since construction.
    size_t count() const;
    // Whether this build can count (every build can: sanitizer builds count
    // through the sanitizer's allocation hook).
    static bool isAvailable();

private:
    size_t startCount;
};

// While one lives, fn(context) runs at every allocation of the thread that
// made it (in the allocation: fn must not allocate). For checks of what holds
// at the moment of an allocation, such as a lock that must not be held then.
class AllocationWatch {
public:
    AllocationWatch(void (*fn)(void*), void* context);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    static void notify(const AllocationWatch* watch);

private:
    void (*callback)(void*);
    void* callbackContext;
    const AllocationWatch* previous;
};

// While one lives, every allocation of at least minimumBytes, on any thread,
// throws std::bad_alloc, as an exhausted address space would. ThreadSanitizer's
// allocator cannot be made to fail: there isAvailable() is false.
class AllocationFailure {
public:
    explicit AllocationFailure(size_t minimumBytes);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Allocations refused since construction.
    size_t failures() const;
    static bool isAvailable();

private:
    size_t startFailures;
};

} // namespace testing_support
