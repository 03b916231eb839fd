// plughost info: what a host sees of the plug-in, as one JSON object.
#include "Commands.h"
#include "HostedPlugin.h"
#include "JsonText.h"

#include <iostream>

namespace
{

// Inputs come before outputs, each in bus index order, with the name and channel count the plug-in
// reports at the time of the call.
juce::var busList(juce::AudioPluginInstance& instance)
{
    juce::Array<juce::var> buses;
    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < instance.getBusCount(isInput); ++i)
        {
            const auto* bus = instance.getBus(isInput, i);
            // The var takes the reference-counted object, so no delete is needed.
            auto* entry = new juce::DynamicObject();
            entry->setProperty("direction", isInput ? "input" : "output");
            entry->setProperty("name", bus->getName());
            entry->setProperty("channels", bus->getNumberOfChannels());
            buses.add(juce::var(entry));
        }
    }
    return buses;
}

juce::var parameterList(HostedPlugin& plugin)
{
    juce::Array<juce::var> list;
    // The index is the position among the plug-in's own parameters in host order, which need not
    // match JUCE's parameter index.
    int index = 0;
    for (const auto& entry : plugin.ownParameters())
    {
        auto* parameter = entry.parameter;
        auto* object = new juce::DynamicObject();
        object->setProperty("index", index++);
        object->setProperty("id", entry.id);
        object->setProperty("name", parameter->getName(1024));
        // "group" is the innermost group name, empty for a parameter in no group; groupPath holds
        // the whole chain, outermost first.
        object->setProperty("group", entry.groupPath.isEmpty() ? juce::String() : entry.groupPath.strings.getLast());
        juce::Array<juce::var> path;
        for (const auto& name : entry.groupPath)
            path.add(name);
        object->setProperty("groupPath", path);
        object->setProperty("label", parameter->getLabel());
        // min and max are the plug-in's plain values at normalised 0 and 1, so min can exceed max,
        // and either can be text.
        object->setProperty("min", plugin.plainValue(entry, 0.0f));
        object->setProperty("max", plugin.plainValue(entry, 1.0f));
        // The default goes through the same conversion, starting from the normalised default.
        object->setProperty("default", plugin.plainValue(entry, parameter->getDefaultValue()));
        object->setProperty("steps", parameter->getNumSteps());
        list.add(juce::var(object));
    }
    return list;
}

// Names in program index order; the array is empty for a plug-in with no programs.
juce::var programList(juce::AudioPluginInstance& instance)
{
    juce::Array<juce::var> programs;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add(instance.getProgramName(i));
    return programs;
}

} // namespace

int runInfo(const HostOptions& options)
{
    HostedPlugin plugin(options.plugin, 44100.0, 512);
    auto& instance = plugin.instance();

    // Properties print in the order they are set here, because jsonText walks them by index.
    auto* info = new juce::DynamicObject();
    info->setProperty("format", plugin.format() == HostedPlugin::Format::vst3 ? "VST3" : "VST2");
    info->setProperty("name", instance.getName());
    info->setProperty("vendor", plugin.description().manufacturerName);
    info->setProperty("version", plugin.description().version);
    info->setProperty("isInstrument", plugin.description().isInstrument);
    info->setProperty("acceptsMidi", instance.acceptsMidi());
    info->setProperty("inputs", instance.getTotalNumInputChannels());
    info->setProperty("outputs", instance.getTotalNumOutputChannels());
    info->setProperty("buses", busList(instance));
    info->setProperty("parameters", parameterList(plugin));
    info->setProperty("programs", programList(instance));

    // A HostError from the HostedPlugin constructor is not caught here and reaches the caller.
    std::cout << jsonText(juce::var(info)) << std::endl;
    return 0;
}
