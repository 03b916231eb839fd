#pragma once
// A busy spinner: a ring of twelve faint petals over which a highlighted petal
// steps every 75 ms and fades out behind itself.
#include <juce_gui_basics/juce_gui_basics.h>

class CSpinner : public juce::Component, private juce::Timer
{
public:
    CSpinner();
    ~CSpinner() override;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    juce::AffineTransform getPetalTransform(int index) const;
    bool isSpinning() const { return isTimerRunning(); }
    int getCurrentPetal() const { return currentPetal; }
    // One step of the timer (public for tests).
    void step() { timerCallback(); }

    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal(const juce::AffineTransform& t, const juce::Path& p) : transform(t), path(p) {}
        ~ProgressPetal() override;
        void paint(juce::Graphics& g) override;

        juce::AffineTransform transform;
        juce::Path path;
    };

    juce::Array<float> petalPositions;
    int currentPetal = 0;
    juce::Path petalPath;
    float petalWidth = 0, petalHeight = 0, petalX = 0, petalY = 0;

    static constexpr int stepMs = 75;

private:
    void timerCallback() override;
    void addFadingPetal();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSpinner)
};
