/*
 * Hands work to the message thread and blocks until it answers. Every call is listed under the
 * mutex so cancelAll can mark it cancelled and signal it, and closed stops new calls.
 */
#include "CMessageThreadCalls.h"

#include <algorithm>

bool CMessageThreadCalls::runAndWait(std::function<void()> fn)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return false;
    // Waiting here for itself would never end, so fn runs directly.
    if (manager->isThisTheMessageThread())
    {
        fn();
        return true;
    }
    return askAndWait(
        [work = std::move(fn)](Answered answered)
        {
            work();
            answered();
        });
}

bool CMessageThreadCalls::askAndWait(std::function<void(Answered answered)> ask)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
        return false;

    auto call = std::make_shared<Call>();
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (closed)
            return false;
        waiting.push_back(call);
    }
    ++waiters;
    const bool posted = juce::MessageManager::callAsync(
        [call, question = std::move(ask)]
        {
            // Cancelled before it started: it signals and never runs the question.
            if (call->cancelled.load())
            {
                call->finished.signal();
                return;
            }
            question([call] { call->finished.signal(); });
        });
    if (posted)
        call->finished.wait();
    --waiters;
    {
        const std::lock_guard<std::mutex> guard(lock);
        waiting.erase(std::remove(waiting.begin(), waiting.end(), call), waiting.end());
    }
    // A failed post never waits and returns false, as does a cancelled call.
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
