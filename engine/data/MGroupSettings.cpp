/*
 * Starts from an all-zero block, reserved bytes included, then sets unit envelope scales,
 * controller 1 and full 0..127 key and velocity ranges.
 */
#include "data/MGroupSettings.h"

#include <cstring>

MGroupSettings MGroupSettings::defaults()
{
    MGroupSettings s;
    std::memset(&s, 0, sizeof(s));
    s.switchController = 1;
    s.attackScale = 1.0f;
    s.decayScale = 1.0f;
    s.sustainScale = 1.0f;
    s.releaseScale = 1.0f;
    s.keyHigh = 127;
    s.velocityHigh = 127;
    return s;
}
