/*
 * Runs one shared timer that calls decay on each registered meter every tickMs milliseconds. The
 * timer starts when the first meter is added and stops when the last is removed. The lock guards
 * the list, and the callback holds it while walking the meters.
 */
#include "widgets/RLevelMeterDriver.h"

#include "widgets/RLevelMeter.h"

JUCE_IMPLEMENT_SINGLETON(RLevelMeterDriver)

RLevelMeterDriver::~RLevelMeterDriver()
{
    stopTimer();
    clearSingletonInstance();
}

void RLevelMeterDriver::addMeter(RLevelMeter* meter)
{
    const juce::ScopedLock sl(lock);
    if (meters.isEmpty())
        startTimer(tickMs);
    meters.add(meter);
}

void RLevelMeterDriver::removeMeter(RLevelMeter* meter)
{
    const juce::ScopedLock sl(lock);
    meters.removeAllInstancesOf(meter);
    if (meters.isEmpty())
        stopTimer();
}

void RLevelMeterDriver::timerCallback()
{
    const juce::ScopedLock sl(lock);
    for (auto* meter : meters)
        meter->decay();
}

int RLevelMeterDriver::getNumMeters() const
{
    const juce::ScopedLock sl(lock);
    return meters.size();
}
