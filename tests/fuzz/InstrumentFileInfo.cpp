// Fuzzes the name and colour reader of the instrument list.
#include "FuzzSupport.h"
#include "MInstrument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::writeInput(data, size, "info.vyx");
    std::string text;
    MInstrument::readFileInfo(path, text, false);
    MInstrument::readFileInfo(path, text, true);
    return 0;
}
