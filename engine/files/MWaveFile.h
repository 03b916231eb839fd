/*
 * Declares a sound-file reader that works over a platform file from a given byte position. Format,
 * length, loop and unity-note values sit in plain fields that the inline getters return directly.
 * Both readInt16 and readFloat can go through the one templated readFrames helper, so either
 * output type shares a single frame-reading path.
 */
#pragma once
// A RIFF WAVE sample file (integer PCM, 8/16/24/32 bit, mono or stereo) with the
// loop and unity note of an optional "smpl" chunk.
#include "files/MSoundFile.h"

class MWaveFile : public MSoundFile
{
public:
    MWaveFile() = default;
    ~MWaveFile() override;

    bool open(const std::string& path, std::shared_ptr<plat::File> file, int64_t position) override;
    void reopen() override;
    void close() override;
    int64_t readInt16(int16_t* buffer, int64_t frames) override;
    int64_t readFloat(float* buffer, int64_t frames) override;
    void seek(int64_t frame) override;
    bool isOpen() const override { return openFlag; }
    int32_t getSampleRate() const override { return sampleRate; }
    int32_t getChannels() const override { return channels; }
    int64_t getLength() const override { return frameCount; }
    // The size is the frame count times the bytes per frame: for example, 1000 frames at 4 bytes
    // per frame give 4000 bytes.
    int64_t getByteSize() const override { return frameCount * bytesPerFrame; }
    int32_t getBytesPerSample() const override { return bytesPerSample; }
    std::string getPath() const override { return path; }
    bool hasSampleChunk() const override { return samplerChunk; }
    bool hasLoop() const override { return loopFlag; }
    int64_t getLoopStart() const override { return loopStart; }
    int64_t getLoopEnd() const override { return loopEnd; }
    uint8_t getUnityNote() const override { return unityNote; }

private:
    bool walkChunks();
    template<typename T> int64_t readFrames(T* buffer, int64_t frames);

    std::string path;
    std::unique_ptr<plat::File> file;
    int64_t dataPosition = 0;
    // Until a file sets them, the getters report 44100 Hz stereo.
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    bool openFlag = false;
    bool samplerChunk = false;
    bool loopFlag = false;
    // Zero until a file is opened, like frameCount, so getLength and getByteSize report 0
    // beforehand.
    int32_t bytesPerSample = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int64_t bytesPerFrame = 0;
    int64_t riffSize = 0;
    int64_t frameCount = 0;
    uint8_t unityNote = 0;
    int64_t currentFrame = 0;
};
