#pragma once
// The VST2 interface for JUCE's hosting code, from Debian's fst-dev, with two
// structs given the original interface's sizes, which JUCE's code relies on
// and fst declares shorter:
// - VstSpeakerArrangement: fst's speakers[] is a flexible array; JUCE's host
//   sizes its copies as if it held 8 speakers and writes past a flexible one.
// - VstPinProperties: fst ends it at shortLabel[8]; the original has 48 more
//   reserved bytes, and JUCE's plug-in wrapper writes a ninth byte (the NUL of
//   a cut short label) into the host's struct.
// The layouts are otherwise fst's.
#ifndef FST_DONT_DEPRECATE_UNKNOWN
#define FST_DONT_DEPRECATE_UNKNOWN 1
#endif

#define VstSpeakerArrangement FstFlexibleSpeakerArrangement
#define VstPinProperties FstShortPinProperties
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement
#undef VstPinProperties

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

struct VstPinProperties : FstShortPinProperties
{
    char future[48];
};

static_assert(
    sizeof(VstSpeakerArrangement) == sizeof(FstFlexibleSpeakerArrangement) + 8 * sizeof(VstSpeakerProperties));
static_assert(sizeof(VstPinProperties) == 128);
