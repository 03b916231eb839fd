// Where the plug-in's wrapper runs JUCE's message loop on a thread of its own
// (Linux, until the host attaches its run loop to an editor), the host is not
// on that thread: nothing from a load may call the host from there, as the host
// may be inside the wrapper at the same moment.
#include "CPlyx.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace processor_tests;

namespace juce
{
// JUCE's own (juce_linux_Messaging.cpp); its plug-in wrappers loop on it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// The wrapper's message thread: takes the message loop over while it runs.
class WrapperMessageThread : public juce::Thread
{
public:
    WrapperMessageThread()
        : juce::Thread("wrapper message thread")
    {
    }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();
        while (!threadShouldExit())
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    }

    juce::WaitableEvent started;
};

// Counts what reaches the host's side of the wrapper from that thread.
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (juce::Thread::getCurrentThread() == wrapperThread)
            ++callsFromWrapperThread;
    }

    juce::Thread* wrapperThread = nullptr;
    std::atomic<int> callsFromWrapperThread { 0 };
};

// Everything the wrapper's thread was given before this call has run.
bool drainWrapperThread()
{
    auto done = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync([done] { done->signal(); });
    return done->wait(10000);
}

bool loaderIdle(CPlyx& p, int timeoutMs = 10000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (p.hasLoaderWork() || p.isLoadingInstrument())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}

TEST(WrapperMessageThread, LoadsDoNotCallTheHostFromTheWrappersOwnThread)
{
    removeSettingsFile();
    const auto folder = freshFolder("wrapper-thread");
    writeInstrument(folder.getChildFile("A.vyx"), instrumentWithGroups("A", 1));
    writeInstrument(folder.getChildFile("B.vyx"), instrumentWithGroups("B", 1));
    storeSetting(folderKey, folder.getFullPathName());

    WrapperMessageThread wrapper;
    HostSide host;
    host.wrapperThread = &wrapper;
    wrapper.startThread();
    ASSERT_TRUE(wrapper.started.wait(10000));
    {
        // Created on the host's thread while the wrapper's thread loops, as in the wrapper.
        CPlyx processor;
        processor.addListener(&host);
        ASSERT_TRUE(loaderIdle(processor));
        ASSERT_TRUE(drainWrapperThread());

        processor.setCurrentProgram(1);
        ASSERT_TRUE(loaderIdle(processor));
        ASSERT_TRUE(drainWrapperThread());
        EXPECT_TRUE(processor.didLastLoadSucceed());
        EXPECT_EQ(processor.getCurrentProgram(), 1);
        EXPECT_EQ(host.callsFromWrapperThread.load(), 0);
        processor.removeListener(&host);
    }
    ASSERT_TRUE(drainWrapperThread());
    wrapper.stopThread(10000);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    folder.deleteRecursively();
}

} // namespace
