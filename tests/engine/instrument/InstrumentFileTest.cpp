/*
 * Writes instruments through the fixture writer into a temporary folder, loads them with
 * MInstrument::loadFromFile and checks what the loader keeps, refuses and reports. SetUp places
 * three WAVE files (Lib/Samples/a.wav, Shared/b.wav, abs.wav) so that relative, climbing and
 * absolute sample names can all resolve. load() always writes to Lib/Inst.vyx, which makes Lib the
 * folder that relative names start from. The cases cover whole external and embedded files, files
 * cut short, counts and sizes past the file's end, texts over their limits, damaged or mislabelled
 * audio blocks, missing samples answered through the RecordingDelegate, cancelled loads and the
 * file handles each kind of load leaves open. Refusals are checked through the emptied instrument
 * and the reason getLoadError returns.
 */
#include "PlatformFile.h"
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "TestDelegate.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

using namespace fixtures;

namespace
{

// Interleaved frames where channel c of frame i holds i * step + c. For example, ramp16(400, 2,
// 50) gives frame 399 the values 19950 and 19951.
std::vector<int16_t> ramp16(int frames, int channels, int step)
{
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(static_cast<int16_t>(i * step + c));
    return v;
}

WaveDescription monoRamp(int frames, int step)
{
    WaveDescription s;
    for (int16_t v : ramp16(frames, 1, step))
        s.samples.push_back(v);
    return s;
}

struct InstrumentFile : ::testing::Test
{
    TempDir dir { "lumo_inst" };
    MInstrument inst;
    RecordingDelegate delegate;

    // a.wav is 1000 mono frames rising by 3, with a sampler chunk giving unity note 48 and a loop
    // from 100 to 900. b.wav is 24-bit stereo, 500 frames of i * 256. abs.wav is 300 mono frames.
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("Lib/Samples"));
        std::filesystem::create_directories(dir.file("Shared"));
        WaveDescription a = monoRamp(1000, 3);
        a.withSampler = true;
        a.unityNote = 48;
        a.loops = { { 100, 900 } };
        ASSERT_TRUE(writeWave(dir.file("Lib/Samples/a.wav"), a));
        WaveDescription b;
        b.bits = 24;
        b.channels = 2;
        for (int i = 0; i < 500 * 2; ++i)
            b.samples.push_back(i * 256);
        ASSERT_TRUE(writeWave(dir.file("Shared/b.wav"), b));
        ASSERT_TRUE(writeWave(dir.file("abs.wav"), monoRamp(300, 1)));
    }

    std::string instrumentPath() const { return dir.file("Lib/Inst.vyx"); }

    // Two groups of external zones: a relative, a climbing and an absolute sample name.
    FixtureInstrument external() const
    {
        FixtureInstrument fi;
        fi.name = "Strings";
        fi.maker = "Somebody";
        fi.extraText = "extra";
        fi.image = { 0x89, 'P', 'N', 'G', 1, 2, 3 };
        fi.layout = "<player width=\"10\"/>";
        fi.strings = { "one", "", "three" };
        fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = 0;
        fi.settings.colour = 0xff336699;
        // A distinct value in every reserved byte lets the memcmp below prove the reserved bytes
        // load unchanged.
        for (size_t i = 0; i < sizeof(fi.settings.reserved); ++i)
            fi.settings.reserved[i] = static_cast<uint8_t>(i * 7 + 1);
        fi.settings.reserved88[2] = 0x5a;
        FixtureGroup g1 { "Low", defaultGroupSettings(), {} };
        g1.settings.reserved[3] = 0x11;
        g1.settings.outputPair = 1;
        FixtureZone z1 { "Samples/a.wav", zoneSettings(0, 59, 48), {} };
        z1.settings.start = 10;
        z1.settings.loopMode = 2;
        z1.settings.loopStart = 5; // before the start: moves to the start
        z1.settings.loopEnd = 5000; // beyond the end: the end
        z1.settings.reserved[0] = 0x77;
        FixtureZone z2 { "..\\Shared/b.wav", zoneSettings(60, 127, 60), {} };
        g1.zones = { z1, z2 };
        FixtureGroup g2 { "High", defaultGroupSettings(), {} };
        g2.settings.active = 1;
        g2.zones = { { dir.file("abs.wav"), zoneSettings(0, 127, 60), {} } };
        fi.groups = { g1, g2 };
        return fi;
    }

    // The instrument lives in Lib, so a relative name such as "Samples/a.wav" resolves to
    // Lib/Samples/a.wav.
    bool load(const FixtureInstrument& fi)
    {
        EXPECT_TRUE(writeInstrument(instrumentPath(), fi));
        return inst.loadFromFile(instrumentPath());
    }
};

TEST_F(InstrumentFile, ExternalInstrumentLoadsWhole)
{
    inst.setDelegate(&delegate);
    const FixtureInstrument fi = external();
    ASSERT_TRUE(load(fi));
    EXPECT_EQ(inst.name, "Strings");
    EXPECT_EQ(inst.maker, "Somebody");
    EXPECT_EQ(inst.extraText, "extra");
    EXPECT_EQ(inst.image, fi.image);
    EXPECT_EQ(inst.imageSize, 7);
    EXPECT_EQ(inst.layoutXml, fi.layout);
    EXPECT_EQ(inst.stringList, fi.strings);
    // The fixture writes version 200, the version the loader accepts.
    EXPECT_EQ(inst.fileVersion, 200);
    EXPECT_FALSE(inst.embedded);
    // The block byte for byte, reserved bytes included.
    EXPECT_EQ(std::memcmp(&inst.settings, &fi.settings, sizeof(fi.settings)), 0);

    ASSERT_EQ(inst.getGroupCount(), 2);
    MGroup* low = inst.getGroup(0);
    MGroup* high = inst.getGroup(1);
    EXPECT_EQ(low->name, "Low");
    EXPECT_EQ(std::memcmp(&low->settings, &fi.groups[0].settings, sizeof(MGroupSettings)), 0);
    ASSERT_EQ(low->zones.size(), 2u);
    ASSERT_EQ(high->zones.size(), 1u);
    const MZone& a = *low->zones[0];
    // Relative names resolve against the instrument's folder and come back in the platform's
    // native form.
    EXPECT_EQ(a.getSamplePath(), plat::nativePath(dir.file("Lib") + "/Samples/a.wav"));
    EXPECT_EQ(a.getFrameCount(), 1000);
    EXPECT_EQ(a.settings.start, 10);
    // With no end given, the end is the last frame: 999 of 1000.
    EXPECT_EQ(a.settings.end, 999);
    EXPECT_EQ(a.settings.loopStart, 10);
    EXPECT_EQ(a.settings.loopEnd, 999);
    EXPECT_EQ(a.settings.rootKey, 48);
    EXPECT_EQ(a.settings.reserved[0], 0x77);
    EXPECT_EQ(a.group, low);
    EXPECT_EQ(a.getHeldFrames(), 1000); // in memory: the whole sample
    const MZone& b = *low->zones[1];
    // "..\\Shared" climbs from Lib to the temporary folder, with the backslash accepted as a
    // separator.
    EXPECT_EQ(b.getSamplePath(), plat::nativePath(dir.path() + "/Shared/b.wav"));
    EXPECT_EQ(b.getChannels(), 2);
    EXPECT_EQ(b.getSoundFile()->getSampleRate(), 44100);
    float l, r;
    b.readFrame(3, l, r);
    EXPECT_EQ(l, 6.0f / 32768.0f); // the 24-bit sample 6 x 256, held as the int16 value 6
    EXPECT_EQ(high->zones[0]->getSamplePath(), dir.file("abs.wav"));
    EXPECT_FALSE(high->zones[0]->isEmbedded());
    EXPECT_EQ(low->cell(30, 64), (std::vector<MZone*> { low->zones[0].get() }));

    // Active groups from the file (or the first), the first group current.
    EXPECT_EQ(inst.activeGroups, (std::vector<MGroup*> { high }));
    EXPECT_EQ(inst.getCurrentGroup(), low);
    // One report of each kind for a whole load.
    EXPECT_EQ(delegate.groupsChangedCalls, 1);
    EXPECT_EQ(delegate.engineChangedCalls, 1);

    // Progress: zone index / zones / groups + group index / groups.
    ASSERT_EQ(delegate.progress.size(), 3u);
    EXPECT_EQ(delegate.progress[0].fraction, 0.0f);
    EXPECT_EQ(delegate.progress[1].fraction, 1.0f / 2.0f / 2.0f);
    EXPECT_EQ(delegate.progress[2].fraction, 0.5f);
    EXPECT_EQ(delegate.progress[1].group, "Low");
    EXPECT_EQ(delegate.progress[1].sample, "..\\Shared/b.wav");
    EXPECT_TRUE(delegate.missing.empty());
}

TEST_F(InstrumentFile, EmbeddedInstrumentSharesOneBlockPerSampleName)
{
    // The same layout is tried with both storage widths the setting allows.
    for (bool use16 : { true, false })
    {
        SCOPED_TRACE(use16 ? "int16 storage" : "float storage");
        FixtureInstrument fi;
        fi.embedded = true;
        fi.settings.requestedUse16BitSamples = fi.settings.use16BitSamples = use16 ? 1 : 0;
        fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = 0;
        const std::vector<int16_t> pcm = ramp16(400, 2, 50);
        std::vector<float> pcmFloat;
        for (int16_t s : pcm)
            pcmFloat.push_back(static_cast<float>(s) / 32768.0f);
        EmbeddedAudio audio = use16 ? EmbeddedAudio::fromInt16(pcm, 2) : EmbeddedAudio::fromFloat(pcmFloat, 2);
        FixtureGroup g { "G", defaultGroupSettings(), {} };
        for (int i = 0; i < 10; ++i)
            g.zones.push_back({ "shared", zoneSettings(i * 10, i * 10 + 9, 60), audio });
        g.zones.push_back({ "other", zoneSettings(120, 127, 60), audio });
        fi.groups = { g };
        const std::vector<uint8_t> bytes = buildInstrument(fi);
        FixtureInstrument noAudio = fi;
        for (auto& z : noAudio.groups[0].zones)
            z.audio.data.clear();
        // Two blocks in all: ten zone records share the first.
        EXPECT_EQ(bytes.size(), buildInstrument(noAudio).size() + 2 * audio.data.size());

        ASSERT_TRUE(load(fi));
        EXPECT_TRUE(inst.embedded);
        ASSERT_EQ(inst.getGroup(0)->zones.size(), 11u);
        for (const auto& z : inst.getGroup(0)->zones)
        {
            ASSERT_TRUE(z->isLoaded());
            EXPECT_EQ(z->getFrameCount(), 400);
            float l, r;
            z->readFrame(399, l, r);
            // Frame 399 of the interleaved ramp sits at indexes 798 and 799.
            EXPECT_EQ(l, pcmFloat[798]);
            EXPECT_EQ(r, pcmFloat[799]);
        }
        // Zone 3 was written with keys 30 to 39.
        EXPECT_EQ(inst.getGroup(0)->zones[3]->settings.keyLow, 30);
        // An audio block goes by its name as stored: it has no path.
        EXPECT_EQ(inst.getGroup(0)->zones[10]->getSamplePath(), "other");
        EXPECT_TRUE(inst.getGroup(0)->zones[10]->isEmbedded());
        EXPECT_EQ(inst.activeGroups.size(), 1u); // none active in the file: the first
    }
}

TEST_F(InstrumentFile, ReadFileInfoTakesNameMakerAndColour)
{
    FixtureInstrument fi = external();
    fi.version = 199;
    ASSERT_TRUE(writeInstrument(instrumentPath(), fi));
    std::string text = "unchanged";
    // readFileInfo returns the colour and sets the text to the name when the flag is false and to
    // the maker when it is true. It reads version 199, which loadFromFile refuses.
    EXPECT_EQ(MInstrument::readFileInfo(instrumentPath(), text, false), 0xff336699u);
    EXPECT_EQ(text, "Strings");
    EXPECT_EQ(MInstrument::readFileInfo(instrumentPath(), text, true), 0xff336699u);
    EXPECT_EQ(text, "Somebody");
    EXPECT_FALSE(inst.loadFromFile(instrumentPath())); // the loader wants version 200

    // Cut inside the colour: the name is read, the colour is 0.
    std::vector<uint8_t> bytes = buildInstrument(fi);
    // With "Strings" (7) and "Somebody" (8) this gives 4 + 4 + 1 + 7 + 1 + 8 + 1 + 104 = 130; the
    // file is cut to 128.
    const size_t colourEnd = 4 + 4 + 1 + fi.name.size() + 1 + fi.maker.size() + 1 + 104;
    bytes.resize(colourEnd - 2);
    ASSERT_TRUE(writeFile(instrumentPath(), bytes));
    text.clear();
    EXPECT_EQ(MInstrument::readFileInfo(instrumentPath(), text, false), 0u);
    EXPECT_EQ(text, "Strings");

    fi.magic = "VYXX";
    ASSERT_TRUE(writeInstrument(instrumentPath(), fi));
    text = "unchanged";
    // A wrong magic returns 0 and leaves the text as it was; so does a file that does not exist.
    EXPECT_EQ(MInstrument::readFileInfo(instrumentPath(), text, false), 0u);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(MInstrument::readFileInfo(dir.file("none.vyx"), text, false), 0u);
}

TEST_F(InstrumentFile, RejectedFileLeavesAnEmptyInstrumentWithItsFormerTextsAndSettings)
{
    inst.name = "Before";
    inst.settings.volume = -7.0f;
    struct Case
    {
        const char* what;
        std::string magic;
        int32_t version;
        int64_t imageSize;
    };
    // The cases with INT64_MIN are the ones refused before any text is read, as the flag below
    // records. Only the negative image size is refused after the texts.
    for (const Case& c : std::vector<Case> { { "magic first byte only", "VXX ", 200, INT64_MIN },
             { "magic last byte", "VYX_", 200, INT64_MIN }, { "version 199", "VYX ", 199, INT64_MIN },
             { "negative image size", "VYX ", 200, -5 } })
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a default group, so the check below shows that the refusal itself
        // removed the groups.
        inst.resetToDefaultGroup();
        inst.name = "Before";
        inst.settings.volume = -7.0f;
        FixtureInstrument fi = external();
        fi.magic = c.magic;
        fi.version = c.version;
        fi.imageSizeOverride = c.imageSize;
        const bool rejectedBeforeTexts = c.imageSize == INT64_MIN;
        EXPECT_FALSE(load(fi));
        EXPECT_EQ(inst.getGroupCount(), 0);
        EXPECT_EQ(inst.getCurrentGroup(), nullptr);
        EXPECT_TRUE(inst.activeGroups.empty());
        // Even a refused load leaves a voice pool of 32.
        EXPECT_EQ(inst.voices.size(), 32u);
        if (rejectedBeforeTexts)
        {
            EXPECT_EQ(inst.name, "Before");
            EXPECT_EQ(inst.settings.volume, -7.0f);
        }
    }
    EXPECT_FALSE(inst.loadFromFile(dir.file("missing.vyx")));
}

// Each refusal says its own reason, and no other: the reason is what the
// tools print and the plug-in shows after its failure message.
TEST_F(InstrumentFile, EachRefusalNamesItsOwnReason)
{
    const std::vector<uint8_t> whole = buildInstrument(external());
    // Returns the first n bytes of the whole external file.
    const auto head
        = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)); };
    FixtureInstrument old = external();
    old.version = 199;
    FixtureInstrument negativePicture = external();
    negativePicture.imageSizeOverride = -5;
    FixtureInstrument largePicture = external();
    largePicture.image.assign(64 * 1024, 7);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t budget;
        std::string says; // in the reason, and in no other case's
    };
    // Saved so the budget can be restored after the case that lowers it.
    const uint64_t normal = inst.getLoadMemoryBudget();
    const std::vector<Case> cases {
        { "empty file", {}, normal, "an empty file" },
        { "other magic", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 }, normal, "does not start with \"VYX \"" },
        { "inside the magic", head(3), normal, "cut short at byte 3," },
        { "inside the version", head(6), normal, "cut short at byte 6," },
        { "old version", buildInstrument(old), normal, "format version 199 is not read (200 or later is)" },
        { "negative picture size", buildInstrument(negativePicture), normal, "picture size is negative (-5 bytes)" },
        { "picture over the budget", buildInstrument(largePicture), 32 * 1024, "more memory than a load may take" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(instrumentPath(), c.bytes));
        // Every case sets the budget, so the 32 KiB case cannot leak into the next one. Its
        // picture is 64 KiB.
        inst.setLoadMemoryBudget(c.budget);
        EXPECT_FALSE(inst.loadFromFile(instrumentPath()));
        const std::string& why = inst.getLoadError();
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // No reason may contain another case's phrase, so each reason names only its own fault.
        for (const Case& other : cases)
        {
            if (&other != &c)
            {
                EXPECT_EQ(why.find(other.says), std::string::npos) << why << " also says: " << other.says;
            }
        }
    }
    inst.setLoadMemoryBudget(normal);
    // A file that loads leaves no reason behind.
    EXPECT_TRUE(load(external()));
    // A successful load clears the previous refusal's reason.
    EXPECT_EQ(inst.getLoadError(), "");
}

TEST_F(InstrumentFile, FileEndingEarlyLoadsAsFarAsItGoes)
{
    const FixtureInstrument fi = external();
    const std::vector<uint8_t> whole = buildInstrument(fi);
    // Cut inside the settings block: the block keeps what it held.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 4 + 4 + 1 + 8 + 9 + 100);
    inst.settings.volume = -9.0f;
    ASSERT_TRUE(writeFile(instrumentPath(), cut));
    EXPECT_TRUE(inst.loadFromFile(instrumentPath()));
    EXPECT_EQ(inst.name, "Strings");
    EXPECT_EQ(inst.settings.volume, -9.0f);
    EXPECT_EQ(inst.getGroupCount(), 0);

    // Cut inside the last zone record: the groups before it are whole.
    cut.assign(whole.begin(), whole.end() - 300);
    ASSERT_TRUE(writeFile(instrumentPath(), cut));
    EXPECT_TRUE(inst.loadFromFile(instrumentPath()));
    ASSERT_EQ(inst.getGroupCount(), 2);
    EXPECT_EQ(inst.getGroup(0)->zones.size(), 2u);
    // The last zone opened but its block was cut: it keeps what the sample file gave.
    ASSERT_EQ(inst.getGroup(1)->zones.size(), 1u);
    EXPECT_EQ(inst.getGroup(1)->zones[0]->settings.keyHigh, 0);
    // Group High is the one marked active, and it was reached before the cut.
    EXPECT_EQ(inst.activeGroups.size(), 1u);
}

TEST_F(InstrumentFile, AtMostThreeMissingSampleQuestionsPerLoad)
{
    inst.setDelegate(&delegate);
    FixtureInstrument fi;
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    // Five missing samples come before one that exists, to show that questions stop at three while
    // reading goes on.
    for (int i = 0; i < 5; ++i)
        g.zones.push_back({ "gone" + std::to_string(i) + ".wav", zoneSettings(i, i, 60), {} });
    g.zones.push_back({ "Samples/a.wav", zoneSettings(100, 110, 60), {} });
    fi.groups = { g };
    ASSERT_TRUE(load(fi));
    // Only the first three missing names are asked about, each resolved against Lib.
    ASSERT_EQ(delegate.missing.size(), 3u);
    EXPECT_EQ(delegate.missing[0], plat::nativePath(dir.file("Lib") + "/gone0.wav"));
    EXPECT_EQ(delegate.missing[2], plat::nativePath(dir.file("Lib") + "/gone2.wav"));
    // The zone after the missing ones still reads correctly.
    ASSERT_EQ(inst.getGroup(0)->zones.size(), 1u);
    EXPECT_EQ(inst.getGroup(0)->zones[0]->settings.keyLow, 100);
    // One progress report for every zone record, whether found or not.
    EXPECT_EQ(delegate.progress.size(), 6u);
    // The next load asks again.
    ASSERT_TRUE(inst.loadFromFile(instrumentPath()));
    // The count was not cleared, so the second load's three questions bring it to 6.
    EXPECT_EQ(delegate.missing.size(), 6u);

    // Without a delegate nothing is asked and the rest still loads.
    inst.setDelegate(nullptr);
    ASSERT_TRUE(inst.loadFromFile(instrumentPath()));
    EXPECT_EQ(inst.getGroup(0)->zones.size(), 1u);
}

// The delegate answers the first question with an existing file and the second with 600 bytes and
// no NUL. The first zone moves to elsewhere.wav, the second is dropped and the third loads
// normally.
TEST_F(InstrumentFile, RelocatedSampleIsFinishedLikeAnyOther)
{
    inst.setDelegate(&delegate);
    ASSERT_TRUE(writeWave(dir.file("elsewhere.wav"), monoRamp(2000, 10)));
    FixtureInstrument fi;
    fi.settings.requestedStreamBufferFrames = 1024;
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    MZoneSettings zs = zoneSettings(0, 127, 60);
    zs.start = 150;
    zs.end = 9000; // beyond the new file
    g.zones = { { "moved.wav", zs, {} }, { "gone.wav", zoneSettings(0, 1, 60), {} },
        { "Samples/a.wav", zoneSettings(5, 6, 60), {} } };
    fi.groups = { g };
    // A relocation, then an answer without a NUL that fills the whole buffer.
    delegate.answers = { dir.file("elsewhere.wav"), std::string(600, 'x') };
    ASSERT_TRUE(load(fi));
    // Two questions: moved.wav and gone.wav. a.wav exists and is not asked about.
    ASSERT_EQ(delegate.missing.size(), 2u);
    ASSERT_EQ(inst.getGroup(0)->zones.size(), 2u);
    const MZone& moved = *inst.getGroup(0)->zones[0];
    EXPECT_EQ(moved.getSamplePath(), dir.file("elsewhere.wav"));
    // The stored end of 9000 is past the 2000 frames of the new file, so it becomes 1999. The
    // start of 150 fits and stays.
    EXPECT_EQ(moved.settings.end, 1999);
    EXPECT_EQ(moved.settings.start, 150);
    EXPECT_EQ(moved.getHeldFrames(), 1024); // streaming: the head from the stored start
    // The head starts at the stored start: frame 150 of a ramp of step 10 is 1500, and the 50th
    // held value is frame 199, which is 1990.
    EXPECT_EQ(moved.int16Samples()[0], 1500);
    EXPECT_EQ(moved.int16Samples()[49], 1990);
    // The remaining second zone is a.wav with keys 5 to 6, so the dropped one is gone.wav.
    EXPECT_EQ(inst.getGroup(0)->zones[1]->settings.keyLow, 5);
}

TEST_F(InstrumentFile, CancelKeepsWhatWasReadAndEmbeddedZonesKeepAnOpenFile)
{
    FixtureInstrument fi;
    fi.embedded = true;
    fi.settings.requestedStreamBufferFrames = 1024;
    const std::vector<int16_t> pcm = ramp16(3000, 1, 7);
    FixtureGroup g1 { "A", defaultGroupSettings(), {} };
    g1.settings.active = 1;
    g1.zones = { { "x", zoneSettings(0, 10, 60), EmbeddedAudio::fromInt16(pcm, 1) },
        { "y", zoneSettings(11, 20, 60), EmbeddedAudio::fromInt16(pcm, 1) } };
    FixtureGroup g2 { "B", defaultGroupSettings(), {} };
    // Group B's zone names "x" with no audio, so it relies on the block group A's first zone
    // carries.
    g2.zones = { { "x", zoneSettings(0, 127, 60), {} } };
    fi.groups = { g1, g2 };
    ASSERT_TRUE(writeInstrument(instrumentPath(), fi));

    // Counted before the first load, so each later comparison shows handles added or released.
    const int fdsBefore = openFileDescriptorCount();
    inst.setDelegate(&delegate);
    delegate.cancelAt = 2; // the second zone's progress cancels
    EXPECT_FALSE(inst.loadFromFile(instrumentPath()));
    ASSERT_EQ(inst.getGroupCount(), 1);
    ASSERT_EQ(inst.getGroup(0)->zones.size(), 1u);
    EXPECT_TRUE(inst.activeGroups.empty()); // the group being read is not activated
    EXPECT_EQ(inst.getCurrentGroup(), inst.getGroup(0));
    // The zone read so far still streams from the file after the load returned.
    MZone& z = *inst.getGroup(0)->zones[0];
    std::vector<int16_t> buffer(1024, -1);
    // Reads from frame 2000 of the 3000-frame ramp of step 7: the first value is 14000 and the
    // 1000th is 2999 * 7 = 20993.
    EXPECT_EQ(z.readWithLoop(2000, buffer.data()), 3000);
    EXPECT_EQ(buffer[0], static_cast<int16_t>(2000 * 7));
    EXPECT_EQ(buffer[999], static_cast<int16_t>(2999 * 7));
    // The one extra descriptor is the instrument file, still open for the zone that streams from
    // it.
    EXPECT_EQ(openFileDescriptorCount(), fdsBefore + 1);

    // Reloading, loading again and clearing never leave a handle behind.
    delegate.cancelAt = -1;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(inst.loadFromFile(instrumentPath()));
    // Each reload releases the previous handle, so only one stays open; clear releases that one as
    // well.
    EXPECT_EQ(openFileDescriptorCount(), fdsBefore + 1);
    inst.clear();
    EXPECT_EQ(openFileDescriptorCount(), fdsBefore);

    // An external instrument closes its file at once.
    ASSERT_TRUE(load(external()));
    EXPECT_EQ(openFileDescriptorCount(), fdsBefore);
}

// Declared sizes and counts far past the file's end. The loader reads only what exists, asks about
// no phantom samples and keeps imageSize matching the image it holds.
TEST_F(InstrumentFile, SizesAndCountsBeyondTheFileAreNotTrusted)
{
    inst.setDelegate(&delegate);
    struct Case
    {
        const char* what;
        FixtureInstrument fi;
        bool loads;
        int groups;
    };
    std::vector<Case> cases;
    {
        FixtureInstrument fi = external();
        // With the groups cleared and the image size set to 1 << 30, the image takes the rest of
        // the file, so no layout or string list follows.
        fi.imageSizeOverride = 1 << 30;
        fi.groups.clear();
        cases.push_back({ "image larger than the file", fi, true, 0 });
        // The image takes the rest of the file; nothing follows it.
        const size_t imageAt = 4 + 4 + 1 + fi.name.size() + 1 + fi.maker.size() + 1 + sizeof(MInstrumentSettings)
            + fi.extraText.size() + 1 + 4;
        ASSERT_TRUE(load(fi));
        EXPECT_EQ(inst.image.size(), buildInstrument(fi).size() - imageAt);
        EXPECT_TRUE(inst.layoutXml.empty());
        EXPECT_TRUE(inst.stringList.empty());
    }
    {
        FixtureInstrument fi = external();
        fi.stringCountOverride = 2000000000;
        fi.groups.clear();
        cases.push_back({ "string count larger than the file", fi, true, 0 });
    }
    {
        FixtureInstrument fi = external();
        // Only the two groups actually present are loaded.
        fi.groupCountOverride = 2000000000;
        cases.push_back({ "group count larger than the file", fi, true, 2 });
    }
    {
        FixtureInstrument fi = external();
        // Group High declares a billion zones but only one record follows.
        fi.groups[1].zoneCountOverride = 1000000000;
        cases.push_back({ "zone count larger than the file", fi, true, 2 });
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        delegate.missing.clear();
        EXPECT_EQ(load(c.fi), c.loads);
        EXPECT_EQ(inst.getGroupCount(), c.groups);
        // A record that is not in the file produces no missing-sample question.
        EXPECT_TRUE(delegate.missing.empty()); // no question for records that are not there
        EXPECT_EQ(static_cast<size_t>(inst.imageSize), inst.image.size());
    }
}

// A 3000-byte name keeps 1023 bytes, and the maker after it is still read. The 1023-byte sample
// name names no file, so its zone is dropped.
TEST_F(InstrumentFile, StringsWithoutTheirNulAreCutAndTheReadGoesOn)
{
    FixtureInstrument fi = external();
    fi.name = std::string(3000, 'n');
    fi.groups[0].zones[0].sampleName = std::string(1023, 's');
    ASSERT_TRUE(load(fi));
    EXPECT_EQ(inst.name, std::string(1023, 'n'));
    EXPECT_EQ(inst.maker, "Somebody");
    // No delegate is attached yet, so nothing is recorded; the reload below attaches one.
    EXPECT_EQ(delegate.progress.size(), 0u);
    ASSERT_EQ(inst.getGroupCount(), 2);
    EXPECT_EQ(inst.getGroup(0)->zones.size(), 1u); // the long name opened nothing
    inst.setDelegate(&delegate);
    ASSERT_TRUE(inst.loadFromFile(instrumentPath()));
    // The progress report carries the sample name as read, all 1023 bytes.
    EXPECT_EQ(delegate.progress[0].sample, std::string(1023, 's'));
}

// A text longer than its field holds still loads cut to the field's limit, and
// the instrument says which text that was; the rest of the file reads on.
TEST_F(InstrumentFile, EachTextCutToItsLimitIsNamed)
{
    // Embedded, with two strings and three zones in two groups, so every text field under test has
    // something to cut.
    FixtureInstrument base;
    base.embedded = true;
    base.strings = { "one", "two" };
    FixtureGroup g1 = singleZoneGroup("G1", "a", 60, true);
    g1.zones.push_back({ "b", zoneSettings(70, 80, 72), {} });
    FixtureGroup g2 = singleZoneGroup("G2", "c", 60, false);
    for (FixtureGroup* g : { &g1, &g2 })
        for (FixtureZone& z : g->zones)
            z.audio = EmbeddedAudio::fromInt16(std::vector<int16_t>(32, 500), 1);
    base.groups = { g1, g2 };

    using Field = std::function<std::string&(FixtureInstrument&)>;
    using Loaded = std::function<std::string(const MInstrument&)>;
    struct Case
    {
        std::string what; // as the instrument names it
        int32_t limit;
        Field field;
        Loaded loaded;
    };
    const int32_t text = engine_limits::kTextLimit;
    // Each case names a text the way the instrument's cut list does, with its limit, where to set
    // it in the fixture and where to read it back after loading.
    const std::vector<Case> cases {
        { "the name", text, [](FixtureInstrument& f) -> std::string& { return f.name; },
            [](const MInstrument& i) { return i.name; } },
        { "the maker", text, [](FixtureInstrument& f) -> std::string& { return f.maker; },
            [](const MInstrument& i) { return i.maker; } },
        { "the extra text", text, [](FixtureInstrument& f) -> std::string& { return f.extraText; },
            [](const MInstrument& i) { return i.extraText; } },
        { "string 2 of the list", text, [](FixtureInstrument& f) -> std::string& { return f.strings[1]; },
            [](const MInstrument& i) { return i.stringList.at(1); } },
        { "the name of group 2", text, [](FixtureInstrument& f) -> std::string& { return f.groups[1].name; },
            [](const MInstrument& i) { return i.getGroup(1)->name; } },
        { "the sample name of zone 2 of group 1", text,
            [](FixtureInstrument& f) -> std::string& { return f.groups[0].zones[1].sampleName; },
            [](const MInstrument& i) { return i.getGroup(0)->zones.at(1)->getSamplePath(); } },
        { "the layout", engine_limits::kLayoutLimit, [](FixtureInstrument& f) -> std::string& { return f.layout; },
            [](const MInstrument& i) { return i.layoutXml; } },
    };
    for (const Case& c : cases)
    {
        // One byte short of the limit is whole; a NUL past the limit cuts. The
        // layout is read byte by byte: it is tried cut only, 50 MB take seconds.
        std::vector<int32_t> lengths { c.limit + 1 };
        // Only the shorter text limit also tries limit - 1, which must load whole. Every case
        // tries limit + 1, which must be cut.
        if (c.limit == text)
            lengths.insert(lengths.begin(), c.limit - 1);
        for (const int32_t length : lengths)
        {
            SCOPED_TRACE(c.what + ", " + std::to_string(length) + " bytes");
            FixtureInstrument fi = base;
            c.field(fi).assign(static_cast<size_t>(length), 'x');
            ASSERT_TRUE(load(fi));
            // Both lengths keep limit - 1 bytes. For a limit L, L - 1 is whole and L + 1 is cut to
            // L - 1.
            const std::string kept(static_cast<size_t>(c.limit - 1), 'x');
            EXPECT_EQ(c.loaded(inst), kept);
            if (length < c.limit)
            {
                EXPECT_TRUE(inst.textsCut.empty()) << inst.textsCut.front().what;
            }
            else
            {
                // A cut text is listed once, with its name, its length in the file and the bytes
                // kept.
                ASSERT_EQ(inst.textsCut.size(), 1u);
                EXPECT_EQ(inst.textsCut[0].what, c.what);
                EXPECT_EQ(inst.textsCut[0].length, length);
                EXPECT_EQ(inst.textsCut[0].kept, c.limit - 1);
            }
            // One cut never spills past the list, and the file still reads to its end with every
            // group, zone and string.
            EXPECT_EQ(inst.moreTextsCut, 0);
            EXPECT_EQ(inst.fileCutShortAt, -1);
            ASSERT_EQ(inst.getGroupCount(), 2);
            EXPECT_EQ(inst.getGroup(0)->zones.size(), 2u);
            EXPECT_EQ(inst.getGroup(1)->zones.size(), 1u);
            EXPECT_EQ(inst.stringList.size(), 2u);
        }
    }

    // The list is bounded; the texts cut beyond it are counted.
    FixtureInstrument many = base;
    // Every string is exactly the limit long, which already counts as a cut. Two more than the
    // list holds are written.
    many.strings.assign(engine_limits::kMaxListedTextsCut + 2, std::string(text, 's'));
    ASSERT_TRUE(load(many));
    // The list stops at its bound, and its last entry names the string at that position, counted
    // from 1.
    ASSERT_EQ(inst.textsCut.size(), static_cast<size_t>(engine_limits::kMaxListedTextsCut));
    EXPECT_EQ(
        inst.textsCut.back().what, "string " + std::to_string(engine_limits::kMaxListedTextsCut) + " of the list");
    EXPECT_EQ(inst.moreTextsCut, 2);
    // A clean load empties both the list and the count.
    ASSERT_TRUE(load(base));
    EXPECT_TRUE(inst.textsCut.empty());
    EXPECT_EQ(inst.moreTextsCut, 0);
}

// Each case damages the header of the first zone's block while keeping its data length honest, so
// reading goes on at the next record. The damaged zone (keys 0 to 10) must be left out and
// reported as missing once, while the good zone loads.
TEST_F(InstrumentFile, DamagedAudioBlocksLeaveTheirZonesOut)
{
    inst.setDelegate(&delegate);
    const std::vector<int16_t> pcm = ramp16(99, 1, 1);
    struct Case
    {
        const char* what;
        int32_t type, channels;
        int64_t frames;
        size_t dataBytes; // as the header says, so the reading goes on at the next record
    };
    for (const Case& c : std::vector<Case> { { "sample type 3", 3, 1, 99, 198 }, { "three channels", 2, 3, 33, 198 },
             { "no channels", 2, 0, 99, 0 }, { "frames past the file", 2, 1, 100000, 198 },
             { "frames near the int64 limit", 2, 2, INT64_MAX / 2, 198 }, { "negative frames", 2, 1, -4, 198 } })
    {
        SCOPED_TRACE(c.what);
        FixtureInstrument fi;
        fi.embedded = true;
        EmbeddedAudio bad = EmbeddedAudio::fromInt16(pcm, 1);
        bad.sampleType = c.type;
        bad.channels = c.channels;
        bad.frameCount = c.frames;
        bad.data.resize(c.dataBytes);
        FixtureGroup g { "G", defaultGroupSettings(), {} };
        g.zones = { { "bad", zoneSettings(0, 10, 60), bad },
            { "good", zoneSettings(20, 30, 60), EmbeddedAudio::fromInt16(pcm, 1) } };
        fi.groups = { g };
        delegate.missing.clear();
        ASSERT_TRUE(load(fi));
        ASSERT_EQ(inst.getGroupCount(), 1);
        for (const auto& z : inst.getGroup(0)->zones)
            EXPECT_NE(z->settings.keyLow, 0);
        EXPECT_EQ(delegate.missing.size(), 1u);
    }
}

TEST_F(InstrumentFile, AudioBlocksNotOfTheInstrumentsWidthAreRefused)
{
    // The instrument's setting says how wide its blocks are. A header that names
    // the other width (or no width known) leaves every zone of that block out, is
    // listed once, and the records after it read as they should.
    const std::vector<int16_t> pcm = ramp16(300, 2, 90);
    // The float version of the same ramp is what each stored frame should read back as, whatever
    // the storage width.
    std::vector<float> pcmFloat;
    for (int16_t s : pcm)
        pcmFloat.push_back(static_cast<float>(s) / 32768.0f);
    struct Case
    {
        const char* what;
        bool int16; // the instrument's blocks
        int32_t headerType;
    };
    for (const Case& c : std::vector<Case> { { "float instrument, int16 header", false, 2 },
             { "int16 instrument, float header", true, 4 }, { "float instrument, type 3", false, 3 },
             { "int16 instrument, type 0", true, 0 } })
    {
        SCOPED_TRACE(c.what);
        FixtureInstrument fi;
        fi.embedded = true;
        fi.settings.requestedUse16BitSamples = fi.settings.use16BitSamples = c.int16 ? 1 : 0;
        fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = 0;
        const EmbeddedAudio audio = c.int16 ? EmbeddedAudio::fromInt16(pcm, 2) : EmbeddedAudio::fromFloat(pcmFloat, 2);
        EmbeddedAudio mislabelled = audio; // the instrument's width, whatever the header says
        mislabelled.sampleType = c.headerType;
        FixtureGroup g { "G", defaultGroupSettings(), {} };
        // The third zone names "bad" with no audio of its own, so it uses the refused block and is
        // left out too. The name is still listed once.
        g.zones = { { "bad", zoneSettings(0, 10, 60), mislabelled }, { "good", zoneSettings(20, 30, 60), audio },
            { "bad", zoneSettings(40, 50, 60), {} } };
        fi.groups = { g };
        ASSERT_TRUE(load(fi));
        EXPECT_EQ(inst.getGroup(0)->zones.size(), 1u);
        for (const auto& z : inst.getGroup(0)->zones)
        {
            EXPECT_EQ(z->settings.keyLow, 20); // only the good zone
            EXPECT_EQ(z->getFrameCount(), 300);
            float l, r;
            z->readFrame(299, l, r);
            EXPECT_EQ(l, pcmFloat[598]);
            EXPECT_EQ(r, pcmFloat[599]);
        }
        // Exactly one name is listed, with no overflow count and no cut reported.
        EXPECT_EQ(inst.samplesNotLoaded, std::vector<std::string> { "bad" });
        EXPECT_EQ(inst.moreSamplesNotLoaded, 0);
        EXPECT_EQ(inst.fileCutShortAt, -1);
    }
}

// An empty image loads as size 0 while the reserved bytes of the settings and of the group still
// come back unchanged.
TEST_F(InstrumentFile, ZeroImageAndReservedBytes)
{
    FixtureInstrument fi = external();
    fi.image.clear();
    ASSERT_TRUE(load(fi));
    EXPECT_TRUE(inst.image.empty());
    EXPECT_EQ(inst.imageSize, 0);
    EXPECT_EQ(std::memcmp(inst.settings.reserved, fi.settings.reserved, sizeof(fi.settings.reserved)), 0);
    EXPECT_EQ(inst.getGroup(0)->settings.reserved[3], 0x11);
}

// Names of 255 and 256 characters in the folder: the first opens, the second is refused with the
// length reason.
TEST(InstrumentPath, APathTooLongToOpenFailsAndSaysSo)
{
    TempDir dir("lumo_long");
    FixtureInstrument fi;
    fi.groups = { FixtureGroup { "G", defaultGroupSettings(), {} } };
    const std::string fits = dir.fileOfLength(255, 'a');
    const std::string tooLong = dir.fileOfLength(256, 'b');
    ASSERT_TRUE(writeInstrument(fits, fi));
    ASSERT_TRUE(writeInstrument(tooLong, fi));

    MInstrument inst;
    EXPECT_TRUE(inst.loadFromFile(fits)) << inst.getLoadError();
    EXPECT_EQ(inst.getLoadError(), "");
    EXPECT_FALSE(inst.loadFromFile(tooLong));
    EXPECT_EQ(inst.getLoadError(), "The path is too long (more than 255 UTF-16 units).");
    // A short path that names nothing is no length fault.
    EXPECT_FALSE(inst.loadFromFile(dir.file("missing.vyx")));
    // A refusal because the file is missing leaves the reason empty, so the length message appears
    // only for paths that are too long.
    EXPECT_EQ(inst.getLoadError(), "");
}

} // namespace
