#pragma once
// Every field of the three settings blocks, in the order of the structures:
// name, place, width and type. The tests that walk a block field by field take
// their fields from here.
#include "MGroupSettings.h"
#include "MInstrumentSettings.h"
#include "MZoneSettings.h"

#include <cstddef>
#include <vector>

namespace fixtures
{

enum class FieldType
{
    int32,
    uint32,
    int64,
    float32,
    bytes // a run of bytes nobody interprets
};

struct BlockField
{
    const char* name;
    size_t offset;
    size_t size;
    FieldType type;
};

const std::vector<BlockField>& instrumentFields();
const std::vector<BlockField>& groupFields();
const std::vector<BlockField>& zoneFields();

} // namespace fixtures
