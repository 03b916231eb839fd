// vyxinfo FILE: loads an instrument file with the engine and prints what the
// engine then holds as one JSON object (--help says more).
#include "CUtf8.h"
#include "MInstrument.h"
#include "MLittleEndian.h"
#include "ToolArguments.h"
#include "ToolInstrumentReport.h"

#include <cinttypes>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Handed to toolMain along with info; exit status 3 matches the result of
// reportIncompleteInstrument at the end of info.
const char* const kHelp
    = "usage: vyxinfo FILE\n"
      "Loads an instrument file (.vyx) with the engine and prints what the engine then\n"
      "holds as one JSON object: names, settings blocks field by field, groups and zones\n"
      "with their resolved sample paths (a sample embedded in the file: its name as\n"
      "stored, and \"embedded\": true).\n"
      "Exit status: 0 done; 1 the file cannot be loaded (one line on stderr says why:\n"
      "not found, a folder, not an instrument file, cut short at byte N, ...); 2 a wrong\n"
      "command line; 3 the instrument loaded without some of its parts (a file cut\n"
      "short, texts cut to their field's limit, samples not found or not readable: one\n"
      "line on stderr each), JSON printed.\n";

// Texts are bytes taken as UTF-8: what is not well-formed is shown as U+FFFD,
// so that the listing stays JSON.
std::string jsonString(const std::string& bytes)
{
    // The bytes go through CUtf8::wellFormed first, so bad sequences are already replaced before
    // escaping. Bytes from 0x80 up are copied unchanged, and only the quote, the backslash and
    // controls below 0x20 are escaped.
    std::string out = "\"";
    for (const char ch : CUtf8::wellFormed(bytes))
    {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += ch;
        }
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20)
        {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        }
        else
            out += ch;
    }
    return out + "\"";
}

// bool also satisfies std::integral, so a bool field prints as 1 or 0 rather than true or false.
template<std::integral T> std::string number(T v)
{
    return std::to_string(v);
}

std::string number(float v)
{
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    // Nine significant digits are enough to read the same float back.
    std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(v));
    std::string s = buf;
    // Marks the value as a float in the listing: 3 becomes "3.0", while "1e+10" and "0.5" are left
    // alone.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// Builds a JSON object's members in the order added. The key is inserted unescaped, and the value
// must already be JSON text.
struct Object
{
    std::string text;
    void add(const char* key, const std::string& value)
    {
        if (!text.empty())
            text += ", ";
        text += "\"";
        text += key;
        text += "\": ";
        text += value;
    }
    std::string str() const { return "{" + text + "}"; }
};

// #f turns the member name into the key, so each JSON key is the field's own name; the number
// overload is picked by the field's type.
#define FIELD(obj, block, f) obj.add(#f, number(block.f))

std::string instrumentSettings(const MInstrumentSettings& s)
{
    Object o;
    FIELD(o, s, streamBufferFrames);
    FIELD(o, s, requestedStreamBufferFrames);
    FIELD(o, s, use16BitSamples);
    FIELD(o, s, requestedUse16BitSamples);
    FIELD(o, s, streamFromDisk);
    FIELD(o, s, requestedStreamFromDisk);
    FIELD(o, s, polyphony);
    FIELD(o, s, requestedPolyphony);
    FIELD(o, s, interpolation);
    FIELD(o, s, velocityCurve);
    FIELD(o, s, voiceMode);
    FIELD(o, s, glideTime);
    FIELD(o, s, volume);
    FIELD(o, s, pan);
    FIELD(o, s, lfoWaveform);
    FIELD(o, s, lfoTarget);
    FIELD(o, s, lfoDepthSource);
    FIELD(o, s, lfoRate);
    FIELD(o, s, lfoDepth);
    FIELD(o, s, reverbSend);
    FIELD(o, s, velocityMinLevel);
    FIELD(o, s, velocityMaxLevel);
    // This one goes through loadLittleEndian rather than FIELD: its bytes are shown as one
    // little-endian 32-bit integer.
    o.add("reserved88", number(loadLittleEndian<int32_t>(s.reserved88)));
    FIELD(o, s, filterType);
    FIELD(o, s, filterCutoff);
    FIELD(o, s, colour);
    FIELD(o, s, hardClip);
    FIELD(o, s, distortionOn);
    FIELD(o, s, distortionDrive);
    FIELD(o, s, distortionGain);
    FIELD(o, s, distortionMix);
    FIELD(o, s, fixedVelocity);
    FIELD(o, s, convolutionOn);
    FIELD(o, s, delaySyncRight);
    FIELD(o, s, delayOn);
    FIELD(o, s, delayTime);
    FIELD(o, s, delaySyncLeft);
    FIELD(o, s, delayFeedback);
    FIELD(o, s, delayMix);
    FIELD(o, s, chorusOn);
    FIELD(o, s, chorusFrequency);
    FIELD(o, s, chorusMod);
    FIELD(o, s, chorusMix);
    FIELD(o, s, reverbOn);
    FIELD(o, s, reverbSize);
    FIELD(o, s, reverbDamping);
    FIELD(o, s, reverbWidth);
    FIELD(o, s, reverbMix);
    return o.str();
}

std::string groupSettings(const MGroupSettings& s)
{
    Object o;
    FIELD(o, s, selectionMode);
    FIELD(o, s, midiChannel);
    FIELD(o, s, switchKey);
    FIELD(o, s, switchController);
    FIELD(o, s, controllerLow);
    FIELD(o, s, controllerHigh);
    FIELD(o, s, program);
    FIELD(o, s, zoneChoice);
    FIELD(o, s, attackScale);
    FIELD(o, s, decayScale);
    FIELD(o, s, sustainScale);
    FIELD(o, s, releaseScale);
    FIELD(o, s, keyLow);
    FIELD(o, s, keyHigh);
    FIELD(o, s, velocityHigh);
    FIELD(o, s, velocityLow);
    FIELD(o, s, releaseTrigger);
    FIELD(o, s, releaseDecay);
    FIELD(o, s, volume);
    FIELD(o, s, disabled);
    FIELD(o, s, outputPair);
    FIELD(o, s, pan);
    FIELD(o, s, active);
    FIELD(o, s, transpose);
    return o.str();
}

std::string zoneSettings(const MZoneSettings& s)
{
    Object o;
    FIELD(o, s, rootKey);
    FIELD(o, s, keyLow);
    FIELD(o, s, keyHigh);
    FIELD(o, s, velocityHigh);
    FIELD(o, s, velocityLow);
    FIELD(o, s, loopMode);
    FIELD(o, s, start);
    FIELD(o, s, end);
    FIELD(o, s, loopStart);
    FIELD(o, s, loopEnd);
    FIELD(o, s, volume);
    FIELD(o, s, pan);
    FIELD(o, s, attack);
    FIELD(o, s, decay);
    FIELD(o, s, sustain);
    FIELD(o, s, release);
    FIELD(o, s, tune);
    FIELD(o, s, fixedPitch);
    FIELD(o, s, ignoreVelocity);
    FIELD(o, s, exclusiveGroup);
    FIELD(o, s, crossfadeType);
    return o.str();
}

// Joins items that are already JSON text; no items give "[]".
std::string list(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

} // namespace

int info(const std::vector<std::string>& args)
{
    // No options are declared, so any option is left to parseArguments to reject.
    const tools::Arguments parsed = tools::parseArguments(args, {});
    if (parsed.positional.size() != 1)
        throw tools::UsageError("needs one FILE, got " + std::to_string(parsed.positional.size()));
    const std::string& path = parsed.positional[0];
    MInstrument instrument;
    if (!instrument.loadFromFile(path))
        throw tools::Failure("cannot load instrument file " + path + ": " + whyInstrumentDidNotLoad(path, instrument));

    Object root;
    root.add("name", jsonString(instrument.name));
    root.add("maker", jsonString(instrument.maker));
    root.add("version", number(instrument.fileVersion));
    root.add("embedded", instrument.embedded ? "true" : "false");
    root.add("extraText", jsonString(instrument.extraText));
    root.add("imageSize", number(instrument.imageSize));
    // Only the length of the layout text is shown, not its content.
    root.add("layoutBytes", number(static_cast<int64_t>(instrument.layoutXml.size())));
    std::vector<std::string> strings;
    for (const std::string& s : instrument.stringList)
        strings.push_back(jsonString(s));
    root.add("strings", list(strings));
    root.add("settings", instrumentSettings(instrument.settings));
    root.add("currentGroup", number(instrument.getCurrentGroupIndex()));
    std::vector<std::string> active;
    // Maps each active group pointer back to its index by scanning all groups. A pointer not among
    // them adds nothing, and a pointer listed twice appears twice.
    for (const MGroup* g : instrument.activeGroups)
        for (int32_t i = 0; i < instrument.getGroupCount(); ++i)
            if (instrument.getGroup(i) == g)
                active.push_back(number(i));
    root.add("activeGroups", list(active));
    std::vector<std::string> groups;
    for (const auto& g : instrument.groups)
    {
        Object go;
        go.add("name", jsonString(g->name));
        go.add("settings", groupSettings(g->settings));
        std::vector<std::string> zones;
        for (const auto& z : g->zones)
        {
            Object zo;
            zo.add("sample", jsonString(z->getSamplePath()));
            zo.add("embedded", z->isEmbedded() ? "true" : "false");
            zo.add("settings", zoneSettings(z->settings));
            zo.add("frames", number(z->getFrameCount()));
            zo.add("channels", number(z->getChannels()));
            zo.add("sampleRate", number(z->getSoundFile()->getSampleRate()));
            zones.push_back(zo.str());
        }
        go.add("zones", list(zones));
        groups.push_back(go.str());
    }
    root.add("groups", list(groups));
    std::printf("%s\n", root.str().c_str());
    // A failed flush, such as a full disk or a closed pipe, becomes a Failure instead of a silent
    // status 0.
    if (std::fflush(stdout) != 0)
        throw tools::Failure("cannot write the listing");
    // Runs after the JSON is printed, so status 3 still comes with a complete listing.
    return reportIncompleteInstrument("vyxinfo", path, instrument) ? tools::kExitIncomplete : tools::kExitOk;
}

int main(int argc, char** argv)
{
    return tools::toolMain("vyxinfo", kHelp, argc, argv, info);
}
