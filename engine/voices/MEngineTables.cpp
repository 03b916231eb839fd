/*
 * Defines the storage behind the shared pitch-ratio and gain tables, fills both exactly once, and
 * converts dB to gain, using the power function outside the tabled range.
 */
#include "voices/MEngineTables.h"

#include <cmath>
#include <mutex>

namespace
{

float pitchRatioStorage[pitchRatioTableSize];
float gainStorage[gainTableSize];

void fillTables()
{
    for (int k = 0; k < pitchRatioTableSize; ++k)
        pitchRatioStorage[k] = std::pow(2.0f, static_cast<float>(k - 2400) / 1200.0f);
    for (int k = 0; k < gainTableSize; ++k)
        gainStorage[k] = std::pow(10.0f, static_cast<float>(k - 6000) / 2000.0f);
}

} // namespace

const float (&pitchRatioTable)[pitchRatioTableSize] = pitchRatioStorage;
const float (&gainTable)[gainTableSize] = gainStorage;

void buildEngineTables()
{
    static std::once_flag built;
    std::call_once(built, fillTables);
}

float semitonesToRatioOutside(float semitones)
{
    return std::pow(2.0f, semitones / 12.0f);
}

float dbToGain(float db)
{
    if (db >= -60.0f && db <= 0.0f)
    {
        // Truncates toward zero: -3.005 dB gives -300 and reads entry 5700, which is 10^(-0.15).
        // -60 reads entry 0, and 0 reads entry 6000.
        const int hundredths = static_cast<int>(db * 100.0f);
        return gainTable[6000 + hundredths];
    }
    return std::pow(10.0f, db / 20.0f);
}
