// Missing samples: searched for on the loader thread, the user asked for a
// folder on the message thread as the last resort.
#include "CPlyx.h"

#include "CSampleSearch.h"

namespace
{

const char* const kMissingFolderKey = "missing folder";

} // namespace

void CPlyx::locateMissingFile(const std::string& path, char answer[512])
{
    const juce::String found = shuttingDown
        ? juce::String()
        : locateMissingSample(juce::String::fromUTF8(path.data(), static_cast<int>(path.size())));
    // An answer that does not fit the engine's buffer is no answer: cut short, it
    // would name another file.
    CSampleSearch::copyAnswer(toStdString(found), answer);
}

juce::String CPlyx::locateMissingSample(const juce::String& samplePath)
{
    const auto place = CSampleSearch::placeOf(toStdString(samplePath));
    const auto asText
        = [](const std::string& s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); };

    // 1. Where the instrument says it is, and below.
    // The walks end as soon as the instance goes away.
    std::string found = CSampleSearch::findFileInFolder(place.folder, place.fileName, &shuttingDown);
    if (!found.empty())
        return asText(found);

    // 2. Below the folder the user chose last time. With none stored there is
    // nothing to search: never the whole disk.
    const juce::String lastFolder
        = settingsFile != nullptr ? settingsFile->getValue(kMissingFolderKey) : juce::String();
    if (lastFolder.isNotEmpty())
    {
        found = CSampleSearch::findFileInFolders(toStdString(lastFolder), place.fileName, &shuttingDown);
        if (!found.empty())
            return asText(found);
    }

    // 3. Ask. The message thread only shows the question and goes on; this
    // thread waits until the user answers or the instance goes away.
    if (shuttingDown || place.fileName.empty())
        return {};
    std::shared_ptr<CDialogs> dialogsToUse;
    {
        const juce::ScopedLock guard(dialogsLock);
        dialogsToUse = dialogs;
    }
    if (dialogsToUse == nullptr)
        return {};
    auto chosen = std::make_shared<juce::String>();
    const juce::String title = "Locate Sample Folder for " + asText(place.fileName);
    if (!messageCalls.askAndWait(
            [dialogsToUse, title, lastFolder, chosen](CMessageThreadCalls::Answered answered)
            {
                dialogsToUse->chooseFolder(title, lastFolder,
                    [chosen, answered = std::move(answered)](const juce::String& folder)
                    {
                        *chosen = folder;
                        answered();
                    });
            }))
        return {};
    if (chosen->isEmpty() || shuttingDown)
        return {};
    if (settingsFile != nullptr)
        settingsFile->setValue(kMissingFolderKey, *chosen);
    return asText(CSampleSearch::findFileInFolder(toStdString(*chosen), place.fileName, &shuttingDown));
}
