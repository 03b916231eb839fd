#pragma once
// An audio block stored inside an instrument file. The file is shared by the
// instrument and every zone that reads from it, and closes when the last goes.
#include "files/MEmbeddedAudioHeader.h"
#include "files/MSoundFile.h"

class MEmbeddedSoundFile : public MSoundFile
{
public:
    MEmbeddedSoundFile() = default;
    ~MEmbeddedSoundFile() override = default;

    bool open(const std::string& path, std::shared_ptr<plat::File> file, int64_t position) override;
    void reopen() override { }
    void close() override { }
    int64_t readInt16(int16_t* buffer, int64_t frames) override;
    int64_t readFloat(float* buffer, int64_t frames) override;
    void seek(int64_t frame) override;
    bool isOpen() const override { return openFlag; }
    int32_t getSampleRate() const override { return header.sampleRate; }
    int32_t getChannels() const override { return header.channels; }
    int64_t getLength() const override { return header.frameCount; }
    int64_t getByteSize() const override { return header.frameCount * header.channels * header.sampleType; }
    int32_t getBytesPerSample() const override { return header.sampleType; }

    const MEmbeddedAudioHeader& getHeader() const { return header; }

protected:
    bool readsInt16() const override { return header.sampleType == 2; }

private:
    int64_t frameBytes() const { return static_cast<int64_t>(header.channels) * header.sampleType; }

    std::shared_ptr<plat::File> file;
    int64_t blockPosition = 0;
    bool openFlag = false;
    MEmbeddedAudioHeader header {};
    int64_t currentFrame = 0;
};
