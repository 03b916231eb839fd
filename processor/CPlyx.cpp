#include "CPlyx.h"

#include "PlatformModule.h"

CPlyx::CPlyx()
    : juce::AudioProcessor(makeBusesProperties())
{
}

CPlyx::~CPlyx() = default;

juce::AudioProcessor::BusesProperties CPlyx::makeBusesProperties()
{
    BusesProperties buses;
    for (int n = 1; n <= numOutputBuses; ++n)
        buses = buses.withOutput("Output " + juce::String(n), juce::AudioChannelSet::stereo(), true);
    return buses;
}

const juce::String CPlyx::getName() const
{
    return pluginName;
}

void CPlyx::prepareToPlay(double, int) { }

void CPlyx::releaseResources() { }

void CPlyx::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    buffer.clear();
    midiMessages.clear();
}

double CPlyx::getTailLengthSeconds() const
{
    return 0.0;
}

bool CPlyx::acceptsMidi() const
{
    return true;
}

bool CPlyx::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* CPlyx::createEditor()
{
    return nullptr;
}

// No editor until the player interface exists.
bool CPlyx::hasEditor() const
{
    return false;
}

// Hosts expect at least one program.
int CPlyx::getNumPrograms()
{
    return 1;
}

int CPlyx::getCurrentProgram()
{
    return 0;
}

void CPlyx::setCurrentProgram(int) { }

const juce::String CPlyx::getProgramName(int)
{
    return {};
}

void CPlyx::changeProgramName(int, const juce::String&) { }

void CPlyx::getStateInformation(juce::MemoryBlock&) { }

void CPlyx::setStateInformation(const void*, int) { }

// The first output bus is stereo; every other one is stereo or switched off.
// Never wider: JUCE's VST2 wrapper takes its channel count from what is accepted
// here, and no inputs at all.
bool CPlyx::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    for (const auto& input : layouts.inputBuses)
        if (!input.isDisabled())
            return false;

    if (layouts.outputBuses.isEmpty() || layouts.outputBuses.getReference(0) != juce::AudioChannelSet::stereo())
        return false;

    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& bus = layouts.outputBuses.getReference(i);
        if (!bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

// The wrapper's creation hook. Instruments may stream many sample files at once.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    plat::raiseOpenFileLimit(2048);
    return new CPlyx();
}
