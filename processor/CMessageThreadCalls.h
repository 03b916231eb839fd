#pragma once
// Work that a background thread hands to the message thread and waits for,
// in a form the processor's destructor can cancel: a cancelled wait returns at
// once, and a call that had not started by then never runs.
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CMessageThreadCalls
{
public:
    CMessageThreadCalls() = default;
    CMessageThreadCalls(const CMessageThreadCalls&) = delete;
    CMessageThreadCalls& operator=(const CMessageThreadCalls&) = delete;

    // Runs fn on the message thread and waits until it has returned. On the
    // message thread itself fn runs at once. Returns false, without waiting
    // any longer, when cancelAll comes first or there is no message thread to
    // post to. fn may outlive a cancelled wait (it may already be running), so
    // it must hold whatever it uses.
    bool runAndWait(std::function<void()> fn);

    // Runs ask(answered) on the message thread and waits until answered has been
    // called there, at once or later (a dialog's answer). Returns false, without
    // waiting any longer, when cancelAll comes first or there is no message
    // thread to post to; on the message thread itself it asks nothing and
    // returns false, as that thread must never wait. Whatever answered writes
    // is read by the caller only after a true return.
    using Answered = std::function<void()>;
    bool askAndWait(std::function<void(Answered answered)> ask);

    // Ends every wait now; later calls return false at once.
    void cancelAll();

    // Number of callers waiting right now. Takes no lock: the audio thread asks.
    int waitingCount() const { return waiters.load(); }

private:
    struct Call
    {
        juce::WaitableEvent finished { true };
        std::atomic<bool> cancelled { false };
    };

    mutable std::mutex lock;
    std::vector<std::shared_ptr<Call>> waiting;
    bool closed = false;
    std::atomic<int> waiters { 0 };
};
