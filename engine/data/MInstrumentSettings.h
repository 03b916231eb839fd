/*
 * Pins the instrument block to 592 bytes with every field at a fixed offset, so the struct itself
 * serves as the stored image, and the asserts below stop the build if a field moves. Enumerated
 * fields keep their numeric codes in the trailing comments, and on/off fields are 32-bit. Each gap
 * is an explicit reserved array, so no field depends on compiler padding.
 */
#pragma once
// The instrument's 592-byte settings block: a raw little-endian image stored
// byte for byte in instrument files and in the host state.
#include <cstddef>
#include <cstdint>

// Plain data with no constructors: an image can be copied over it, and fields start undefined
// unless the owner zeroes the block, since resetValues sets only some of them.
struct MInstrumentSettings {
    // Storage settings come in pairs, the in-use value then the requested one 4 bytes later; a
    // requested value takes effect only at the next load.
    int32_t streamBufferFrames;          //   0 in use
    int32_t requestedStreamBufferFrames; //   4 taken over at the next load
    int32_t use16BitSamples;             //   8 bool32, in use
    int32_t requestedUse16BitSamples;    //  12 bool32
    int32_t streamFromDisk;              //  16 bool32, in use
    int32_t requestedStreamFromDisk;     //  20 bool32
    int32_t polyphony;                   //  24 in use
    int32_t requestedPolyphony;          //  28
    // Codes 0..2; resetValues picks 2.
    int32_t interpolation;               //  32 0 "Low", 1 "Mid", 2 "High"
    int32_t velocityCurve;               //  36 0 "Normal", 1 "Weak", 2 "Strong"
    int32_t voiceMode;                   //  40 0 poly, 1 mono, 2 legato
    float glideTime;                     //  44 ms
    float volume;                        //  48 dB
    float pan;                           //  52 -1..1
    int32_t lfoWaveform;                 //  56
    int32_t lfoTarget;                   //  60 0 none, 1 pitch, 2 expression, 3 pan
    int32_t lfoDepthSource;              //  64 0 none, 1 cc1, 2 key aftertouch, 3 velocity
    float lfoRate;                       //  68 Hz
    float lfoDepth;                      //  72 0..1
    float reverbSend;                    //  76 0..1, controller 91
    // Both velocity levels are whole dB held as int32, unlike the float volume, so the limits
    // clamp them as integers.
    int32_t velocityMinLevel;            //  80 dB
    int32_t velocityMaxLevel;            //  84 dB
    // Four unused bytes keep filterType at offset 92; dropping them would shift every later field
    // and break stored images.
    uint8_t reserved88[4];               //  88
    int32_t filterType;                  //  92 0 none, 1 low-pass, 2 high-pass
    float filterCutoff;                  //  96 0..1
    // One 32-bit word with alpha in the top byte when read as an integer.
    uint32_t colour;                     // 100 ARGB
    int32_t hardClip;                    // 104 bool32
    int32_t distortionOn;                // 108 bool32
    float distortionDrive;               // 112
    float distortionGain;                // 116
    float distortionMix;                 // 120
    // 0, or anything outside 1..127, turns the fixed velocity off.
    int32_t fixedVelocity;               // 124 1..127, else off
    int32_t convolutionOn;               // 128 bool32
    // The delay's right sync sits ahead of delayOn and its left sync after delayTime; the order is
    // the stored layout, not a grouping to tidy.
    int32_t delaySyncRight;              // 132 0 free, 1..13 division
    int32_t delayOn;                     // 136 bool32
    float delayTime;                     // 140 s
    int32_t delaySyncLeft;               // 144
    float delayFeedback;                 // 148
    float delayMix;                      // 152
    int32_t chorusOn;                    // 156 bool32
    float chorusFrequency;               // 160 Hz
    float chorusMod;                     // 164
    float chorusMix;                     // 168
    int32_t reverbOn;                    // 172 bool32
    float reverbSize;                    // 176
    float reverbDamping;                 // 180
    float reverbWidth;                   // 184
    float reverbMix;                     // 188
    // Pads the block from 192 to 592 bytes (192 + 400); new fields must come out of this space to
    // keep the size and every existing offset.
    uint8_t reserved[400];               // 192

    // The fields a reset of the instrument's settings sets, at a new
    // instrument's values (each a relaxed store: other threads read the block).
    void resetValues();
};

// No offset check for streamBufferFrames: as the first member of a standard-layout struct it is at
// 0.
static_assert(sizeof(MInstrumentSettings) == 592);
static_assert(offsetof(MInstrumentSettings, requestedStreamBufferFrames) == 4);
static_assert(offsetof(MInstrumentSettings, use16BitSamples) == 8);
static_assert(offsetof(MInstrumentSettings, requestedUse16BitSamples) == 12);
static_assert(offsetof(MInstrumentSettings, streamFromDisk) == 16);
static_assert(offsetof(MInstrumentSettings, requestedStreamFromDisk) == 20);
static_assert(offsetof(MInstrumentSettings, polyphony) == 24);
static_assert(offsetof(MInstrumentSettings, requestedPolyphony) == 28);
static_assert(offsetof(MInstrumentSettings, interpolation) == 32);
static_assert(offsetof(MInstrumentSettings, velocityCurve) == 36);
static_assert(offsetof(MInstrumentSettings, voiceMode) == 40);
static_assert(offsetof(MInstrumentSettings, glideTime) == 44);
static_assert(offsetof(MInstrumentSettings, volume) == 48);
static_assert(offsetof(MInstrumentSettings, pan) == 52);
static_assert(offsetof(MInstrumentSettings, lfoWaveform) == 56);
static_assert(offsetof(MInstrumentSettings, lfoTarget) == 60);
static_assert(offsetof(MInstrumentSettings, lfoDepthSource) == 64);
static_assert(offsetof(MInstrumentSettings, lfoRate) == 68);
static_assert(offsetof(MInstrumentSettings, lfoDepth) == 72);
static_assert(offsetof(MInstrumentSettings, reverbSend) == 76);
static_assert(offsetof(MInstrumentSettings, velocityMinLevel) == 80);
static_assert(offsetof(MInstrumentSettings, velocityMaxLevel) == 84);
static_assert(offsetof(MInstrumentSettings, reserved88) == 88);
static_assert(offsetof(MInstrumentSettings, filterType) == 92);
static_assert(offsetof(MInstrumentSettings, filterCutoff) == 96);
static_assert(offsetof(MInstrumentSettings, colour) == 100);
static_assert(offsetof(MInstrumentSettings, hardClip) == 104);
static_assert(offsetof(MInstrumentSettings, distortionOn) == 108);
static_assert(offsetof(MInstrumentSettings, distortionDrive) == 112);
static_assert(offsetof(MInstrumentSettings, distortionGain) == 116);
static_assert(offsetof(MInstrumentSettings, distortionMix) == 120);
static_assert(offsetof(MInstrumentSettings, fixedVelocity) == 124);
static_assert(offsetof(MInstrumentSettings, convolutionOn) == 128);
static_assert(offsetof(MInstrumentSettings, delaySyncRight) == 132);
static_assert(offsetof(MInstrumentSettings, delayOn) == 136);
static_assert(offsetof(MInstrumentSettings, delayTime) == 140);
static_assert(offsetof(MInstrumentSettings, delaySyncLeft) == 144);
static_assert(offsetof(MInstrumentSettings, delayFeedback) == 148);
static_assert(offsetof(MInstrumentSettings, delayMix) == 152);
static_assert(offsetof(MInstrumentSettings, chorusOn) == 156);
static_assert(offsetof(MInstrumentSettings, chorusFrequency) == 160);
static_assert(offsetof(MInstrumentSettings, chorusMod) == 164);
static_assert(offsetof(MInstrumentSettings, chorusMix) == 168);
static_assert(offsetof(MInstrumentSettings, reverbOn) == 172);
static_assert(offsetof(MInstrumentSettings, reverbSize) == 176);
static_assert(offsetof(MInstrumentSettings, reverbDamping) == 180);
static_assert(offsetof(MInstrumentSettings, reverbWidth) == 184);
static_assert(offsetof(MInstrumentSettings, reverbMix) == 188);
static_assert(offsetof(MInstrumentSettings, reserved) == 192);
