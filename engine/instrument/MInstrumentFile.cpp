// The instrument file reader.
#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "files/MEmbeddedAudioHeader.h"
#include "files/MFileHelpers.h"
#include "files/MLittleEndian.h"
#include "instrument/MInstrument.h"
#include "voices/MDSVoice.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

namespace
{
using engine_limits::kTextLimit;

std::string cutInHeader(int64_t size)
{
    return "The file is cut short at byte " + std::to_string(size) + ", inside its header.";
}

// Reads the magic: empty when it is there, else why the file is no instrument file.
std::string magicFault(plat::File& file)
{
    char magic[4];
    const size_t got = file.read(magic, 4);
    if (got == 0)
        return "This is an empty file, not an instrument file.";
    if (std::memcmp(magic, "VYX ", got) != 0)
        return "This is not an instrument file (it does not start with \"VYX \").";
    if (got < sizeof(magic))
        return cutInHeader(static_cast<int64_t>(got));
    return {};
}

uint8_t readEmbeddedByte(plat::File& file)
{
    uint8_t b = 1; // a file that ends here counts as embedded
    if (file.read(&b, 1) != 1)
        b = 1;
    return b;
}

// Reads in slices, stopping early when the instrument's load is called off.
size_t readSliced(plat::File& file, void* buffer, size_t bytes, const MInstrument& instrument)
{
    size_t done = 0;
    while (done < bytes && !instrument.isLoadCancelled())
    {
        const size_t n = std::min(bytes - done, static_cast<size_t>(engine_limits::kLoadSliceBytes));
        const size_t got = file.read(static_cast<uint8_t*>(buffer) + done, n);
        done += got;
        if (got < n)
            break;
    }
    return done;
}

// Where the reading goes on after an audio block: p + 24 + frames x channels x width,
// computed without overflow and never past the end of the file.
int64_t afterAudioBlock(int64_t p, const MEmbeddedAudioHeader& h, int64_t width, int64_t fileSize)
{
    const int64_t dataStart = p + static_cast<int64_t>(sizeof(MEmbeddedAudioHeader));
    if (dataStart >= fileSize || h.frameCount < 0 || h.channels < 0)
        return std::max(dataStart, fileSize);
    const unsigned __int128 bytes = static_cast<unsigned __int128>(h.frameCount)
        * static_cast<unsigned __int128>(h.channels) * static_cast<unsigned __int128>(width);
    if (bytes > static_cast<unsigned __int128>(fileSize - dataStart))
        return fileSize;
    return dataStart + static_cast<int64_t>(bytes);
}
} // namespace

void MInstrument::noteSampleNotLoaded(const std::string& sample)
{
    if (std::find(samplesNotLoaded.begin(), samplesNotLoaded.end(), sample) != samplesNotLoaded.end())
        return;
    if (samplesNotLoaded.size() < static_cast<size_t>(engine_limits::kMaxListedSamplesNotLoaded))
        samplesNotLoaded.push_back(sample);
    else
        ++moreSamplesNotLoaded;
}

void MInstrument::noteTextCut(std::string what, int64_t length, int64_t kept)
{
    if (textsCut.size() < static_cast<size_t>(engine_limits::kMaxListedTextsCut))
        textsCut.push_back({ std::move(what), length, kept });
    else
        ++moreTextsCut;
}

bool MInstrument::addZoneCounted(MGroup& group, std::unique_ptr<MZone> zone)
{
    if (loadContext.isOverBudget())
        return false; // the zone's pre-loop copy was refused
    // The key map grows by what the zone's ranges add; counted once it has.
    const size_t mapBefore = group.keyMapBytes();
    group.addZone(std::move(zone));
    const size_t mapAfter = group.keyMapBytes();
    return reserveLoadMemory(mapAfter > mapBefore ? mapAfter - mapBefore : 0);
}

MInstrument::PoolShape MInstrument::poolShape() const
{
    return { relaxedLoad(settings.use16BitSamples), relaxedLoad(settings.streamFromDisk),
        relaxedLoad(settings.streamBufferFrames), relaxedLoad(settings.polyphony) };
}

uint64_t MInstrument::poolBytes() const
{
    // Each streaming voice has two buffers of stereo frames at the storage width.
    const uint64_t voicesInPool = static_cast<uint64_t>(std::max(0, relaxedLoad(settings.polyphony)));
    if (relaxedLoad(settings.streamFromDisk) == 0)
        return voicesInPool * sizeof(MVoice);
    const uint64_t width = relaxedLoad(settings.use16BitSamples) != 0 ? 2 : 4;
    const uint64_t frames = static_cast<uint64_t>(std::max(0, relaxedLoad(settings.streamBufferFrames)));
    return voicesInPool * (sizeof(MDSVoice) + 2 * frames * 2 * width);
}

void MInstrument::recoverFromFailedLoadUnlocked(const PoolShape& before)
{
    clearUnlocked(); // gives the memory of what was read back first
    const bool poolMatches = static_cast<int32_t>(voiceTable.size()) == relaxedLoad(settings.polyphony)
        && voices.size() == voiceTable.size() && streamingPool == (relaxedLoad(settings.streamFromDisk) != 0);
    if (poolMatches)
        return;
    // The pool was being rebuilt: back to the pool of before, or the smallest
    // one when even that cannot be had.
    deleteVoicesUnlocked();
    relaxedStore(settings.use16BitSamples, before.use16BitSamples);
    relaxedStore(settings.streamFromDisk, before.streamFromDisk);
    relaxedStore(settings.streamBufferFrames, before.streamBufferFrames);
    relaxedStore(settings.polyphony, before.polyphony);
    try
    {
        createVoicesUnlocked();
        return;
    }
    catch (const std::bad_alloc&)
    {
        deleteVoicesUnlocked();
    }
    relaxedStore(settings.streamFromDisk, 0);
    relaxedStore(settings.polyphony, 1);
    createVoicesUnlocked();
}

bool MInstrument::loadFromFile(const std::string& path)
{
    loadError.clear();
    const std::string noMemory = "Not enough memory to load this instrument.";
    if (isLoadCancelled())
        return false;
    try
    {
        std::unique_ptr<plat::File> opened = openFileUtf8(path);
        if (!opened)
        {
            if (pathTooLongToOpen(path))
                loadError = "The path is too long (more than " + std::to_string(engine_limits::kMaxPathUnits)
                    + " UTF-16 units).";
            return false;
        }
        std::shared_ptr<plat::File> file(std::move(opened));

        // From here until the return the worker and the audio thread leave the instrument alone.
        MStructureGuard structure(structureLock);
        const PoolShape before = poolShape();
        loadContext.beginCounting();
        bool loaded = false;
        bool outOfMemory = false;
        try
        {
            loaded = readInstrumentUnlocked(std::move(file), path, before);
        }
        catch (const std::bad_alloc&)
        {
            outOfMemory = true;
        }
        catch (const std::length_error&)
        {
            outOfMemory = true; // a size no container can hold
        }
        loadContext.endCounting();
        if (!outOfMemory && !loadContext.isOverBudget())
            return loaded;
        try
        {
            recoverFromFailedLoadUnlocked(before);
        }
        catch (const std::bad_alloc&)
        {
            // Not even one voice: the pool stays empty, which renders nothing.
            deleteVoicesUnlocked();
            relaxedStore(settings.polyphony, 0);
        }
        loadError = outOfMemory ? noMemory
                                : "This instrument needs more memory than a load may take ("
                + std::to_string(loadContext.getBudget() >> 20) + " MB).";
        return false;
    }
    catch (const std::bad_alloc&)
    {
        // Opening the file, or the message itself.
        loadError = noMemory;
        return false;
    }
}

bool MInstrument::readInstrumentUnlocked(
    std::shared_ptr<plat::File> file, const std::string& path, const PoolShape& before)
{
    clearUnlocked();
    resetControllers();
    samplesNotLoaded.clear();
    moreSamplesNotLoaded = 0;
    textsCut.clear();
    moreTextsCut = 0;
    fileCutShortAt = -1;
    bool cutShort = false; // a count names records the file does not hold
    const auto refuse = [this](std::string why)
    {
        loadError = std::move(why);
        return false;
    };
    // A text field, noted when its limit cut it; what() names it.
    const auto readText = [this, &file](int32_t limit, const auto& what)
    {
        int64_t length = 0;
        std::string text = readCString(*file, limit, &length);
        if (length > static_cast<int64_t>(text.size()))
            noteTextCut(what(), length, static_cast<int64_t>(text.size()));
        return text;
    };

    if (std::string fault = magicFault(*file); !fault.empty())
        return refuse(std::move(fault));
    int32_t version = 0;
    const bool hasVersion = readInt32(*file, version);
    fileVersion = version;
    if (!hasVersion)
        return refuse(cutInHeader(file->size()));
    if (version < engine_limits::kMinFileVersion)
        return refuse("The file's format version " + std::to_string(version) + " is not read ("
            + std::to_string(engine_limits::kMinFileVersion) + " or later is).");
    const bool isEmbedded = readEmbeddedByte(*file) != 0;
    embedded = isEmbedded;

    name = readText(kTextLimit, [] { return "the name"; });
    maker = readText(kTextLimit, [] { return "the maker"; });
    {
        MInstrumentSettings block;
        if (readExact(*file, &block, sizeof(block)))
            std::memcpy(&settings, &block, sizeof(block));
    }
    extraText = readText(kTextLimit, [] { return "the extra text"; });

    int32_t declaredImage = 0;
    readInt32(*file, declaredImage);
    if (declaredImage < 0) // no truncation: the file is damaged
        return refuse(
            "The picture size is negative (" + std::to_string(declaredImage) + " bytes): the file is damaged.");
    if (declaredImage > 0)
    {
        // An image larger than the rest of the file is read as far as it goes.
        const size_t want = static_cast<size_t>(std::min<int64_t>(declaredImage, file->remaining()));
        if (!reserveLoadMemory(want))
            return false;
        image.assign(want, 0);
        const size_t got = readSliced(*file, image.data(), want, *this);
        if (isLoadCancelled())
            return false;
        image.resize(got);
        imageSize = static_cast<int32_t>(got);
    }

    layoutXml = readText(engine_limits::kLayoutLimit, [] { return "the layout"; });
    int32_t stringCount = 0;
    readInt32(*file, stringCount);
    stringList.clear();
    int32_t strings = 0;
    for (; strings < stringCount && !file->atEnd() && !isLoadCancelled(); ++strings)
        stringList.push_back(
            readText(kTextLimit, [&] { return "string " + std::to_string(strings + 1) + " of the list"; }));
    cutShort = strings < stringCount;

    applyRequestedSettings();
    if (!reserveLoadMemory(poolBytes()))
    {
        // The pool of before stays, with the settings it was built for (the
        // block just read may have brought others).
        relaxedStore(settings.use16BitSamples, before.use16BitSamples);
        relaxedStore(settings.streamFromDisk, before.streamFromDisk);
        relaxedStore(settings.streamBufferFrames, before.streamBufferFrames);
        relaxedStore(settings.polyphony, before.polyphony);
        return false;
    }
    createVoicesUnlocked();
    if (isEmbedded)
        embeddedFile = file;
    // Each audio block by sample name: where it lies, and whether its samples are
    // of the instrument's width.
    struct Block
    {
        int64_t position;
        bool usable;
    };
    std::map<std::string, Block> blocks;
    int32_t failures = 0;
    // Samples are found from the file's real folder, not from the current one.
    const std::string instrumentPath = plat::absolutePath(path);
    const bool use16 = relaxedLoad(settings.use16BitSamples) != 0;
    const int64_t width = use16 ? 2 : 4;

    int32_t groupCount = 0;
    readInt32(*file, groupCount);
    // Records are read while the file lasts: counts beyond it name records that are not there.
    int32_t gi = 0;
    for (; gi < groupCount && !file->atEnd(); ++gi)
    {
        if (isLoadCancelled())
            return false;
        const std::string groupName
            = readText(kTextLimit, [&] { return "the name of group " + std::to_string(gi + 1); });
        if (!reserveLoadMemory(sizeof(MGroup) + groupName.capacity()))
            return false;
        MGroup* group = addGroupUnlocked(groupName);
        {
            MGroupSettings block;
            if (readExact(*file, &block, sizeof(block)))
                std::memcpy(&group->settings, &block, sizeof(block));
        }
        int32_t zoneCount = 0;
        readInt32(*file, zoneCount);

        int32_t zj = 0;
        for (; zj < zoneCount && !file->atEnd(); ++zj)
        {
            if (isLoadCancelled())
                return false;
            const auto zoneText = [&]
            { return "the sample name of zone " + std::to_string(zj + 1) + " of group " + std::to_string(gi + 1); };
            const std::string sampleName = readText(kTextLimit, zoneText);
            const std::string resolved = resolveSamplePath(sampleName, instrumentPath);

            int64_t blockPosition = 0;
            int64_t goOn = 0;
            bool blockUsable = true;
            if (isEmbedded)
            {
                const int64_t p = file->tell();
                auto found = blocks.find(sampleName);
                if (found != blocks.end())
                {
                    blockPosition = found->second.position;
                    blockUsable = found->second.usable;
                    goOn = p;
                }
                else
                {
                    blockPosition = p;
                    MEmbeddedAudioHeader header {};
                    uint8_t raw[sizeof(header)];
                    if (readExact(*file, raw, sizeof(raw)))
                        std::memcpy(&header, raw, sizeof(raw));
                    // A block whose header names another width than the
                    // instrument's would be read as the wrong type (noise at the
                    // wrong pitch): it is refused like a sample that cannot be read.
                    blockUsable = header.sampleType == width;
                    blocks.emplace(sampleName, Block { p, blockUsable });
                    goOn = afterAudioBlock(p, header, width, file->size());
                }
            }

            std::unique_ptr<MZone> zone;
            // An audio block has no path of its own: it goes by its name as stored.
            if (blockUsable)
                zone = std::make_unique<MZone>(
                    loadContext, isEmbedded ? sampleName : resolved, isEmbedded ? file : nullptr, blockPosition);
            if (loadContext.isOverBudget())
                return false;
            if (isEmbedded)
                file->seek(goOn);
            if (isLoadCancelled())
                return false; // its sample may have been read only in part

            if (delegate != nullptr)
            {
                const float fraction
                    = static_cast<float>(zj) / static_cast<float>(zoneCount) / static_cast<float>(groupCount)
                    + static_cast<float>(gi) / static_cast<float>(groupCount);
                if (!delegate->reportLoadProgress(fraction, groupName, sampleName))
                    return false; // the zone goes with this scope; loaded ones stay
            }

            if (zone && zone->isLoaded())
            {
                MZoneSettings block;
                if (readExact(*file, &block, sizeof(block)))
                    std::memcpy(&zone->settings, &block, sizeof(block));
                const int64_t resume = file->tell();
                zone->finishLoading();
                if (isEmbedded)
                    file->seek(resume);
                if (!addZoneCounted(*group, std::move(zone)))
                    return false;
                continue;
            }

            zone.reset();
            if (delegate != nullptr && failures < engine_limits::kMaxMissingQuestions)
            {
                char answer[engine_limits::kLocateAnswerBytes] = {};
                delegate->locateMissingFile(resolved, answer);
                answer[sizeof(answer) - 1] = 0;
                const std::string relocated(answer, strnlen(answer, sizeof(answer)));
                if (!relocated.empty())
                {
                    auto moved = std::make_unique<MZone>(loadContext, relocated, nullptr, 0);
                    if (loadContext.isOverBudget() || isLoadCancelled())
                        return false;
                    if (moved->isLoaded())
                    {
                        MZoneSettings block;
                        if (readExact(*file, &block, sizeof(block)))
                            std::memcpy(&moved->settings, &block, sizeof(block));
                        moved->finishLoading();
                        if (!addZoneCounted(*group, std::move(moved)))
                            return false;
                        continue;
                    }
                }
                ++failures;
            }
            noteSampleNotLoaded(isEmbedded ? sampleName : resolved);
            file->skip(static_cast<int64_t>(sizeof(MZoneSettings)));
        }
        cutShort = cutShort || zj < zoneCount;

        group->updateZones();
        if (relaxedLoad(group->settings.active) == 1)
        {
            {
                MSpinGuard list(activeGroupsLock);
                if (std::find(activeGroups.begin(), activeGroups.end(), group) == activeGroups.end())
                    activeGroups.push_back(group);
                relaxedStore(group->settings.active, 1);
            }
            if (delegate != nullptr)
                delegate->groupsChanged();
        }
    }

    if (cutShort || gi < groupCount || file->wentPastEnd())
        fileCutShortAt = file->size();
    file.reset(); // an embedded file stays open through embeddedFile and its zones
    if (getActiveGroups().empty())
        activateGroup(getGroup(0));
    relaxedStore(currentGroup, getGroup(0));
    updateSettings();
    return true;
}

uint32_t MInstrument::readFileInfo(const std::string& path, std::string& text, bool wantMaker)
{
    std::unique_ptr<plat::File> file = openFileUtf8(path);
    if (!file || !magicFault(*file).empty())
        return 0;
    int32_t version = 0;
    readInt32(*file, version);
    readEmbeddedByte(*file);
    std::string fileName = readCString(*file, kTextLimit);
    std::string fileMaker = readCString(*file, kTextLimit);
    text = wantMaker ? fileMaker : fileName;
    uint8_t block[sizeof(MInstrumentSettings)] = {};
    const size_t got = file->read(block, sizeof(block));
    constexpr size_t colourAt = offsetof(MInstrumentSettings, colour);
    if (got < colourAt + 4)
        return 0;
    return loadLittleEndian<uint32_t>(block + colourAt);
}
