#pragma once
// A named set of zones switched on and off as a whole, with its stored settings
// block and a key x velocity map from each cell to the zones covering it.
#include "data/MGroupSettings.h"
#include "data/MZone.h"

#include <array>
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
        const uint32_t row = keyRow[static_cast<size_t>(key)];
        if (row == 0)
            return emptyCell;
        const uint32_t list = rows[row][static_cast<size_t>(velocity)];
        return list == 0 ? emptyCell : cellLists[list];
    }
    // Bytes the key map holds beyond the group object itself.
    size_t keyMapBytes() const;
    // The cell a lookup finds, or none outside the group's own ranges.
    const Cell* lookup(uint8_t key, uint8_t velocity) const;

    MGroupSettings settings;
    std::string name;
    std::vector<std::unique_ptr<MZone>> zones;
    int32_t lastChoice = 0;
    int32_t layerCursor = 0;

private:
    using Row = std::array<uint32_t, 128>;

    void addToKeyMap(MZone* zone);
    uint32_t newList();
    void releaseList(uint32_t id);
    uint32_t newRow();
    void releaseRow(uint32_t id);

    // The key map in two levels: each key names a row of 128 velocity cells
    // (row 0: all empty), each cell names a zone list (list 0: empty). Keys with
    // the same cells share one row and cells with the same zones share one list,
    // so a group costs what its distinct ranges need and an empty group almost
    // nothing. Adding a zone moves each covered key to its row with the covered
    // cells moved to their list plus the zone.
    static const Cell emptyCell;
    Row keyRow {};
    std::vector<Row> rows; // rows[0] exists once any zone was added
    std::vector<uint32_t> rowUsers; // keys naming each row
    std::vector<uint32_t> freeRows;
    std::vector<Cell> cellLists;
    std::vector<uint32_t> listUsers; // row cells naming each list
    std::vector<uint32_t> freeLists;
    std::vector<uint32_t> rowRemap; // scratch of addToKeyMap
    std::vector<uint32_t> listRemap; // likewise
};
