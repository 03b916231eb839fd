// Fuzzes the restore of a host state block: any block a host hands back must
// be split, read and applied without reading outside it, and the state saved
// afterwards must read back.
#include "CHostState.h"
#include "MInstrument.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Engines of one to three groups: a block's count matches one of them. They
    // end with the process, before the engine worker they keep running.
    struct Engines
    {
        MInstrument byGroups[3];
        Engines()
        {
            byGroups[1].addGroup("Second");
            byGroups[2].addGroup("Second");
            byGroups[2].addGroup("Third");
        }
    };
    static Engines engines;

    const auto split = CHostState::split(size == 0 ? nullptr : data, size);
    if (!split.usable)
        return 0;
    const auto part = CHostState::parse(split.settingsPart.data(), split.settingsPart.size());
    MInstrument& engine = engines.byGroups[split.path.size() % 3];
    CHostState::apply(engine, part);

    const auto saved = CHostState::capture(split.path, engine);
    const auto again = CHostState::split(saved.data(), saved.size());
    if (!again.usable || again.path != CHostState::storedPath(split.path))
        std::abort();
    const auto reread = CHostState::parse(again.settingsPart.data(), again.settingsPart.size());
    if (!reread.hasInstrumentSettings || !reread.hasGroups || reread.groupCount != engine.getGroupCount())
        std::abort();
    return 0;
}
