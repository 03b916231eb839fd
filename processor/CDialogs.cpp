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

class CNativeDialogs : public CDialogs, public std::enable_shared_from_this<CNativeDialogs>
{
public:
    ~CNativeDialogs() override
    {
        // An about box or chooser still open when its processor goes closes with
        // it (a chooser that goes does not answer), on the message thread: a
        // wrapper may end the processor on the host's thread.
        auto open = std::make_shared<OpenDialogs>();
        open->windows = std::move(openWindows);
        open->choosers = std::move(openChoosers);
        if (juce::MessageManager::existsAndIsCurrentThread())
            open->close();
        else
            juce::MessageManager::callAsync([open] { open->close(); });
    }

    void chooseFolder(const juce::String& title, const juce::String& startFolder,
        std::function<void(const juce::String&)> done) override
    {
        FileRequest request;
        request.title = title;
        request.start = juce::File::isAbsolutePath(startFolder) ? juce::File(startFolder) : juce::File();
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        chooseFile(request,
            [done = std::move(done)](const juce::File& chosen)
            { done(chosen == juce::File() ? juce::String() : chosen.getFullPathName()); });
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
        OpenChooser open { std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true),
            std::make_shared<bool>(false), std::make_shared<std::function<void(const juce::File&)>>(std::move(done)) };
        open.chooser->launchAsync(request.flags,
            [answered = open.answered, done = open.done, owner = weak_from_this()](const juce::FileChooser& chooser)
            {
                if (*answered)
                    return;
                *answered = true;
                (*done)(chooser.getResult());
                // Its window goes right after, never inside its own callback; the
                // ones still open go with this object.
                juce::MessageManager::callAsync(
                    [owner]
                    {
                        if (auto self = owner.lock())
                            self->forgetAnsweredChoosers();
                    });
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
    void forgetAnsweredChoosers()
    {
        openChoosers.erase(std::remove_if(openChoosers.begin(), openChoosers.end(),
                               [](const auto& open) { return *open.answered; }),
            openChoosers.end());
    }

    void forgetClosedWindows()
    {
        openWindows.erase(std::remove_if(openWindows.begin(), openWindows.end(),
                              [](const auto& window) { return window.getComponent() == nullptr; }),
            openWindows.end());
    }

    struct OpenChooser
    {
        std::unique_ptr<juce::FileChooser> chooser;
        std::shared_ptr<bool> answered;
        std::shared_ptr<std::function<void(const juce::File&)>> done;
    };
    struct OpenDialogs
    {
        std::vector<juce::Component::SafePointer<juce::Component>> windows;
        std::vector<OpenChooser> choosers;
        void close()
        {
            for (auto& window : windows)
                delete window.getComponent();
            windows.clear();
            choosers.clear();
        }
    };
    std::vector<juce::Component::SafePointer<juce::Component>> openWindows;
    std::vector<OpenChooser> openChoosers;
};

} // namespace

std::shared_ptr<CDialogs> CDialogs::createNative()
{
    return std::make_shared<CNativeDialogs>();
}
