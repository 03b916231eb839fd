// Fuzzes the instrument reader: any input must load or be refused cleanly.
#include "FuzzSupport.h"
#include "MInstrument.h"

#include <cstring>

namespace
{
// Answers every missing-sample question with one of the folder's WAVE files, and
// cancels some loads, so those paths are fuzzed too.
struct FuzzDelegate : VYXDelegate
{
    int calls = 0;
    bool cancelling = false;
    bool reportLoadProgress(float, const std::string&, const std::string&) override
    {
        return !cancelling || ++calls < 3;
    }
    void groupsChanged() override { }
    void locateMissingFile(const std::string&, char answer[512]) override
    {
        const std::string p = fuzz_support::workFolder() + "/a.wav";
        std::memcpy(answer, p.data(), std::min<size_t>(p.size(), 511));
    }
    void engineChanged() override { }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::writeInput(data, size, "input.vyx");
    FuzzDelegate delegate;
    delegate.cancelling = size > 0 && (data[size - 1] & 1) != 0;
    auto& reused = fuzz_support::ReusedInstrument::get();
    MInstrument& instrument = reused.instrument();
    instrument.setDelegate(&delegate);
    instrument.setLoadMemoryBudget(fuzz_support::kLoadBudget);
    instrument.loadFromFile(path);
    for (const auto& g : instrument.groups)
        for (const auto& z : g->zones)
        {
            float l, r;
            z->readFrame(z->settings.end, l, r);
        }
    instrument.setDelegate(nullptr);
    reused.reset();
    return 0;
}
