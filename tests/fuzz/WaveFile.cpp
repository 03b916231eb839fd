// Fuzzes the WAVE reader: open, seek and read in both widths.
#include "FuzzSupport.h"
#include "MWaveFile.h"

#include <algorithm>
#include <vector>

// Every input is written to a file and opened by path; a file the reader refuses ends the run
// there, so only accepted headers reach the reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::writeInput(data, size, "input.wav");
    MWaveFile wave;
    if (!wave.open(path, nullptr, 0))
        return 0;
    // Reads at most 100000 frames, so the buffers stay bounded whatever length the header
    // declares.
    const int64_t frames = std::min<int64_t>(wave.getLength(), 100000);
    // At least one channel, so a header declaring none still sizes the buffers by frame count.
    const int64_t channels = std::max(1, wave.getChannels());
    std::vector<float> f(static_cast<size_t>(frames * channels));
    std::vector<int16_t> s(static_cast<size_t>(frames * channels));
    wave.seek(0);
    wave.readFloat(f.data(), frames);
    wave.seek(frames / 2);
    // Starts at the middle and reads the rest: with 7 frames it seeks to 3 and reads 4, never past
    // the buffer.
    wave.readInt16(s.data(), frames - frames / 2);
    wave.close();
    wave.reopen();
    wave.seek(wave.getLoopStart());
    wave.readInt16(s.data(), std::min<int64_t>(frames, 16));
    return 0;
}
