#pragma once
// A named set of zones switched on and off as a whole, with its stored settings
// block and a key x velocity map from each cell to the zones covering it.
#include "MGroupSettings.h"
#include "MZone.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MGroup
{
public:
    static constexpr int kCells = 128 * 128;
    using Cell = std::vector<MZone*>;

    explicit MGroup(const std::string& name = {});
    ~MGroup();
    MGroup(const MGroup&) = delete;
    MGroup& operator=(const MGroup&) = delete;

    // Takes the zone over; false for none. The map is brought up to date for it alone.
    bool addZone(std::unique_ptr<MZone> zone);
    void deleteZones();
    void rebuildKeyMap();
    void updateZones();
    // One zone of the cell by the zone choice; none outside the group's ranges.
    MZone* pickZone(uint8_t key, uint8_t velocity);
    // The next zone of the cell for layering; none (and the cursor back at 0) at its end.
    MZone* nextLayerZone(uint8_t key, uint8_t velocity);

    // The cell of the map (key and velocity 0..127), as the lookup sees it.
    const Cell& cell(int key, int velocity) const
    {
        return cellLists[cellList[static_cast<size_t>(key * 128 + velocity)]];
    }
    // The cell a lookup finds, or none outside the group's own ranges.
    const Cell* lookup(uint8_t key, uint8_t velocity) const;

    MGroupSettings settings;
    std::string name;
    std::vector<std::unique_ptr<MZone>> zones;
    int32_t lastChoice = 0;
    int32_t layerCursor = 0;

private:
    void addToKeyMap(MZone* zone);
    uint32_t newList();
    void releaseList(uint32_t id);

    // The key map: every cell names one of a set of distinct zone lists (list 0 is
    // empty), so cells that hold the same zones share one list. Adding a zone moves
    // each covered cell to its list plus the zone.
    std::vector<uint32_t> cellList;
    std::vector<Cell> cellLists;
    std::vector<uint32_t> listUsers;
    std::vector<uint32_t> freeLists;
    std::vector<uint32_t> remap; // scratch of addToKeyMap
};
