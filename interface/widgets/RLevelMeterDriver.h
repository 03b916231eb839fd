#pragma once
// One timer for every meter of the loaded module: each tick lowers every
// registered meter by 1 dB. Runs exactly while a meter is registered.
#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter;

class RLevelMeterDriver : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~RLevelMeterDriver() override;

    void addMeter(RLevelMeter* meter);
    void removeMeter(RLevelMeter* meter);
    void timerCallback() override;
    int getNumMeters() const;

    static constexpr int tickMs = 50;

    JUCE_DECLARE_SINGLETON(RLevelMeterDriver, false)

private:
    RLevelMeterDriver() = default;
    juce::CriticalSection lock;
    juce::Array<RLevelMeter*> meters;
};
