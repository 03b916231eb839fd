/*
 * Opens a zone's sample, decides whether it is held whole or streamed as a head, and prepares the
 * buffers and derived values that voices read. The constructor opens the sample with default
 * settings. finishLoading then clamps the stored block's points, fills the pre-loop copy, and
 * rebuilds either the streamed head (readWithLoop) or the loop seam of a zone held in memory. Each
 * allocation is first charged to the load context's budget, and a whole sample read the same way
 * is shared through the context under wholeKey. updateCoefficients turns times, levels and pan,
 * scaled by the group, into values stored with relaxed writes.
 */
#include "data/MZone.h"

#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "data/MGroup.h"
#include "data/MPanGains.h"
#include "data/MSettingsLimits.h"
#include "files/MEmbeddedSoundFile.h"
#include "files/MSampleConversion.h"
#include "files/MWaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MZone::MZone(MLoadContext& context, const std::string& path, std::shared_ptr<plat::File> file, int64_t blockPosition)
    : streaming(relaxedLoad(context.settings.streamFromDisk) != 0)
    , use16Bit(relaxedLoad(context.settings.use16BitSamples) != 0)
    , preloadFrames(relaxedLoad(context.settings.streamBufferFrames))
    , load(&context)
{
    // Zeroed before open, because open writes the end, the loop points, the envelope times and
    // possibly the root key into the block; zeroing afterwards would erase them.
    std::memset(&settings, 0, sizeof(settings));
    open(path, std::move(file), blockPosition);
}

MZone::~MZone() = default;

bool MZone::isEmbedded() const
{
    // The embedded reader is made only when open is given a container file, so its type tells
    // which kind of source the zone has.
    return dynamic_cast<const MEmbeddedSoundFile*>(soundFile.get()) != nullptr;
}

bool MZone::open(const std::string& path, std::shared_ptr<plat::File> file, int64_t position)
{
    samplePath = path;
    // The key names the source and the way it is read. An embedded block is identified by its
    // container object's address and the block position, a WAVE file by its path, and the fields
    // set below keep zones that read at another width, rate or channel count from sharing a
    // buffer.
    wholeKey = {};
    if (file)
    {
        wholeKey.container = reinterpret_cast<uintptr_t>(file.get());
        wholeKey.blockPosition = position;
        soundFile = std::make_unique<MEmbeddedSoundFile>();
    }
    else
    {
        wholeKey.path = path;
        soundFile = std::make_unique<MWaveFile>();
    }
    const bool opened = soundFile->open(path, std::move(file), position);
    if (opened)
    {
        channels = soundFile->getChannels();
        sampleRate = soundFile->getSampleRate();
        // A negative length from the reader counts as no frames.
        frameCount = std::max<int64_t>(0, soundFile->getLength());
        wholeKey.use16Bit = use16Bit;
        wholeKey.channels = channels;
        wholeKey.bytesPerSample = soundFile->getBytesPerSample();
        wholeKey.sampleRate = sampleRate;
        wholeKey.frames = frameCount;
        // end is inclusive, so a 1000-frame sample gets end 999; a sample of no frames gets -1,
        // which the unsigned clamp in finishLoading later pulls into range.
        settings.end = frameCount - 1;
        settings.loopMode = 0;
        settings.attack = 0.0f;
        settings.decay = 0.0f;
        settings.sustain = 0.0f;
        settings.release = 100.0f;
        // A loop stored in the file turns looping on. Without one, the loop spans the whole sample
        // but loopMode stays 0, so nothing loops.
        if (soundFile->hasLoop())
        {
            settings.loopMode = 2;
            settings.loopStart = soundFile->getLoopStart();
            settings.loopEnd = soundFile->getLoopEnd();
        }
        else
        {
            settings.loopStart = 0;
            settings.loopEnd = settings.end;
        }
        if (soundFile->hasSampleChunk())
            settings.rootKey = static_cast<int8_t>(soundFile->getUnityNote());
        // A sample no longer than a stream buffer is held whole: a head of the
        // buffer's length would hold more than the sample itself.
        if (streaming && frameCount <= preloadFrames)
        {
            // With preloadFrames 32768, for example, a 20000-frame sample is read whole rather
            // than as a head.
            streaming = false;
            heldWhole = true;
        }
        // A whole sample another zone holds already costs nothing more.
        const bool shared = !streaming && load->sharedSample(wholeKey) != nullptr;
        // The charge is nothing for a shared buffer, else a head or the whole sample at the
        // storage width (1000 stereo float frames cost 8000 bytes), plus the zone object itself.
        const uint64_t dataBytes = shared ? 0 : sampleBytes(streaming ? preloadFrames : frameCount);
        if (!load->reserve(dataBytes + sizeof(MZone)))
        {
            // Over the load's memory budget: the load fails, nothing is read.
            soundFile->close();
            mono = channels == 1;
            // open still returns true here, but loaded stays false, so finishLoading only takes
            // the settings over and builds no buffers.
            return opened;
        }
        if (streaming)
            loadHead();
        else
            loadAll();
        // Computed from the defaults set above and the group pointer as it is at this moment.
        updateCoefficients();
        loaded = true;
    }
    mono = soundFile->getChannels() == 1;
    return opened;
}

bool MZone::reopenSound()
{
    // The file is closed after each read, so every later read reopens it here. The channel check
    // keeps a changed file from being read into head, pre-loop and seam buffers sized by the
    // channel count found at open.
    soundFile->reopen();
    if (!soundFile->isOpen())
        return false;
    if (soundFile->getChannels() != channels)
    {
        soundFile->close();
        return false;
    }
    return true;
}

std::shared_ptr<const MSampleData> MZone::readWhole()
{
    // Sized for all frameCount frames; a short or cancelled read leaves the rest as the buffer was
    // made.
    auto whole = std::make_shared<MSampleData>(use16Bit, channels, frameCount);
    soundFile->seek(0);
    readFrames(whole->samples(), frameCount, 0);
    soundFile->close();
    // A read that was called off may hold only part of the sample.
    if (!load->isCancelled())
        load->shareSample(wholeKey, whole);
    return whole;
}

void MZone::finishLoading()
{
    // Taken over even when nothing is loaded, so the block holds finite values whatever happens
    // next.
    MSettingsLimits::takeOver(settings);
    if (!loaded)
        return;
    // Unsigned comparisons: a negative stored point counts as past the end. A sample
    // of no frames is clamped as if it had one (its data is silence).
    const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(frameCount, 1));
    auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
    MZoneSettings& s = settings;
    // Worked case for 1000 frames: end 5000 becomes 999; start -3 reads as a huge unsigned value,
    // becomes 999, then 998 to stay below end. The loop points are then pulled inside start..end
    // with loopStart below loopEnd.
    if (u(s.end) >= n)
        s.end = static_cast<int64_t>(n - 1);
    if (u(s.start) >= n)
        s.start = static_cast<int64_t>(n - 1);
    // Keeping end at least 1 means start = end - 1 is never negative.
    if (u(s.end) < 1)
        s.end = 1;
    if (u(s.start) >= u(s.end))
        s.start = s.end - 1;
    if (u(s.loopEnd) > u(s.end))
        s.loopEnd = s.end;
    if (u(s.loopStart) < u(s.start))
        s.loopStart = s.start;
    if (u(s.loopEnd) < 1)
        s.loopEnd = 1;
    if (u(s.loopStart) >= u(s.loopEnd))
        s.loopStart = s.loopEnd - 1;

    // The pre-loop copy comes before the head, which is crossfaded toward it.
    const bool hadPreLoop = !preLoop.empty();
    // Swapping with an empty vector frees the old capacity, not only the elements.
    std::vector<float>().swap(preLoop);
    if (s.crossfadeType > 0)
    {
        const int64_t L = getCrossfadeLength();
        const uint64_t bytes = static_cast<uint64_t>(L * channels) * sizeof(float);
        // The budget is charged only the first time a copy is made; a rerun reuses what was
        // already counted.
        if (!hadPreLoop && !load->reserve(bytes))
            return;
        preLoop.assign(static_cast<size_t>(L * channels), 0.0f);
        // Without L frames before the loop start, or if the file cannot be reopened, the copy
        // stays silence and the loop end fades toward zero.
        if (s.loopStart >= L && reopenSound())
        {
            soundFile->seek(s.loopStart - L);
            soundFile->readFloat(preLoop.data(), L);
            soundFile->close();
        }
    }
    // The head is read again because the start, the loop points and the crossfade may differ from
    // those used at open.
    if (streaming)
        loadHead();
    else
        buildLoopSeam();
}

void MZone::buildLoopSeam()
{
    // Made from the raw sample (which other zones may share), so this can run again.
    const bool hadSeam = loopSeam != nullptr;
    loopSeam.reset();
    const MZoneSettings& s = settings;
    // A loop that ends before the start is never read in order: it has no seam.
    if (streaming || !loops() || data == nullptr || !(s.start < s.loopEnd) || s.loopEnd > getHeldFrames())
        return;
    // A loop end past the held frames gets no seam either.
    const int64_t loopLength = s.loopEnd - s.loopStart;
    // The seam's crossfade is never longer than the loop itself.
    const int64_t crossfade = s.crossfadeType > 0 ? std::min<int64_t>(getCrossfadeLength(), loopLength) : 0;
    // As with the pre-loop copy, the budget is charged only when no seam existed before.
    if (!hadSeam && !load->reserve(sampleBytes(MLoopSeam::kLead + crossfade + MLoopSeam::kGuard)))
        return;
    // The seam is filled completely before it replaces loopSeam. When the reservation fails,
    // loopSeam stays empty and notes read the plain data.
    auto seam = std::make_unique<MLoopSeam>(use16Bit, channels, s.loopStart, s.loopEnd, crossfade);
    // applyLoopCrossfade ramps t from 0 across whatever frame count fill passes it.
    seam->fill(
        *data, [this](void* samples, int64_t index, int64_t count) { applyLoopCrossfade(samples, index, count); });
    loopSeam = std::move(seam);
}

uint64_t MZone::sampleBytes(int64_t frames) const
{
    const uint64_t width = use16Bit ? sizeof(int16_t) : sizeof(float);
    // Negative frames or channels count as zero; for example, 48000 mono int16 frames are 96000
    // bytes.
    return static_cast<uint64_t>(std::max<int64_t>(0, frames)) * static_cast<uint64_t>(std::max(0, channels)) * width;
}

void MZone::loadHead()
{
    if (!reopenSound())
        return;
    // A head starts at the zone's own start and carries its own crossfade: never shared.
    data.reset();
    // Read while the file is still open from reopenSound above; readWithLoop then reopens and
    // closes the file itself.
    readBeforeStart();
    // A head is always preloadFrames long, even for a start near the end; readWithLoop either
    // wraps or stops short.
    auto head = std::make_shared<MSampleData>(use16Bit, channels, preloadFrames);
    readWithLoop(settings.start, head->samples());
    data = std::move(head);
    soundFile->close();
}

void MZone::readBeforeStart()
{
    // The sample goes on before a start moved past a click or silence: a note
    // interpolates its first frames with that frame, streamed as from memory.
    // Raw, as memory reads it: a loop's crossfaded end never begins before the
    // start, and a loop that ends before the start has no seam in memory.
    beforeStart[0] = beforeStart[1] = 0.0f;
    const int64_t frame = settings.start - 1;
    // A start of 0, or a start past the sample, leaves the frame silent.
    if (frame < 0 || frame >= frameCount)
        return;
    // A one-frame buffer at the storage width, converted by readHeldFrame like any held frame; a
    // short read leaves silence.
    MSampleData one(use16Bit, channels, 1);
    soundFile->seek(frame);
    if (readFrames(one.samples(), 1, 0) == 1)
        readHeldFrame(one, 0, beforeStart[0], beforeStart[1]);
}

void MZone::loadAll()
{
    // A file closed after a failed reservation yields no data.
    if (!soundFile->isOpen())
        return;
    if (std::shared_ptr<const MSampleData> shared = load->sharedSample(wholeKey))
    {
        data = std::move(shared);
        soundFile->close();
        return;
    }
    // This zone lets go of its old buffer before reading the new one.
    data.reset();
    data = readWhole();
}

int64_t MZone::readFrames(void* buffer, int64_t count, int64_t frameOffset)
{
    if (count <= 0 || buffer == nullptr)
        return 0;
    // In slices: a sample of gigabytes must not hold up a load that was called off.
    const int64_t frameBytes = std::max<int64_t>(1, channels) * (use16Bit ? 2 : 4);
    // Frames per slice are kLoadSliceBytes divided by the frame size, at least one; a stereo float
    // frame is 8 bytes.
    const int64_t slice = std::max<int64_t>(1, engine_limits::kLoadSliceBytes / frameBytes);
    int64_t done = 0;
    // Cancellation is checked before each slice, so a cancelled load returns fewer frames than
    // count.
    while (done < count && !load->isCancelled())
    {
        const int64_t n = std::min(slice, count - done);
        // Offsets are in samples: the frame offset times the channel count.
        const int64_t at = (frameOffset + done) * channels;
        const int64_t got = use16Bit ? soundFile->readInt16(static_cast<int16_t*>(buffer) + at, n)
                                     : soundFile->readFloat(static_cast<float*>(buffer) + at, n);
        done += got;
        // A short read means the file ended or failed; the returned count tells the caller how far
        // it got.
        if (got < n)
            break;
    }
    return done;
}

int64_t MZone::readWithLoop(int64_t p, void* buffer)
{
    const int64_t P = std::max<int32_t>(0, preloadFrames);
    reopenSound();
    soundFile->seek(p);
    int64_t next;
    const int64_t loopStart = settings.loopStart;
    const int64_t loopEnd = settings.loopEnd;
    const int64_t loopLength = loopEnd - loopStart;
    // The crossfade goes by the frames' place in the loop's end, not by where a
    // buffer begins or ends: every pass of the loop, and a note held in memory,
    // then read the same frames.
    const bool crossfade = settings.crossfadeType > 0 && loops() && loopLength > 0;
    const int64_t crossfadeLength = std::min<int64_t>(getCrossfadeLength(), std::max<int64_t>(loopLength, 0));
    const int64_t crossfadeStart = loopEnd - crossfadeLength;
    // count frames read at buffer frame at from sample frame from.
    auto crossfadeRead = [&](int64_t at, int64_t from, int64_t count)
    {
        // Worked case: loop 1000..2000 with crossfade 300 gives crossfadeStart 1700. Reading 500
        // frames from 1500 at buffer frame 0 blends buffer frames 200..499 as ramp frames 0..299.
        const int64_t first = std::max(from, crossfadeStart);
        const int64_t last = std::min(from + count, loopEnd);
        if (crossfade && first < last)
            blendLoopCrossfade(buffer, at + (first - from), last - first, crossfadeLength, first - crossfadeStart);
    };
    // Wraps only when the head would run past the loop end. With the same loop and 1200 frames
    // from 1500: 500 frames reach the loop end, rest is 700, there are no full cycles, 700 frames
    // come from 1000 at buffer frame 500, and next is 1700.
    if (loops() && loopLength > 0 && p + P > loopEnd)
    {
        // A position already past the loop end wraps at once.
        const int64_t first = std::max<int64_t>(0, loopEnd - p);
        const int64_t rest = P - first;
        const int64_t cycles = rest / loopLength;
        const int64_t remainder = rest % loopLength;
        if (first > 0)
        {
            readFrames(buffer, first, 0);
            crossfadeRead(0, p, first);
        }
        int64_t k = first;
        for (int64_t c = 0; c < cycles; ++c)
        {
            // Each full pass of the loop seeks back to loopStart and is crossfaded at the same
            // loop places.
            soundFile->seek(loopStart);
            readFrames(buffer, loopLength, k);
            crossfadeRead(k, loopStart, loopLength);
            k += loopLength;
        }
        // next is where a following buffer continues: loopStart plus the remainder frames actually
        // read.
        soundFile->seek(loopStart);
        next = loopStart;
        if (remainder > 0)
        {
            next += readFrames(buffer, remainder, first + cycles * loopLength);
            crossfadeRead(first + cycles * loopLength, loopStart, remainder);
        }
    }
    else
    {
        // Without a wrap, next advances only by the frames actually read, so a head at the
        // sample's end gives a short advance.
        next = p + readFrames(buffer, P, 0);
        crossfadeRead(0, p, P);
    }
    soundFile->close();
    return next;
}

void MZone::applyLoopCrossfade(void* buffer, int64_t index, int64_t count)
{
    blendLoopCrossfade(buffer, index, count, count, 0);
}

void MZone::blendLoopCrossfade(void* buffer, int64_t index, int64_t count, int64_t rampFrames, int64_t rampOffset)
{
    const int64_t L = getCrossfadeLength();
    // Calls out of range do nothing: the ramp must fit within the pre-loop length, and the blended
    // frames must fit within the ramp.
    if (count <= 0 || index < 0 || rampFrames > L || rampOffset < 0 || rampOffset + count > rampFrames
        || buffer == nullptr)
        return;
    const int64_t C = channels;
    // A pre-loop copy shorter than L frames (never built) blends toward silence.
    const bool havePreLoop = static_cast<int64_t>(preLoop.size()) >= L * C;
    for (int64_t k = 0; k < count; ++k)
    {
        const int64_t i = rampOffset + k;
        // t runs from 0 at the ramp's first frame toward 1, reaching (rampFrames-1)/rampFrames at
        // its last.
        const float t = static_cast<float>(i) / static_cast<float>(rampFrames);
        for (int64_t c = 0; c < C; ++c)
        {
            // The ramp's last frame pairs with the last pre-loop frame, the one just before
            // loopStart, so the loop end approaches the sound the loop returns to. A ramp shorter
            // than L uses only the tail of the copy.
            const float q = havePreLoop ? preLoop[static_cast<size_t>((L - rampFrames + i) * C + c)] : 0.0f;
            const size_t at = static_cast<size_t>((index + k) * C + c);
            if (use16Bit)
            {
                int16_t& s = static_cast<int16_t*>(buffer)[at];
                // In 16-bit, the stored value is faded first, then the pre-loop float scaled by
                // 32768 is added, truncating at each step: t 0.5, s 1000, q 0.25 gives 500 + 8192
                // = 8692.
                s = truncateToInt16(static_cast<float>(s) * (1.0f - t));
                s = truncateToInt16(q * 32768.0f * t + static_cast<float>(s));
            }
            else
            {
                float& s = static_cast<float*>(buffer)[at];
                s = s * (1.0f - t) + q * t;
            }
        }
    }
}

int32_t MZone::getCrossfadeLength() const
{
    // Types 2 and 3 pick the longer lengths; 0, 1 and any other value give the short one.
    switch (settings.crossfadeType)
    {
    case 2:
        return engine_limits::kCrossfadeMedium;
    case 3:
        return engine_limits::kCrossfadeLong;
    default:
        return engine_limits::kCrossfadeShort;
    }
}

void MZone::readFrame(int64_t index, float& left, float& right) const
{
    // A streamed zone holds only its head, so an index past it reads the head's last frame: a
    // 4096-frame head read at 5000 gives frame 4095.
    const int64_t held = getHeldFrames();
    if (held == 0)
    {
        left = right = 0.0f;
        return;
    }
    readHeldFrame(*data, std::clamp<int64_t>(index, 0, held - 1), left, right);
}

void MZone::readNoteFrame(int64_t index, bool wrapped, float& left, float& right) const
{
    if (const MLoopSeam* seam = loopSeam.get())
    {
        index = seam->wrap(index, wrapped);
        // After mapping, indices from the seam's crossfade start onward come from the seam's own
        // frames, offset by its first frame; earlier ones fall through to the shared raw data.
        if (index >= seam->getCrossfadeStart())
        {
            readHeldFrame(seam->getFrames(), index - seam->firstFrame(), left, right);
            return;
        }
    }
    readFrame(index, left, right);
}

void MZone::readHeldFrame(const MSampleData& d, int64_t index, float& left, float& right) const
{
    // There is no range check here: callers pass an index inside d.
    const size_t i = static_cast<size_t>(index) * static_cast<size_t>(channels);
    if (use16Bit)
    {
        const int16_t* samples = d.int16Samples();
        // int16 values are scaled by 1/32768, the inverse of the factor used when blending.
        left = static_cast<float>(samples[i]) * 3.0517578125e-05f;
        // A mono sample gives the same value on both sides.
        right = channels > 1 ? static_cast<float>(samples[i + 1]) * 3.0517578125e-05f : left;
    }
    else
    {
        const float* samples = d.floatSamples();
        left = samples[i];
        right = channels > 1 ? samples[i + 1] : left;
    }
}

void MZone::updateCoefficients()
{
    const MGroupSettings* g = group != nullptr ? &group->settings : nullptr;
    float attack = settings.attack;
    float decay = settings.decay;
    float release = settings.release;
    float sustain;
    if (g != nullptr)
    {
        attack = relaxedLoad(g->attackScale) * attack;
        decay = relaxedLoad(g->decayScale) * decay;
        release = relaxedLoad(g->releaseScale) * release;
        // Each 0.1 of sustainScale above or below 1 moves sustain by 3 dB, capped at 0 dB: sustain
        // -6 with scale 0.8 gives -12 dB.
        sustain = std::min(0.0f, settings.sustain + (relaxedLoad(g->sustainScale) - 1.0f) * 30.0f);
    }
    else
        sustain = std::min(0.0f, settings.sustain);
    // A zero decay would give a decay coefficient of 0, so a sustain below 0 dB gets a 1 ms decay
    // instead.
    if (sustain < 0.0f && decay == 0.0f)
        decay = 1.0f;
    // Only one-shot (mode 1) keeps a zero or negative release; every other mode gets 1 ms.
    if (release <= 0.0f && settings.loopMode != 1)
        release = 1.0f;

    const double sr = relaxedLoad(load->sampleRate);
    auto coefficient = [sr](float ms, float otherwise)
    {
        // The negated test also catches NaN. A time that is not positive gives the fallback:
        // instant for attack, 0 for decay and release.
        if (!(ms > 0.0f))
            return otherwise;
        // A one-pole coefficient over the time in samples: 10 ms at 48000 Hz is 480 samples,
        // giving 1 - exp(-1/480), about 0.00208.
        return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(ms) * sr / 1000.0)));
    };
    relaxedStore(attackCoeff, coefficient(attack, 1.0f));
    relaxedStore(decayCoeff, coefficient(decay, 0.0f));
    relaxedStore(releaseCoeff, coefficient(release, 0.0f));
    // A sustain of -12 dB gives a gain of about 0.251.
    relaxedStore(sustainGain, static_cast<float>(std::pow(10.0, static_cast<double>(sustain) / 20.0)));

    float volume;
    if (g != nullptr)
    {
        const float groupVolume = relaxedLoad(g->volume);
        // A group volume at or below -30 dB mutes the zone; otherwise the group and zone dB add,
        // so -6 and 0 give about 0.501.
        volume = groupVolume <= -30.0f
            ? 0.0f
            : static_cast<float>(std::pow(10.0, static_cast<double>(groupVolume + settings.volume) / 20.0));
    }
    else
        volume = static_cast<float>(std::pow(10.0, static_cast<double>(settings.volume) / 20.0));
    relaxedStore(volumeGain, volume);

    const float x = settings.pan + (g != nullptr ? relaxedLoad(g->pan) : 0.0f);
    // The sum is clamped, so zone pan 0.8 with group pan 0.5 pans fully to 1.
    const MPanGains pan = MPanGains::at(std::clamp(x, -1.0f, 1.0f));
    relaxedStore(panLeftGain, pan.left);
    relaxedStore(panRightGain, pan.right);
}

size_t MZone::heldBytes() const
{
    // Each zone counts shared data in full, and vectors and strings count by capacity rather than
    // size.
    return sizeof(MZone) + (data ? data->bytes() : 0) + preLoop.capacity() * sizeof(float)
        + (loopSeam ? sizeof(MLoopSeam) + loopSeam->getFrames().bytes() : 0) + samplePath.capacity()
        + wholeKey.path.capacity();
}
