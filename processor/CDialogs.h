#pragma once
// The processor's synchronous dialogs. Tests put their own in place (see
// CPlyx::setDialogs), so that nothing ever waits for a person.
#include <juce_core/juce_core.h>

#include <memory>

class CDialogs
{
public:
    virtual ~CDialogs() = default;

    // Asks for a folder, starting at startFolder; the chosen folder's full path,
    // or "" when cancelled. Message thread; modal.
    virtual juce::String chooseFolder(const juce::String& title, const juce::String& startFolder) = 0;

    // A message with one "OK" button. Message thread; modal.
    virtual void showMessage(const juce::String& title, const juce::String& text) = 0;

    // The platform's own dialogs. Without a display, or with one that cannot be
    // reached, there is no one to ask: the folder question is then cancelled and
    // the message dropped.
    static std::shared_ptr<CDialogs> createNative();
};
