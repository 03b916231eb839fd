// The about box: the vendor and versions, in the loaded instrument's colours.
#include "CPlyx.h"

#include "MRelaxed.h"

std::shared_ptr<CDialogs> CPlyx::getDialogs() const
{
    const juce::ScopedLock guard(dialogsLock);
    return dialogs;
}

CAboutBoxContent CPlyx::aboutBoxContent() const
{
    const juce::String vendor = getLoadedInstrumentPath().isNotEmpty() ? vendorName : juce::String("No instrument loaded");
    return CAboutBox::makeContent(vendor, pluginName, relaxedLoad(engine.settings.colour));
}

void CPlyx::showAboutBox()
{
    if (auto shown = getDialogs())
        shown->showAboutBox(aboutBoxContent());
}
