#pragma once
// A VYXDelegate that records its calls and answers as told.
#include "VYXDelegate.h"

#include <cstring>
#include <string>
#include <vector>

namespace fixtures
{

class RecordingDelegate : public VYXDelegate
{
public:
    struct Progress
    {
        float fraction;
        std::string group;
        std::string sample;
    };

    bool reportLoadProgress(float fraction, const std::string& group, const std::string& sample) override
    {
        progress.push_back({ fraction, group, sample });
        return cancelAt < 0 || static_cast<int>(progress.size()) < cancelAt;
    }
    void groupsChanged() override { ++groupsChangedCalls; }
    void locateMissingFile(const std::string& path, char answer[512]) override
    {
        missing.push_back(path);
        const size_t k = missing.size() - 1;
        const std::string a = k < answers.size() ? answers[k] : std::string();
        std::memcpy(answer, a.data(), a.size() < 512 ? a.size() : 512);
    }
    void engineChanged() override { ++engineChangedCalls; }

    std::vector<Progress> progress;
    std::vector<std::string> missing;
    std::vector<std::string> answers; // one per question; missing ones give up
    int cancelAt = -1; // the progress call (1-based) that cancels the load
    int groupsChangedCalls = 0;
    int engineChangedCalls = 0;
};

} // namespace fixtures
