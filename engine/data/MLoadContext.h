#pragma once
// What the instrument hands down to the zones it makes, so that a zone never
// reaches back up to it: the settings block that says how samples are held
// (read when a zone is made), the output rate the zones' envelopes are timed
// in, the running load's memory budget and cancel flag, and the whole samples
// its zones share.
//
// Threads: the budget and the samples are used by the loader alone, inside a
// load (under the instrument's structure lock); the cancel flag and the rate,
// any thread.
#include "base/MEngineConstants.h"
#include "data/MInstrumentSettings.h"
#include "data/MSampleCache.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

class MLoadContext
{
public:
    MLoadContext(const MInstrumentSettings& instrumentSettings, const float& outputRate)
        : settings(instrumentSettings)
        , sampleRate(outputRate)
    {
    }
    MLoadContext(const MLoadContext&) = delete;
    MLoadContext& operator=(const MLoadContext&) = delete;

    // The instrument's block: its storage fields in use.
    const MInstrumentSettings& settings;
    // The output rate (relaxed: written by the host's set-up thread).
    const float& sampleRate;

    // A load counts from beginCounting to endCounting.
    void beginCounting()
    {
        used = 0;
        overBudget = false;
        counting = true;
        samples.clear();
    }
    void endCounting()
    {
        counting = false;
        samples.clear();
    }
    // During a load: counts bytes about to be allocated; false (and the load
    // fails) when they would pass the budget. Outside a load: always true.
    // A whole sample that zones share is counted once, by the zone that reads it.
    bool reserve(uint64_t bytes)
    {
        if (!counting)
            return true;
        if (overBudget || bytes > budget - std::min(used, budget))
        {
            overBudget = true;
            return false;
        }
        used += bytes;
        return true;
    }
    bool isOverBudget() const { return overBudget; }
    void setBudget(uint64_t bytes) { budget = bytes; }
    uint64_t getBudget() const { return budget; }
    // Memory the last load counted against its budget.
    uint64_t getUsed() const { return used; }

    // Any thread: calls off the running load and every later one.
    void cancel() { cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }

    // Inside a load: the whole sample, read as the key says, that a zone of this
    // load holds; none outside a load (zones made then share nothing).
    std::shared_ptr<const MSampleData> sharedSample(const MSampleCache::Key& key)
    {
        return counting ? samples.find(key) : nullptr;
    }
    // Inside a load: offers a whole sample just read to the zones that follow.
    void shareSample(const MSampleCache::Key& key, const std::shared_ptr<const MSampleData>& data)
    {
        if (counting)
            samples.add(key, data);
    }

private:
    uint64_t budget = engine_limits::kLoadMemoryBudget;
    uint64_t used = 0;
    bool counting = false;
    bool overBudget = false;
    std::atomic<bool> cancelled { false };
    MSampleCache samples;
};
