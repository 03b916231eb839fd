#pragma once
// The per-user settings file. Every instance of the plug-in in the process
// shares one object, so that one instance's save never drops what another
// changed; the last instance to let go writes what is unsaved.
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class CSettingsFile
{
public:
    // The shared object, created (and read) by the first caller.
    static std::shared_ptr<juce::PropertiesFile> acquire();

    // <user application data>/Brisolt Sampler Player/pluginsettings.xml; on
    // Linux the user application data folder is the XDG config folder.
    static juce::File location();
    // Puts the file in another folder instead of the user's application data
    // (an empty file for that folder again): for tests, which must leave the
    // user's own settings alone and cannot move that folder on Windows.
    static void overrideFolder(const juce::File& folder);

    static juce::PropertiesFile::Options options();
};
