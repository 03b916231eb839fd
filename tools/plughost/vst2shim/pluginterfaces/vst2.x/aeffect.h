#pragma once
// The VST2 interface for JUCE's hosting code, from Debian's fst-dev, with one
// change: fst declares VstSpeakerArrangement::speakers as a flexible array, but
// JUCE's host code sizes its copies of the struct as if it held 8 speakers
// (the original interface's layout) and writes past a flexible one. Here the
// struct is declared with 8 speakers; its layout is otherwise fst's.
#ifndef FST_DONT_DEPRECATE_UNKNOWN
#define FST_DONT_DEPRECATE_UNKNOWN 1
#endif

#define VstSpeakerArrangement FstFlexibleSpeakerArrangement
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert(sizeof(VstSpeakerArrangement) == sizeof(FstFlexibleSpeakerArrangement) + 8 * sizeof(VstSpeakerProperties));
