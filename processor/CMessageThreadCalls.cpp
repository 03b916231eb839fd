#include "CMessageThreadCalls.h"

#include <algorithm>

bool CMessageThreadCalls::runAndWait(std::function<void()> fn)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return false;
    if (manager->isThisTheMessageThread())
    {
        fn();
        return true;
    }

    auto call = std::make_shared<Call>();
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (closed)
            return false;
        waiting.push_back(call);
    }
    const bool posted = juce::MessageManager::callAsync(
        [call, work = std::move(fn)]
        {
            if (!call->cancelled.load())
                work();
            call->finished.signal();
        });
    if (posted)
        call->finished.wait();
    {
        const std::lock_guard<std::mutex> guard(lock);
        waiting.erase(std::remove(waiting.begin(), waiting.end(), call), waiting.end());
    }
    return posted && !call->cancelled.load();
}

void CMessageThreadCalls::cancelAll()
{
    const std::lock_guard<std::mutex> guard(lock);
    closed = true;
    for (const auto& call : waiting)
    {
        call->cancelled.store(true);
        call->finished.signal();
    }
}

int CMessageThreadCalls::waitingCount() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(waiting.size());
}
