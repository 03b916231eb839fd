#pragma once
// See aeffect.h: the whole interface, with an 8-speaker VstSpeakerArrangement.
#include "aeffect.h"
