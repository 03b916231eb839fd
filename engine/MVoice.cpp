/*
 * stop clears the flag that isPlaying reports.
 */
#include "MVoice.h"

MVoice::~MVoice() = default;

void MVoice::stop()
{
    playing = false;
}

bool MVoice::isPlaying() const
{
    return playing;
}
