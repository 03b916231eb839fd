/*
 * Keeps a group's zones and a 128 x 128 key x velocity map from each cell to the zones covering
 * it, where cells holding the same zones share one reference-counted list. addZone takes ownership
 * of a zone and extends the map for it alone; deleteZones and rebuildKeyMap reset the map. lookup
 * checks the group's own ranges, and pickZone and nextLayerZone choose from the cell it finds,
 * carrying their position across calls.
 */
#include "MGroup.h"

#include "MRelaxed.h"
#include "MSettingsLimits.h"
#include "PlatformRandom.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

MGroup::MGroup(const std::string& groupName)
    : name(groupName)
{
    rebuildKeyMap();
    // The settings are zeroed after the map build, which reads no group settings. The defaults
    // below then open the full 0..127 key and velocity range.
    std::memset(&settings, 0, sizeof(settings));
    settings.switchController = 1;
    settings.attackScale = 1.0f;
    settings.decayScale = 1.0f;
    settings.sustainScale = 1.0f;
    settings.releaseScale = 1.0f;
    settings.keyHigh = 127;
    settings.velocityHigh = 127;
}

MGroup::~MGroup()
{
    deleteZones();
}

bool MGroup::addZone(std::unique_ptr<MZone> zone)
{
    if (!zone)
        return false;
    MZone* z = zone.get();
    zones.push_back(std::move(zone));
    z->group = this;
    z->updateCoefficients();
    // Zones are appended in order, so appending to each covered cell gives the map
    // a full rebuild would.
    addToKeyMap(z);
    return true;
}

uint32_t MGroup::newList()
{
    if (!freeLists.empty())
    {
        const uint32_t id = freeLists.back();
        freeLists.pop_back();
        return id;
    }
    cellLists.emplace_back();
    listUsers.push_back(0);
    return static_cast<uint32_t>(cellLists.size() - 1);
}

void MGroup::releaseList(uint32_t id)
{
    // List 0 is the shared empty list and is never counted or freed. A list whose last user leaves
    // gives up its storage, and its id goes back for reuse.
    if (id == 0 || --listUsers[id] != 0)
        return;
    Cell().swap(cellLists[id]);
    freeLists.push_back(id);
}

void MGroup::addToKeyMap(MZone* z)
{
    // Ranges are clipped to 0..127, so an inverted range touches no cell.
    const int keyLow = std::max(0, z->settings.keyLow);
    const int keyHigh = std::min(127, z->settings.keyHigh);
    const int velLow = std::max(0, z->settings.velocityLow);
    const int velHigh = std::min(127, z->settings.velocityHigh);
    constexpr uint32_t none = UINT32_MAX;
    // remap sends each old list id to the old list plus this zone, so cells that shared a list
    // also share the new one. For example, two cells on list 3 = {a} both end on one new list {a,
    // z}.
    remap.assign(cellLists.size(), none);
    for (int key = keyLow; key <= keyHigh; ++key)
        for (int vel = velLow; vel <= velHigh; ++vel)
        {
            uint32_t& slot = cellList[static_cast<size_t>(key * 128 + vel)];
            const uint32_t old = slot;
            if (old >= remap.size())
                remap.resize(old + 1, none);
            if (remap[old] == none)
            {
                const uint32_t id = newList();
                Cell list = cellLists[old];
                list.push_back(z);
                cellLists[id] = std::move(list);
                if (id >= remap.size())
                    remap.resize(id + 1, none);
                remap[old] = id;
            }
            slot = remap[old];
            ++listUsers[slot];
            releaseList(old);
        }
}

void MGroup::deleteZones()
{
    zones.clear();
    rebuildKeyMap();
}

void MGroup::rebuildKeyMap()
{
    cellList.assign(kCells, 0);
    cellLists.assign(1, Cell());
    listUsers.assign(1, 0);
    freeLists.clear();
    for (const auto& z : zones)
        addToKeyMap(z.get());
}

void MGroup::updateZones()
{
    // Asked for after every write of the block: where its values are taken over.
    MSettingsLimits::takeOver(settings);
    for (const auto& z : zones)
        z->updateCoefficients();
}

const MGroup::Cell* MGroup::lookup(uint8_t key, uint8_t velocity) const
{
    // Data bytes above 127 have no cell.
    if (key > 127 || velocity > 127)
        return nullptr;
    if (key < relaxedLoad(settings.keyLow) || key > relaxedLoad(settings.keyHigh)
        || velocity < relaxedLoad(settings.velocityLow) || velocity > relaxedLoad(settings.velocityHigh))
        return nullptr;
    return &cell(key, velocity);
}

MZone* MGroup::pickZone(uint8_t key, uint8_t velocity)
{
    const Cell* c = lookup(key, velocity);
    if (c == nullptr || c->empty())
        return nullptr;
    const int32_t n = static_cast<int32_t>(c->size());
    const int32_t choice = relaxedLoad(settings.zoneChoice);
    int32_t i;
    if (choice < 2)
        i = static_cast<int32_t>((static_cast<int64_t>(lastChoice) + 1) % n);
    else
        i = static_cast<int32_t>(plat::nextRandom() % static_cast<uint32_t>(n));
    // Random choice 2 does not repeat the previous pick when the cell holds more than one zone.
    // For example, with n = 3 a draw of 1 after 1 gives 2.
    if (choice == 2 && n > 1 && i == lastChoice)
        i = (i + 1) % n;
    // A negative lastChoice can leave a negative remainder, which is taken as 0.
    if (i < 0)
        i = 0;
    lastChoice = i;
    return (*c)[static_cast<size_t>(i)];
}

MZone* MGroup::nextLayerZone(uint8_t key, uint8_t velocity)
{
    const Cell* c = lookup(key, velocity);
    // layerCursor is shared by all cells. It walks the found cell's zones in order, and any miss
    // resets it.
    if (c != nullptr && layerCursor >= 0 && static_cast<size_t>(layerCursor) < c->size())
        return (*c)[static_cast<size_t>(layerCursor++)];
    layerCursor = 0;
    return nullptr;
}
