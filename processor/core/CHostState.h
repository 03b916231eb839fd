#pragma once
// The host state block: what a host keeps of an instance in its project.
//
//   path of the loaded instrument, UTF-8, at most 4095 bytes, then a 0 byte
//   592-byte MInstrumentSettings block
//   int32 group count G, int32 index of the current group (-1 for none)
//   G x 580-byte MGroupSettings blocks, in group-list order
//
// Little endian, blocks raw as the engine holds them. Blocks handed back by a
// host are untrusted: nothing is read outside them, and a part that is not
// whole is not applied.
#include "MGroupSettings.h"
#include "MInstrumentSettings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MInstrument;

class CHostState
{
public:
    static constexpr size_t kMaxPathBytes = 4095;
    static constexpr size_t kSettingsBytes = sizeof(MInstrumentSettings);
    static constexpr size_t kGroupBytes = sizeof(MGroupSettings);
    // Settings block, group count and current group.
    static constexpr size_t kFixedBytes = kSettingsBytes + 8;

    // The block for an instrument path and the engine's settings and groups.
    // The path is cut at a character boundary to fit 4095 bytes. Reads the
    // fields as they may change under it (one 32-bit value at a time); the
    // caller keeps the group list from being rebuilt meanwhile.
    static std::vector<uint8_t> capture(const std::string& utf8Path, const MInstrument& engine);

    // The path as the block stores it: at most 4095 bytes, whole UTF-8 characters.
    static std::string storedPath(const std::string& utf8Path);

    // A block from a host, split at its first 0 byte. The path is taken as the
    // bytes it holds (valid UTF-8 or not, as the plug-in saved it). Not usable
    // (restores nothing) when there is no 0 byte inside the block, the path is
    // empty, or its last character is cut off (see the .cpp).
    struct Split
    {
        bool usable = false;
        std::string path;
        std::vector<uint8_t> settingsPart; // the bytes after the 0 byte
    };
    static Split split(const void* data, size_t size);

    // The settings part (the bytes after the path's 0 byte) as far as it is whole.
    struct SettingsPart
    {
        bool hasInstrumentSettings = false; // all 592 bytes present
        MInstrumentSettings settings {};
        bool hasGroups = false; // count and index present, 0 <= G and all G blocks present
        int32_t groupCount = 0;
        int32_t currentGroup = -1;
        std::vector<MGroupSettings> groups;
    };
    static SettingsPart parse(const void* data, size_t size);

    // What apply did.
    struct Applied
    {
        bool instrumentSettings = false;
        bool groups = false;
    };

    // Applies a settings part to the engine: the restorable instrument fields,
    // then MInstrument::updateSettings; and, only when the part holds as many
    // group blocks as the engine has groups, every group block (the active list
    // and the current group follow them; an index outside the groups means no
    // current group). Group changes are made under the engine's structure
    // lock. The caller keeps loads away meanwhile.
    static Applied apply(MInstrument& engine, const SettingsPart& part);

    // The byte ranges of MInstrumentSettings that a restore takes over; the
    // rest (streaming, polyphony, reverb send, colour, hard clip, reserved
    // bytes) stays as the instrument file gave it.
    struct Range
    {
        size_t begin;
        size_t end;
    };
    static const std::vector<Range>& restoredSettingsRanges();
};
