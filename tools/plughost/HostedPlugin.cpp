/*
 * Loads one plug-in file through JUCE, as VST3 when the extension is .vst3 and as VST2 otherwise,
 * and keeps a list of the plug-in's own parameters, each under a host ID. Parameter text, plain
 * values and state bytes go through JUCE's calls for VST3; for VST2 part of this goes straight
 * through the effect's dispatcher. Every method branches on the format chosen in the constructor.
 * The parameter list holds raw pointers into the instance, so it is only usable while plugin
 * lives.
 */
#include "HostedPlugin.h"

#include "HostError.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace Vst2

namespace
{

// JUCE's VST3 wrapper gives every plug-in a program-change parameter of this ID
// (when it has more than one program) besides the plug-in's own.
constexpr juce::uint32 juceVst3ProgramParameterId = 0x70727374; // 'prst'

// Reaches the raw AEffect behind a JUCE VST2 instance through an extensions visitor; only a VST
// client visit sets the pointer, so any other instance ends in the throw.
Vst2::AEffect& vst2Effect(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVSTClient(const VSTClient& client) override
        {
            effect = reinterpret_cast<Vst2::AEffect*>(client.getAEffectPtr());
        }
        Vst2::AEffect* effect = nullptr;
    } visitor;
    instance.getExtensions(visitor);
    if (visitor.effect == nullptr)
        throw HostError("the VST2 plug-in has no effect structure");
    return *visitor.effect;
}

// A number as the whole of a text (surrounding blanks allowed), or nothing.
std::optional<double> numberIn(const juce::String& text)
{
    // strtod must consume the whole trimmed text: " -3.5 " gives -3.5, while "3 dB", "inf" or
    // "nan" give nothing.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return {};
    return value;
}

} // namespace

HostedPlugin::HostedPlugin(const juce::String& path, double sampleRate, int blockSize)
{
    // A relative path resolves against the working folder, as the other command-line files do.
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    if (!file.exists())
        throw HostError("no such plug-in: " + path.toStdString());
#if JUCE_WINDOWS
    // JUCE's VST3 hosting on Windows loads the module file, not the bundle folder.
    if (file.isDirectory() && file.hasFileExtension(".vst3"))
        file = file.getChildFile("Contents").getChildFile("x86_64-win").getChildFile(file.getFileName());
#endif

    // Anything without the .vst3 extension, whatever its own extension, is tried as VST2.
    if (file.getFileExtension().equalsIgnoreCase(".vst3"))
    {
        pluginFormat = Format::vst3;
        audioPluginFormat = std::make_unique<juce::VST3PluginFormat>();
    }
    else
    {
        pluginFormat = Format::vst2;
        audioPluginFormat = std::make_unique<juce::VSTPluginFormat>();
    }

    juce::OwnedArray<juce::PluginDescription> found;
    audioPluginFormat->findAllTypesForFile(found, file.getFullPathName());
    if (found.isEmpty())
        throw HostError("not a loadable " + std::string(pluginFormat == Format::vst3 ? "VST3" : "VST2")
            + " plug-in: " + path.toStdString());
    // When a file holds several plug-in types, only the first description is used.
    pluginDescription = *found.getFirst();

    juce::String error;
    plugin = audioPluginFormat->createInstanceFromDescription(pluginDescription, sampleRate, blockSize, error);
    if (plugin == nullptr)
        throw HostError("cannot create the plug-in from " + path.toStdString()
            + (error.isEmpty() ? std::string() : ": " + error.toStdString()));

    collectOwnParameters();
}

HostedPlugin::~HostedPlugin()
{
    // Releases the instance in the destructor body, before any member is destroyed.
    plugin.reset();
}

void HostedPlugin::collectOwnParameters()
{
    // The bypass parameter is left out, so it gets no ID.
    const auto* bypass = plugin->getBypassParameter();
    const auto& tree = plugin->getParameterTree();

    for (auto* parameter : plugin->getParameters())
    {
        if (parameter == bypass)
            continue;

        Parameter entry;
        entry.parameter = parameter;
        if (pluginFormat == Format::vst3)
        {
            // A VST3 ID comes from the hosted parameter's ID when JUCE provides one, and otherwise
            // from its index as text.
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                entry.id = hosted->getParameterID();
            else
                entry.id = juce::String(parameter->getParameterIndex());

            // The VST3 wrapper's own parameters: program change, and one hidden
            // parameter per MIDI controller and channel.
            if (entry.id == juce::String(juceVst3ProgramParameterId) && parameter->getName(1024) == "Program")
                continue;
            // A parameter is dropped only when it both has this name and is not automatable, so a
            // plug-in's own parameter with a similar name is kept.
            if (parameter->getName(1024).startsWith("MIDI CC ") && !parameter->isAutomatable())
                continue;
        }
        else
        {
            // VST2 IDs are plain indices as text: the parameter at index 2 gets the ID "2".
            entry.id = juce::String(parameter->getParameterIndex());
        }

        // Groups without a name are skipped; groupPath lists the named groups in the order JUCE
        // returns them.
        for (const auto* group : tree.getGroupsForParameter(parameter))
            if (group->getName().isNotEmpty())
                entry.groupPath.add(group->getName());

        parameters.push_back(std::move(entry));
    }
}

// Linear search by exact, case-sensitive ID; returns nullptr when nothing matches.
const HostedPlugin::Parameter* HostedPlugin::findParameter(const juce::String& id) const
{
    for (const auto& entry : parameters)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

juce::String HostedPlugin::displayTextFor(const Parameter& parameter, float normalised)
{
    if (pluginFormat == Format::vst3)
        return parameter.parameter->getText(normalised, 1024);

    // VST2 shows only the current value as text: show this one, then put the
    // old value back.
    auto& effect = vst2Effect(*plugin);
    const int index = parameter.parameter->getParameterIndex();
    // Reads the value, sets the one to show, queries its display and sets the value back, so the
    // plug-in ends holding the value it had before.
    const float previous = effect.getParameter(&effect, index);
    effect.setParameter(&effect, index, normalised);
    char text[256] = {};
    effect.dispatcher(&effect, Vst2::effGetParamDisplay, index, 0, text, 0.0f);
    effect.setParameter(&effect, index, previous);
    // Forces a terminator in case the plug-in fills all 256 bytes.
    text[sizeof(text) - 1] = 0;
    return juce::String::fromUTF8(text);
}

juce::var HostedPlugin::plainValue(const Parameter& parameter, float normalised)
{
    const auto text = displayTextFor(parameter, normalised);
    // Tries a number first, so a display of "0.50" gives 0.5. A two-step or boolean parameter
    // shown as "On" then gives 1.0 from its normalised value; any other text, such as a mode name,
    // is returned as it is.
    if (const auto number = numberIn(text))
        return *number;
    if (parameter.parameter->getNumSteps() == 2 || parameter.parameter->isBoolean())
        return normalised >= 0.5f ? 1.0 : 0.0;
    return text;
}

void HostedPlugin::setPlainValue(const Parameter& parameter, const juce::String& text)
{
    if (pluginFormat == Format::vst3)
    {
        // JUCE turns the text into a normalised value, which is then set with the host notified.
        const float normalised = parameter.parameter->getValueForText(text);
        parameter.parameter->setValueNotifyingHost(normalised);
        return;
    }
    auto& effect = vst2Effect(*plugin);
    auto utf8 = text.toStdString();
    // A zero return means the plug-in did not accept the text for this parameter.
    if (effect.dispatcher(
            &effect, Vst2::effString2Parameter, parameter.parameter->getParameterIndex(), 0, utf8.data(), 0.0f)
        == 0)
        throw HostError("the plug-in does not take a value as text for parameter " + parameter.id.toStdString());
}

juce::MemoryBlock HostedPlugin::getState()
{
    if (pluginFormat == Format::vst3)
    {
        // JUCE's VST3 host keeps the component state, base64-encoded, in its own XML.
        juce::MemoryBlock hostState;
        plugin->getStateInformation(hostState);
        juce::MemoryBlock componentState;
        // Parses the host XML, takes its IComponent child and decodes its base64 text; if any of
        // these steps fails, the throw below is reached.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize()))
            if (auto* component = xml->getChildByName("IComponent"))
                if (componentState.fromBase64Encoding(component->getAllSubText()))
                    return componentState;
        throw HostError("the VST3 plug-in gave no component state");
    }

    auto& effect = vst2Effect(*plugin);
    // Without program chunks, the state is whatever JUCE's getStateInformation produces for the
    // instance.
    if ((effect.flags & Vst2::effFlagsProgramChunks) == 0)
    {
        juce::MemoryBlock bank;
        plugin->getStateInformation(bank);
        return bank;
    }
    void* data = nullptr;
    // The return value is the chunk's length and data points into the plug-in's memory; the
    // MemoryBlock below copies the bytes, and a size of 0 gives an empty block.
    const auto size = effect.dispatcher(&effect, Vst2::effGetChunk, 0, 0, &data, 0.0f);
    if (size < 0 || (size > 0 && data == nullptr))
        throw HostError("the VST2 plug-in gave no state chunk");
    return juce::MemoryBlock(data, (size_t)size);
}

void HostedPlugin::setState(const juce::MemoryBlock& state)
{
    if (pluginFormat == Format::vst3)
    {
        // Builds the XML shape that getState reads back, with only an IComponent child, so bytes
        // saved by getState can be restored here.
        juce::XmlElement hostState("VST3PluginState");
        hostState.createNewChildElement("IComponent")->addTextElement(state.toBase64Encoding());
        juce::MemoryBlock binary;
        juce::AudioProcessor::copyXmlToBinary(hostState, binary);
        plugin->setStateInformation(binary.getData(), (int)binary.getSize());
        return;
    }

    auto& effect = vst2Effect(*plugin);
    if ((effect.flags & Vst2::effFlagsProgramChunks) == 0)
    {
        plugin->setStateInformation(state.getData(), (int)state.getSize());
        return;
    }
    juce::MemoryBlock copy(state); // the interface takes a non-const pointer
    // The chunk size goes in the value argument and the bytes in ptr.
    effect.dispatcher(&effect, Vst2::effSetChunk, 0, (Vst2::VstIntPtr)copy.getSize(), copy.getData(), 0.0f);
}
