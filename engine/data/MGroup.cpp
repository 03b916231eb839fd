/*
 * Holds a group's zones and a key map from (key, velocity) to the ordered list of zones covering
 * that cell, from which zones are picked for a note. keyRow points each key at a row, each row
 * holds one list id per velocity, and row 0 and list 0 stand for empty. Rows and lists are
 * reference counted and reused through free lists, so keys with the same layout share one row and
 * cells with the same zones share one list. addZone extends the map in place, while rebuildKeyMap
 * starts it over from the zone order.
 */
#include "data/MGroup.h"

#include "PlatformRandom.h"
#include "base/MRelaxed.h"
#include "data/MSettingsLimits.h"

#include <algorithm>
#include <cstdint>

MGroup::MGroup(const std::string& groupName)
    : name(groupName)
{
    // With no zones yet this leaves every key on the empty row 0.
    rebuildKeyMap();
    settings = MGroupSettings::defaults();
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

const MGroup::Cell MGroup::emptyCell;

namespace
{
// A free slot of a shared table (rows or lists), reused or appended, with no users.
template<typename T>
uint32_t takeSlot(std::vector<T>& items, std::vector<uint32_t>& users, std::vector<uint32_t>& freeIds)
{
    if (!freeIds.empty())
    {
        const uint32_t id = freeIds.back();
        freeIds.pop_back();
        return id;
    }
    items.emplace_back();
    users.push_back(0);
    return static_cast<uint32_t>(items.size() - 1);
}
} // namespace

uint32_t MGroup::newList()
{
    return takeSlot(cellLists, listUsers, freeLists);
}

void MGroup::releaseList(uint32_t id)
{
    // Id 0, the shared empty list, is never counted or freed. Any other list is cleared and queued
    // for reuse when its last user lets go.
    if (id == 0 || --listUsers[id] != 0)
        return;
    Cell().swap(cellLists[id]);
    freeLists.push_back(id);
}

uint32_t MGroup::newRow()
{
    return takeSlot(rows, rowUsers, freeRows);
}

void MGroup::releaseRow(uint32_t id)
{
    if (id == 0 || --rowUsers[id] != 0)
        return;
    // A freed row gives up its hold on each list it names.
    for (uint32_t list : rows[id])
        releaseList(list);
    rows[id].fill(0);
    freeRows.push_back(id);
}

// Copy-on-write update: for each covered key, the key's row is replaced by a copy in which each
// covered velocity's list has z appended. rowRemap and listRemap record the copy made for each old
// id during this call, so keys that shared a row, and cells that shared a list, still share the
// new one. Example on an empty map, keys 60-61 at all velocities: key 60 copies row 0 into row 1
// and list 0 into list 1 = {z}, which all 128 cells name (listUsers[1] = 128); key 61 finds
// rowRemap[0] = 1 and only raises rowUsers[1] to 2.
void MGroup::addToKeyMap(MZone* z)
{
    const int keyLow = std::max(0, z->settings.keyLow);
    const int keyHigh = std::min(127, z->settings.keyHigh);
    const int velLow = std::max(0, z->settings.velocityLow);
    const int velHigh = std::min(127, z->settings.velocityHigh);
    // Ranges are clamped to 0..127; a zone whose range is empty after clamping adds nothing.
    if (keyLow > keyHigh || velLow > velHigh)
        return;
    // Slot 0 of both tables exists before any id is handed out, so new ids start at 1 and 0 can
    // always mean empty.
    if (rows.empty())
    {
        rows.emplace_back(); // row 0, all cells empty
        rowUsers.push_back(0);
        cellLists.emplace_back(); // list 0, empty
        listUsers.push_back(0);
    }
    constexpr uint32_t none = UINT32_MAX;
    rowRemap.assign(rows.size(), none);
    listRemap.assign(cellLists.size(), none);
    for (int key = keyLow; key <= keyHigh; ++key)
    {
        uint32_t& slot = keyRow[static_cast<size_t>(key)];
        const uint32_t oldRow = slot;
        if (oldRow >= rowRemap.size())
            rowRemap.resize(oldRow + 1, none);
        if (rowRemap[oldRow] == none)
        {
            const uint32_t id = newRow();
            Row row = rows[oldRow];
            // The copy takes a new hold on each list it names; each covered cell drops its hold
            // below.
            for (uint32_t list : row)
                if (list != 0)
                    ++listUsers[list];
            for (int vel = velLow; vel <= velHigh; ++vel)
            {
                uint32_t& cellSlot = row[static_cast<size_t>(vel)];
                const uint32_t oldList = cellSlot;
                if (oldList >= listRemap.size())
                    listRemap.resize(oldList + 1, none);
                if (listRemap[oldList] == none)
                {
                    const uint32_t list = newList();
                    Cell zonesOfCell = cellLists[oldList];
                    zonesOfCell.push_back(z);
                    cellLists[list] = std::move(zonesOfCell);
                    if (list >= listRemap.size())
                        listRemap.resize(list + 1, none);
                    listRemap[oldList] = list;
                }
                cellSlot = listRemap[oldList];
                ++listUsers[cellSlot];
                // The new hold is taken before the old one is released, so an old list still named
                // elsewhere survives.
                releaseList(oldList);
            }
            rows[id] = row;
            if (id >= rowRemap.size())
                rowRemap.resize(id + 1, none);
            rowRemap[oldRow] = id;
        }
        slot = rowRemap[oldRow];
        ++rowUsers[slot];
        // Same order for rows: the new row is held before the old one is released.
        releaseRow(oldRow);
    }
}

void MGroup::deleteZones()
{
    zones.clear();
    rebuildKeyMap();
}

// Frees the tables' memory rather than only emptying them, then adds the zones back in their
// order.
void MGroup::rebuildKeyMap()
{
    keyRow.fill(0);
    std::vector<Row>().swap(rows);
    std::vector<uint32_t>().swap(rowUsers);
    std::vector<uint32_t>().swap(freeRows);
    std::vector<Cell>().swap(cellLists);
    std::vector<uint32_t>().swap(listUsers);
    std::vector<uint32_t>().swap(freeLists);
    std::vector<uint32_t>().swap(rowRemap);
    std::vector<uint32_t>().swap(listRemap);
    for (const auto& z : zones)
        addToKeyMap(z.get());
}

// Counts reserved capacity, not used size, including the zone pointers of every list.
size_t MGroup::keyMapBytes() const
{
    size_t bytes = rows.capacity() * sizeof(Row) + cellLists.capacity() * sizeof(Cell)
        + (rowUsers.capacity() + freeRows.capacity() + listUsers.capacity() + freeLists.capacity()
              + rowRemap.capacity() + listRemap.capacity())
            * sizeof(uint32_t);
    for (const Cell& c : cellLists)
        bytes += c.capacity() * sizeof(MZone*);
    return bytes;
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
    // The group's own range gate; the settings fields are read relaxed because another thread may
    // be writing them.
    if (key < relaxedLoad(settings.keyLow) || key > relaxedLoad(settings.keyHigh)
        || velocity < relaxedLoad(settings.velocityLow) || velocity > relaxedLoad(settings.velocityHigh))
        return nullptr;
    return &cell(key, velocity);
}

// A zoneChoice below 2 steps round-robin from the last pick; other values pick at random, and 2
// also steps past a repeat of the last pick when the cell has more than one zone. lastChoice is
// shared by all cells of the group: with lastChoice 5 and a cell of 3 zones, round-robin picks (5
// + 1) % 3 = 0.
MZone* MGroup::pickZone(uint8_t key, uint8_t velocity)
{
    const Cell* c = lookup(key, velocity);
    if (c == nullptr || c->empty())
        return nullptr;
    const int32_t n = static_cast<int32_t>(c->size());
    const int32_t choice = relaxedLoad(settings.zoneChoice);
    int32_t i;
    // Widened so that lastChoice + 1 cannot overflow.
    if (choice < 2)
        i = static_cast<int32_t>((static_cast<int64_t>(lastChoice) + 1) % n);
    else
        i = static_cast<int32_t>(plat::nextRandom() % static_cast<uint32_t>(n));
    if (choice == 2 && n > 1 && i == lastChoice)
        i = (i + 1) % n;
    // A negative lastChoice can leave a negative remainder, which is clamped to the first zone.
    if (i < 0)
        i = 0;
    lastChoice = i;
    return (*c)[static_cast<size_t>(i)];
}

// Walks the cell's zones one per call through layerCursor. Past the end, or with no cell, it
// returns null and resets, so the next call starts again at the first zone. With two zones the
// calls give z0, z1, null, z0.
MZone* MGroup::nextLayerZone(uint8_t key, uint8_t velocity)
{
    const Cell* c = lookup(key, velocity);
    if (c != nullptr && layerCursor >= 0 && static_cast<size_t>(layerCursor) < c->size())
        return (*c)[static_cast<size_t>(layerCursor++)];
    layerCursor = 0;
    return nullptr;
}
