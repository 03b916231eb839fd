#include "CHostState.h"

#include "MInstrument.h"
#include "MLittleEndian.h"
#include "MRelaxed.h"
#include "MSettingsLimits.h"

#include <atomic>
#include <cstring>

namespace
{

// The settings blocks change under readers one 32-bit field at a time; copy
// them the same way.
void loadWords(uint8_t* dest, const void* source, size_t bytes)
{
    auto* words = static_cast<uint32_t*>(const_cast<void*>(source));
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        const uint32_t w = std::atomic_ref<uint32_t>(words[i]).load(std::memory_order_relaxed);
        std::memcpy(dest + 4 * i, &w, 4);
    }
}

void storeWords(void* dest, const uint8_t* source, size_t bytes)
{
    auto* words = static_cast<uint32_t*>(dest);
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        const uint32_t w = loadLittleEndian<uint32_t>(source + 4 * i);
        std::atomic_ref<uint32_t>(words[i]).store(w, std::memory_order_relaxed);
    }
}

void appendInt32(std::vector<uint8_t>& out, int32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

bool isContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Paths are the platform's bytes and need not be UTF-8 (a folder named on
// another system): the plug-in lists, loads and saves them as they are. What
// must not pass is a lead byte whose character would run past the end of the
// path: some steps of the plug-in framework's strings skip that many bytes
// without looking, past the terminator.
bool runsPastTheEnd(const uint8_t* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const uint8_t b = s[i];
        size_t extra = 0;
        if (b >= 0x80)
            for (uint32_t bit = 0x40; (b & bit) != 0 && bit > 0x08; bit >>= 1)
                ++extra;
        if (extra > n - 1 - i)
            return true;
    }
    return false;
}

} // namespace

const std::vector<CHostState::Range>& CHostState::restoredSettingsRanges()
{
    static const std::vector<Range> ranges {
        { offsetof(MInstrumentSettings, interpolation), offsetof(MInstrumentSettings, reverbSend) },
        { offsetof(MInstrumentSettings, velocityMinLevel), offsetof(MInstrumentSettings, reserved88) },
        { offsetof(MInstrumentSettings, filterType), offsetof(MInstrumentSettings, colour) },
        { offsetof(MInstrumentSettings, distortionOn), offsetof(MInstrumentSettings, reserved) },
    };
    return ranges;
}

std::string CHostState::storedPath(const std::string& utf8Path)
{
    std::string path = utf8Path.substr(0, utf8Path.find('\0'));
    if (path.size() <= kMaxPathBytes)
        return path;
    size_t end = kMaxPathBytes;
    // Step back over the continuation bytes of the character that would be cut.
    while (end > 0 && isContinuation(static_cast<uint8_t>(path[end])))
        --end;
    // A path that is not UTF-8 may still end in a lead byte here.
    while (end > 0 && runsPastTheEnd(reinterpret_cast<const uint8_t*>(path.data()), end))
        --end;
    path.resize(end);
    return path;
}

std::vector<uint8_t> CHostState::capture(const std::string& utf8Path, const MInstrument& engine)
{
    const std::string path = storedPath(utf8Path);
    const size_t groupCount = engine.groups.size();
    std::vector<uint8_t> block;
    block.reserve(path.size() + 1 + kFixedBytes + groupCount * kGroupBytes);
    block.insert(block.end(), path.begin(), path.end());
    block.push_back(0);

    uint8_t settings[kSettingsBytes];
    loadWords(settings, &engine.settings, kSettingsBytes);
    block.insert(block.end(), settings, settings + kSettingsBytes);

    appendInt32(block, static_cast<int32_t>(groupCount));
    appendInt32(block, engine.getCurrentGroupIndex());
    for (const auto& group : engine.groups)
    {
        uint8_t groupBlock[kGroupBytes];
        loadWords(groupBlock, &group->settings, kGroupBytes);
        block.insert(block.end(), groupBlock, groupBlock + kGroupBytes);
    }
    return block;
}

CHostState::Split CHostState::split(const void* data, size_t size)
{
    Split result;
    if (data == nullptr || size == 0)
        return result;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto* nul = static_cast<const uint8_t*>(std::memchr(bytes, 0, size));
    if (nul == nullptr)
        return result; // no end to the path inside the block
    const size_t pathBytes = static_cast<size_t>(nul - bytes);
    if (pathBytes == 0 || runsPastTheEnd(bytes, pathBytes))
        return result;
    result.usable = true;
    result.path.assign(reinterpret_cast<const char*>(bytes), pathBytes);
    result.settingsPart.assign(nul + 1, bytes + size);
    return result;
}

CHostState::SettingsPart CHostState::parse(const void* data, size_t size)
{
    SettingsPart part;
    if (data == nullptr || size < kSettingsBytes)
        return part;
    const auto* bytes = static_cast<const uint8_t*>(data);
    part.hasInstrumentSettings = true;
    std::memcpy(&part.settings, bytes, kSettingsBytes);
    if (size < kFixedBytes)
        return part;

    part.groupCount = loadLittleEndian<int32_t>(bytes + kSettingsBytes);
    part.currentGroup = loadLittleEndian<int32_t>(bytes + kSettingsBytes + 4);
    const size_t available = (size - kFixedBytes) / kGroupBytes;
    if (part.groupCount < 0 || static_cast<uint64_t>(part.groupCount) > available)
        return part; // the count names blocks that are not there
    part.hasGroups = true;
    part.groups.resize(static_cast<size_t>(part.groupCount));
    for (size_t i = 0; i < part.groups.size(); ++i)
        std::memcpy(&part.groups[i], bytes + kFixedBytes + i * kGroupBytes, kGroupBytes);
    return part;
}

CHostState::Applied CHostState::apply(MInstrument& engine, const SettingsPart& part)
{
    Applied applied;
    if (!part.hasInstrumentSettings)
        return applied;

    // The blocks are taken over before they are stored: the audio thread runs
    // meanwhile and must not see a value the engine would refuse.
    MInstrumentSettings incoming = part.settings;
    MSettingsLimits::takeOver(incoming);
    const auto* source = reinterpret_cast<const uint8_t*>(&incoming);
    auto* settings = reinterpret_cast<uint8_t*>(&engine.settings);
    for (const Range& r : restoredSettingsRanges())
        storeWords(settings + r.begin, source + r.begin, r.end - r.begin);
    applied.instrumentSettings = true;
    engine.updateSettings();

    if (!part.hasGroups || part.groupCount != engine.getGroupCount())
        return applied;
    {
        // The audio thread walks the active list; it skips a block rather than
        // see the list half rebuilt.
        MStructureGuard structure(engine.structureLock);
        engine.clearActiveGroups();
        for (int32_t i = 0; i < part.groupCount; ++i)
        {
            MGroup* group = engine.getGroup(i);
            MGroupSettings incomingGroup = part.groups[static_cast<size_t>(i)];
            MSettingsLimits::takeOver(incomingGroup);
            storeWords(&group->settings, reinterpret_cast<const uint8_t*>(&incomingGroup), kGroupBytes);
            group->updateZones();
            if (relaxedLoad(group->settings.active) != 0)
                engine.activateGroup(group);
        }
        const int32_t current = part.currentGroup;
        engine.setCurrentGroup(current >= 0 && current < part.groupCount ? current : -1);
    }
    applied.groups = true;
    return applied;
}
