#include "CDialogs.h"

#include "PlatformModule.h"

#include <algorithm>
#include <vector>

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
    ~CNativeDialogs() override
    {
        // An about box or chooser still open when its processor goes closes with
        // it (a chooser that goes does not answer).
        if (!juce::MessageManager::existsAndIsCurrentThread())
            return;
        for (auto& window : openWindows)
            delete window.getComponent();
        openChoosers.clear();
    }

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
        juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, title, text);
    }

    void showMenu(const juce::PopupMenu& menu, juce::Component* watched, std::function<void(int)> done) override
    {
        if (!canShowWindows())
        {
            done(0);
            return;
        }
        auto options = juce::PopupMenu::Options().withMousePosition();
        if (watched != nullptr)
            options = options.withDeletionCheck(*watched);
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(options, std::move(done));
    }

    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override
    {
        if (!canShowWindows())
        {
            done(juce::File());
            return;
        }
        // Choosers that have answered go at the next showing (never inside their
        // own callback); the ones still open go with this object.
        openChoosers.erase(std::remove_if(openChoosers.begin(), openChoosers.end(),
                               [](const auto& open) { return *open.answered; }),
            openChoosers.end());
        OpenChooser open { std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true),
            std::make_shared<bool>(false) };
        open.chooser->launchAsync(request.flags,
            [answered = open.answered, done = std::move(done)](const juce::FileChooser& chooser)
            {
                *answered = true;
                done(chooser.getResult());
            });
        openChoosers.push_back(std::move(open));
    }

    void showAboutBox(const CAboutBoxContent& content) override
    {
        if (!canShowWindows())
            return;
        forgetClosedWindows();
        auto* box = new CAboutBox(content);
        openWindows.emplace_back(box);
        box->enterModalState(true, nullptr, true);
    }

private:
    void forgetClosedWindows()
    {
        openWindows.erase(std::remove_if(openWindows.begin(), openWindows.end(),
                              [](const auto& window) { return window.getComponent() == nullptr; }),
            openWindows.end());
    }

    std::vector<juce::Component::SafePointer<juce::Component>> openWindows;
    struct OpenChooser
    {
        std::unique_ptr<juce::FileChooser> chooser;
        std::shared_ptr<bool> answered;
    };
    std::vector<OpenChooser> openChoosers;
};

} // namespace

std::shared_ptr<CDialogs> CDialogs::createNative()
{
    return std::make_shared<CNativeDialogs>();
}
