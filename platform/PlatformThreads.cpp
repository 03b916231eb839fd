#include "PlatformThreads.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#else
#include <semaphore.h>
#include <time.h>
#endif

namespace plat {

#if defined(_WIN32)

struct Semaphore::Native
{
    HANDLE handle = nullptr;
};

Semaphore::Semaphore(int initialCount, int maximumCount)
    : native(std::make_unique<Native>()), maximum(maximumCount < 1 ? 1 : maximumCount)
{
    const int initial = initialCount < 0 ? 0 : initialCount > maximum ? maximum : initialCount;
    native->handle = ::CreateSemaphoreW(nullptr, initial, maximum, nullptr);
}

Semaphore::~Semaphore()
{
    if (native->handle != nullptr)
        ::CloseHandle(native->handle);
}

bool Semaphore::release()
{
    // Fails by itself when the count is at its maximum.
    return native->handle != nullptr && ::ReleaseSemaphore(native->handle, 1, nullptr) != 0;
}

void Semaphore::wait()
{
    ::WaitForSingleObject(native->handle, INFINITE);
}

bool Semaphore::waitFor(int milliseconds)
{
    return ::WaitForSingleObject(native->handle, static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds))
        == WAIT_OBJECT_0;
}

int Semaphore::count() const
{
    // Windows does not tell the count without changing it: take one, give it back.
    LONG before = 0;
    if (::WaitForSingleObject(native->handle, 0) != WAIT_OBJECT_0)
        return 0;
    ::ReleaseSemaphore(native->handle, 1, &before);
    return static_cast<int>(before) + 1;
}

#else

struct Semaphore::Native
{
    sem_t sem;
};

Semaphore::Semaphore(int initialCount, int maximumCount)
    : native(std::make_unique<Native>()), maximum(maximumCount < 1 ? 1 : maximumCount)
{
    const int initial = initialCount < 0 ? 0 : initialCount > maximum ? maximum : initialCount;
    ::sem_init(&native->sem, 0, static_cast<unsigned>(initial));
}

Semaphore::~Semaphore()
{
    ::sem_destroy(&native->sem);
}

bool Semaphore::release()
{
    // sem_post is a single atomic step (it may be called even from a signal
    // handler); the maximum is checked beforehand, so racing posters can pass
    // it by a few, which only means a few more wake-ups.
    int value = 0;
    if (::sem_getvalue(&native->sem, &value) == 0 && value >= maximum)
        return false;
    return ::sem_post(&native->sem) == 0;
}

void Semaphore::wait()
{
    while (::sem_wait(&native->sem) != 0 && errno == EINTR)
    {
    }
}

bool Semaphore::waitFor(int milliseconds)
{
    if (milliseconds <= 0)
    {
        int result;
        while ((result = ::sem_trywait(&native->sem)) != 0 && errno == EINTR)
        {
        }
        return result == 0;
    }
    timespec until {};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int result;
    while ((result = ::sem_clockwait(&native->sem, CLOCK_MONOTONIC, &until)) != 0 && errno == EINTR)
    {
    }
    return result == 0;
}

int Semaphore::count() const
{
    int value = 0;
    ::sem_getvalue(&native->sem, &value);
    return value < 0 ? 0 : value;
}

#endif

Thread::~Thread()
{
    join();
}

void Thread::start(std::function<void()> body)
{
    join();
    t = std::thread(std::move(body));
}

void Thread::join()
{
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
}

} // namespace plat
