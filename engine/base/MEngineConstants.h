#pragma once
// The engine's tunables and format limits, in one place.
#include <cstdint>

namespace engine_limits
{

// String fields of instrument files: the text holds at most limit - 1 bytes.
constexpr int32_t kTextLimit = 1024;
constexpr int32_t kLayoutLimit = 50 * 1024 * 1024;

// Paths are opened as UTF-16 of at most this many units (plus the terminator).
constexpr int32_t kMaxPathUnits = 255;

// Answer buffer of the missing-sample question, NUL included.
constexpr int32_t kLocateAnswerBytes = 512;
// Unsuccessful missing-sample answers after which a load stops asking.
constexpr int32_t kMaxMissingQuestions = 3;

// Distinct samples a load lists as not loaded; further ones are only counted.
constexpr int32_t kMaxListedSamplesNotLoaded = 1000;
// Texts a load lists as cut to their field's limit; further ones are only counted.
constexpr int32_t kMaxListedTextsCut = 1000;

// Oldest format version the loader accepts.
constexpr int32_t kMinFileVersion = 200;

// Float sample data is held within this magnitude (+36 dB over full scale);
// beyond it a stored sample is damage, and gains would take it past float.
constexpr float kLargestSample = 64.0f;

// Scratch space each reading thread converts WAVE data in.
constexpr int32_t kWaveReadBufferBytes = 264600;
// Loads read sample data and images in slices of at most this many bytes and
// look for a cancelled load between them (a few milliseconds of disk each).
constexpr int64_t kLoadSliceBytes = 4 * 1024 * 1024;

// Voice pool and stream buffers, as a new instrument has them.
constexpr int32_t kDefaultPolyphony = 32;
constexpr int32_t kDefaultStreamBufferFrames = 44100;
// Pool values a file may ask for; anything outside falls back to the default,
// so a damaged block cannot make every zone and voice allocate gigabytes.
constexpr int32_t kMaxPolyphony = 256;
constexpr int32_t kMinStreamBufferFrames = 1024;
constexpr int32_t kMaxStreamBufferFrames = 441000;

// Memory one instrument load may take (sample data, pre-loop copies, voice
// pool and stream buffers, groups and their key maps). A file that would need
// more fails to load with a message instead of exhausting the host.
constexpr uint64_t kLoadMemoryBudget = uint64_t { 4 } << 30;

// Loop crossfade lengths in frames by crossfade type.
constexpr int32_t kCrossfadeShort = 4800;
constexpr int32_t kCrossfadeMedium = 9600;
constexpr int32_t kCrossfadeLong = 48000;
// A looping zone held in memory keeps its own copy of the frames around the
// loop's seam: this many frames before the crossfaded end, and this many of the
// loop's start after it, which a voice reads across the wrap.
constexpr int32_t kLoopSeamLeadFrames = 3;
constexpr int32_t kLoopSeamGuardFrames = 4;

// Capacity of the MIDI queues. Posting never grows them: an event past the
// capacity (more than this many in one block) is dropped, so no thread ever
// allocates while it holds the queue.
constexpr int32_t kMidiQueueReserve = 2048;
// Tries of the queue lock by the audio thread before it leaves the queue for
// the next block (the other holders only append a few events, never allocate).
constexpr int kMidiQueueLockTries = 64;

// Maximum outstanding wake-ups of the engine worker.
constexpr int32_t kEngineSemaphoreMax = 999;

// The render loop computes the values all voices share for at most this many
// samples at a time (a run also ends where a MIDI event falls due).
constexpr int32_t kRenderRunSamples = 256;
// A voice steps this many samples before it interpolates and mixes them together.
constexpr int32_t kVoiceChunkSamples = 128;
// A voice asks the memory ahead for the frames of its run and of its next
// chunk: at most this many cache lines (of kCacheLineBytes) at a time.
constexpr int32_t kVoicePrefetchLines = 256;
constexpr int32_t kCacheLineBytes = 64;

} // namespace engine_limits
