#pragma once
// Small helpers of the tests that drive an instance through loads with an
// editor stand-in attached.
#include "CPlyx.h"
#include "InstrumentWriter.h"
#include "ProcessorTestSupport.h"

#include <memory>
#include <string>

namespace processor_tests
{

// As the host closes an instance: the editor goes first, then the processor;
// then whatever the instance posted to the message thread gets its turn.
inline void closeInstance(std::unique_ptr<CPlyx>& processor, CPlyxEditorHooks& editor)
{
    if (processor)
        processor->detachEditor(&editor);
    processor.reset();
    pumpMessages(20);
}

// A zone over the whole keyboard playing the named sample.
inline fixtures::FixtureZone wholeKeyboardZone(const std::string& sampleName)
{
    fixtures::FixtureZone zone;
    zone.sampleName = sampleName;
    zone.settings = fixtures::zoneSettings(0, 127, 60);
    return zone;
}

} // namespace processor_tests
