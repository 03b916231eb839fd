#pragma once
// The VST2 interface for JUCE's plug-in wrapper comes from Debian's fst-dev.
// fst marks the names it has not confirmed as deprecated; JUCE uses some of them.
#ifndef FST_DONT_DEPRECATE_UNKNOWN
#define FST_DONT_DEPRECATE_UNKNOWN 1
#endif
#include <pluginterfaces/fst/aeffectx.h>
