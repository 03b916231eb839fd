// Fuzzes the player panel's layout loader: any layout text an instrument file
// carries must build a panel (or be refused) without reading outside its
// input, allocating without bound or failing to draw.
#include "CPlayerGUI.h"
#include "MInstrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never shut down: at exit the framework's own statics may already be gone.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(framework);
    // Ends before the engine worker it keeps running (that one is made inside).
    static MInstrument instrument;

    instrument.layoutXml.assign(reinterpret_cast<const char*>(data), size);
    CPlayerGUI gui(&instrument, nullptr);
    gui.onLayoutError = [](const juce::String&, const juce::String&) {};
    if (!gui.loadLayout())
        return 0;
    for (auto* meter : gui.meters)
    {
        meter->setLinearLevel(0.5f);
        meter->decay();
    }
    // Draw a corner of the panel: every control there paints once.
    const auto area = gui.getLocalBounds().withSize(std::min(gui.getWidth(), 256), std::min(gui.getHeight(), 256));
    if (!area.isEmpty())
        gui.createComponentSnapshot(area, true, 1.0f);
    return 0;
}
