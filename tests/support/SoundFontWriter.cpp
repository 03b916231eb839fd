/*
 * Builds a minimal SoundFont 2 file holding one mono or stereo 16-bit sample. One preset, program
 * 0 of bank 0, plays one instrument whose zones each point at one channel's sample. The Bytes
 * helpers write little-endian values and RIFF chunks padded to an even length. makeSoundFont
 * checks the input, then fills the INFO, sample data and preset data lists in the order the format
 * lays them out. On bad input it returns an empty vector, which writeSoundFont turns into false.
 */
#include "SoundFontWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace testing_support
{

namespace
{

// Zero points each sample is followed by in the sample data.
constexpr uint32_t sampleTailPoints = 46;

// Generator operators used here.
constexpr uint16_t genPan = 17;
constexpr uint16_t genInstrument = 41;
constexpr uint16_t genSampleId = 53;
constexpr uint16_t genSampleModes = 54;

// Sample types.
constexpr uint16_t monoSample = 1;
constexpr uint16_t rightSample = 2;
constexpr uint16_t leftSample = 4;

// Collects little-endian bytes; chunk and list nest one finished Bytes inside another, so each
// body is complete before its size is written.
class Bytes
{
public:
    void u8(uint8_t v) { data.push_back(v); }
    void u16(uint16_t v)
    {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v)
    {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void tag(const char* fourcc) { data.insert(data.end(), fourcc, fourcc + 4); }
    // A fixed-size name field, NUL-padded (at most size - 1 characters).
    void name(const std::string& s, size_t size)
    {
        const size_t n = std::min(s.size(), size - 1);
        data.insert(data.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        // Pads with size - n zeros, so at least one terminating zero is always written: a
        // 25-character name in a 20-byte field keeps 19 characters.
        data.insert(data.end(), size - n, 0);
    }
    void append(const Bytes& other) { data.insert(data.end(), other.data.begin(), other.data.end()); }
    // A RIFF chunk holding the given body, padded to an even size.
    void chunk(const char* id, const Bytes& body)
    {
        tag(id);
        u32(static_cast<uint32_t>(body.data.size()));
        append(body);
        if (body.data.size() & 1)
            u8(0);
    }
    void list(const char* type, const Bytes& chunks)
    {
        Bytes body;
        body.tag(type);
        body.append(chunks);
        chunk("LIST", body);
    }

    std::vector<uint8_t> data;
};

// A NUL-terminated string padded to an even length: "EMU8000" takes 8 bytes, and a 6-character
// name also takes 8.
Bytes zstr(const std::string& s)
{
    Bytes b;
    b.data.assign(s.begin(), s.end());
    b.u8(0);
    if (b.data.size() & 1)
        b.u8(0);
    return b;
}

void generator(Bytes& b, uint16_t op, uint16_t amount)
{
    b.u16(op);
    b.u16(amount);
}

// Ten zero bytes form the terminal record of a modulator list; neither list has any other
// modulator.
void modulatorTerminal(Bytes& b)
{
    for (int i = 0; i < 5; ++i)
        b.u16(0);
}

} // namespace

std::vector<uint8_t> makeSoundFont(const SoundFontSample& sample)
{
    const int channels = sample.channels;
    if (channels != 1 && channels != 2)
        return {};
    const size_t frameCount = sample.frameCount();
    // The cap keeps every sample offset, up to the end of the second channel's zero tail, below
    // 2^31.
    if (frameCount == 0 || frameCount * static_cast<size_t>(channels) != sample.frames.size()
        || frameCount > 0x7FFFFFFFu / 2 - sampleTailPoints)
        return {};
    // A loop needs its start before its end and its end within the sample.
    if (sample.loop && (sample.loopStart >= sample.loopEnd || sample.loopEnd > frameCount))
        return {};
    const uint32_t frames = static_cast<uint32_t>(frameCount);

    Bytes info;
    {
        Bytes version;
        version.u16(2);
        version.u16(1);
        info.chunk("ifil", version);
        info.chunk("isng", zstr("EMU8000"));
        info.chunk("INAM", zstr(sample.name));
    }

    // Each channel is its own sample in the data, followed by its zero points.
    Bytes smpl;
    for (int c = 0; c < channels; ++c)
    {
        // Deinterleaves the data: channel c takes every channels-th value, starting at index c.
        for (uint32_t i = 0; i < frames; ++i)
            smpl.s16(sample.frames[static_cast<size_t>(i) * channels + c]);
        for (uint32_t i = 0; i < sampleTailPoints; ++i)
            smpl.s16(0);
    }
    Bytes sdta;
    sdta.chunk("smpl", smpl);

    // Preset 0 of bank 0 with one zone that plays instrument 0.
    Bytes phdr, pbag, pmod, pgen;
    phdr.name("Preset", 20);
    phdr.u16(0); // program
    phdr.u16(0); // bank
    // Index into pbag; the EOP record's index of 1 marks where this preset's zones end.
    phdr.u16(0); // first zone
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
    phdr.name("EOP", 20);
    phdr.u16(0);
    phdr.u16(0);
    phdr.u16(1);
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
    // Two bag records: the preset's zone starting at generator 0, then the terminal record at
    // generator 1, just past the instrument generator.
    pbag.u16(0);
    pbag.u16(0);
    pbag.u16(1);
    pbag.u16(0);
    modulatorTerminal(pmod);
    // The instrument generator selects instrument 0; an all-zero generator ends the list.
    generator(pgen, genInstrument, 0);
    generator(pgen, 0, 0);

    // One instrument zone per channel, panned hard to its side when stereo.
    Bytes inst, ibag, imod, igen;
    inst.name("Instrument", 20);
    inst.u16(0);
    inst.name("EOI", 20);
    // EOI's bag index equals the zone count, so it points at the terminal ibag record.
    inst.u16(static_cast<uint16_t>(channels));
    uint16_t generators = 0;
    for (int c = 0; c < channels; ++c)
    {
        // Each bag record holds the number of generators written so far, so a zone starts where
        // the previous one ended: stereo with a loop gives starts 0 and 3 and a terminal 6.
        ibag.u16(generators);
        ibag.u16(0);
        if (channels == 2)
        {
            generator(igen, genPan, static_cast<uint16_t>(static_cast<int16_t>(c == 0 ? -500 : 500)));
            ++generators;
        }
        if (sample.loop)
        {
            // Sample mode 1 loops continuously between the sample header's loop points.
            generator(igen, genSampleModes, 1);
            ++generators;
        }
        // The sample ID comes last in each zone; sample c is channel c's header below.
        generator(igen, genSampleId, static_cast<uint16_t>(c));
        ++generators;
    }
    ibag.u16(generators);
    ibag.u16(0);
    modulatorTerminal(imod);
    generator(igen, 0, 0);

    Bytes shdr;
    for (int c = 0; c < channels; ++c)
    {
        // Channel c's data begins after c blocks of frames plus the tail: with 1000 frames, the
        // right channel starts at 1046.
        const uint32_t start = static_cast<uint32_t>(c) * (frames + sampleTailPoints);
        std::string name = sample.name;
        if (channels == 2)
            name = name.substr(0, 17) + (c == 0 ? "-L" : "-R");
        shdr.name(name, 20);
        shdr.u32(start);
        shdr.u32(start + frames);
        // Without a loop, the loop points span the whole sample.
        shdr.u32(start + (sample.loop ? sample.loopStart : 0));
        shdr.u32(start + (sample.loop ? sample.loopEnd : frames));
        shdr.u32(sample.sampleRate);
        shdr.u8(sample.rootKey);
        shdr.u8(0); // pitch correction
        // Sample link: the left header (0) points to 1 and the right header (1) points to 0.
        shdr.u16(channels == 2 ? static_cast<uint16_t>(1 - c) : 0);
        shdr.u16(channels == 1 ? monoSample : (c == 0 ? leftSample : rightSample));
    }
    // Terminal sample header, all zeros apart from its name.
    shdr.name("EOS", 20);
    for (int i = 0; i < 5; ++i)
        shdr.u32(0);
    shdr.u8(0);
    shdr.u8(0);
    shdr.u16(0);
    shdr.u16(0);

    Bytes pdta;
    pdta.chunk("phdr", phdr);
    pdta.chunk("pbag", pbag);
    pdta.chunk("pmod", pmod);
    pdta.chunk("pgen", pgen);
    pdta.chunk("inst", inst);
    pdta.chunk("ibag", ibag);
    pdta.chunk("imod", imod);
    pdta.chunk("igen", igen);
    pdta.chunk("shdr", shdr);

    Bytes body;
    body.tag("sfbk");
    body.list("INFO", info);
    body.list("sdta", sdta);
    body.list("pdta", pdta);
    Bytes file;
    file.chunk("RIFF", body);
    return file.data;
}

bool writeSoundFont(const std::string& path, const SoundFontSample& sample)
{
    const std::vector<uint8_t> image = makeSoundFont(sample);
    if (image.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

} // namespace testing_support
