#include "CDialogs.h"

#include "PlatformModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

// DISPLAY may name a display that cannot be reached (a remote session gone, a
// render machine's stale setting): JUCE then knows no screen, and placing a
// window would crash the host. Message thread.
bool canShowWindows()
{
    return plat::hasGraphicalDisplay() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class CNativeDialogs : public CDialogs
{
public:
    juce::String chooseFolder(const juce::String& title, const juce::String& startFolder) override
    {
        if (!canShowWindows())
            return {};
        const juce::File start = juce::File::isAbsolutePath(startFolder) ? juce::File(startFolder) : juce::File();
        juce::FileChooser chooser(title, start, juce::String(), true);
        if (!chooser.browseForDirectory())
            return {};
        return chooser.getResult().getFullPathName();
    }

    void showMessage(const juce::String& title, const juce::String& text) override
    {
        if (!canShowWindows())
            return;
        juce::NativeMessageBox::showMessageBox(juce::MessageBoxIconType::NoIcon, title, text);
    }
};

} // namespace

std::shared_ptr<CDialogs> CDialogs::createNative()
{
    return std::make_shared<CNativeDialogs>();
}
