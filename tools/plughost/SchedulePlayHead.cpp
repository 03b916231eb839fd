/*
 * Runs the message loop in slices of at most 50 ms until the given time has passed; zero or less
 * returns at once.
 */
#include "SchedulePlayHead.h"

#include <algorithm>
#include <cmath>

void pumpMessages(double seconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (;;)
    {
        const auto left = until - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(std::ceil(std::min(left, 50.0))));
    }
}

