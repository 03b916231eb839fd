#pragma once
// The engine's callbacks to its owner. The engine never deletes its delegate.
#include <string>

class VYXDelegate
{
public:
    // After each zone record of a load; false cancels the load. Loader thread, may block.
    virtual bool reportLoadProgress(float fraction, const std::string& groupName, const std::string& sampleName) = 0;
    // A group entered or left the active list. Any thread (the audio thread too): must not block.
    virtual void groupsChanged() = 0;
    // A sample could not be opened: write a NUL-terminated path of at most 511 bytes into
    // answer, or leave it empty to give up. Loader thread, may block while the user answers.
    virtual void locateMissingFile(const std::string& path, char answer[512]) = 0;
    // The engine's derived settings were recomputed. Any thread: must not block.
    virtual void engineChanged() = 0;

protected:
    ~VYXDelegate() = default;
};
