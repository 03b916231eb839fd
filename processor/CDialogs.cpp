/*
 * Implements CDialogs with JUCE windows, menus and choosers behind createNative. Each show method
 * first checks that the object is not closed and that a screen exists. When either check fails, it
 * answers at once with the cancel value (0 or juce::File()) or shows nothing. Shown windows are
 * recorded through keep as SafePointers under one mutex. closeAll marks the object closed, takes
 * the list and deletes whatever is still alive on the message thread.
 */
#include "CDialogs.h"

#include "PlatformModule.h"

#include "CDialogWindows.h"

#include <algorithm>
#include <mutex>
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
    ~CNativeDialogs() override { closeAll(); }

    void chooseFolder(const juce::String& title, const juce::String& startFolder,
        std::function<void(const juce::String&)> done) override
    {
        FileRequest request;
        request.title = title;
        // A relative or empty start folder is dropped, so the chooser is given juce::File() and no
        // starting folder.
        request.start = juce::File::isAbsolutePath(startFolder) ? juce::File(startFolder) : juce::File();
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        // The chooser reports juce::File() on cancel, which turns into the empty string here.
        chooseFile(request,
            [done = std::move(done)](const juce::File& chosen)
            { done(chosen == juce::File() ? juce::String() : chosen.getFullPathName()); });
    }

    void showMessage(const juce::String& title, const juce::String& text) override
    {
        if (isClosed() || !canShowWindows())
            return;
        auto* box = new CBesideAlertWindow(title, text);
        box->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        keep(*box);
        box->showBeside(nullptr);
    }

    void showMenu(const juce::PopupMenu& menu, juce::Component* watched, std::function<void(int)> done) override
    {
        if (isClosed() || !canShowWindows())
        {
            done(0);
            return;
        }
        auto options = juce::PopupMenu::Options().withMousePosition();
        if (watched != nullptr)
            options = options.withDeletionCheck(*watched);
        // The menu is shown from a copy, leaving the caller's menu untouched.
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(options, std::move(done));
    }

    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override
    {
        if (isClosed() || !canShowWindows())
        {
            done(juce::File());
            return;
        }
        keep(*new CChooserWindow(request.title, request.start, request.patterns, request.flags, std::move(done)));
    }

    void showAboutBox(const CAboutBoxContent& content) override
    {
        if (isClosed() || !canShowWindows())
            return;
        {
            const std::lock_guard<std::mutex> guard(lock);
            // Only one about box at a time: an existing one is raised instead, with the lock held
            // just for the search.
            for (auto& window : openWindows)
                if (auto* open = dynamic_cast<CAboutBox*>(window.getComponent()))
                {
                    open->toFront(true);
                    return;
                }
        }
        auto* box = new CAboutBox(content);
        keep(*box);
        box->showBeside(nullptr);
    }

    void closeAll() override
    {
        std::vector<juce::Component::SafePointer<juce::Component>> windows;
        {
            const std::lock_guard<std::mutex> guard(lock);
            closed = true;
            // Setting closed and taking the list under one lock lets the deletion below run
            // outside it.
            windows.swap(openWindows);
        }
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (windows.empty() || manager == nullptr)
            return;
        // Components are deleted only on the message thread or under its lock; otherwise the
        // pointers are copied into a posted call, which finds null for any window that deleted
        // itself in between.
        if (manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
            deleteAll(windows);
        else
            juce::MessageManager::callAsync([windows] { deleteAll(windows); });
    }

private:
    static void deleteAll(const std::vector<juce::Component::SafePointer<juce::Component>>& windows)
    {
        // Deleting a null pointer does nothing, so windows already gone are skipped.
        for (auto& window : windows)
            delete window.getComponent();
    }

    bool isClosed() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return closed;
    }

    // A window shown: it deletes itself after its answer, or goes with this object.
    void keep(juce::Component& window)
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Entries of windows that deleted themselves are pruned first, so the list holds only live
        // windows plus the new one.
        openWindows.erase(std::remove_if(openWindows.begin(), openWindows.end(),
                              [](const auto& open) { return open.getComponent() == nullptr; }),
            openWindows.end());
        openWindows.emplace_back(&window);
    }

    // The windows are shown and answer on the message thread; closeAll may come
    // from a host's thread that holds the message lock.
    mutable std::mutex lock;
    std::vector<juce::Component::SafePointer<juce::Component>> openWindows;
    bool closed = false;
};

} // namespace

std::shared_ptr<CDialogs> CDialogs::createNative()
{
    return std::make_shared<CNativeDialogs>();
}
