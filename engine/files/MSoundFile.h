#pragma once
// A sample file a zone reads its audio from: a WAVE file on disk or an audio
// block inside the instrument file. Frames come interleaved by channel.
#include "PlatformFile.h"

#include <cstdint>
#include <memory>
#include <string>

class MSoundFile
{
public:
    virtual ~MSoundFile() = default;

    // Opens the sample: a WAVE file by path, or the block at position in file.
    virtual bool open(const std::string& path, std::shared_ptr<plat::File> file, int64_t position) = 0;
    virtual void reopen() = 0;
    virtual void close() = 0;
    // Writes the whole sample at the file's position as an audio block of an
    // instrument file: its header, then the frames as int16 (sample type 2) or
    // float (4). False for another type, a sample that cannot be opened, or a
    // failed write. The read position is left at the end of the sample.
    virtual bool writeEmbedded(plat::OutputFile& file, int32_t sampleType);
    // Reads up to frames frames from the current position; returns the frames read.
    // Reads stop at the end of the sample's data.
    virtual int64_t readInt16(int16_t* buffer, int64_t frames) = 0;
    virtual int64_t readFloat(float* buffer, int64_t frames) = 0;
    virtual void seek(int64_t frame) = 0;
    virtual bool isOpen() const = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual int32_t getChannels() const = 0;
    virtual int64_t getLength() const = 0;
    virtual int64_t getByteSize() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual std::string getPath() const { return {}; }
    // The part of the path after its last separator ('\' or '/').
    virtual std::string getFileName();
    virtual bool hasSampleChunk() const { return false; }
    virtual bool hasLoop() const { return false; }
    virtual int64_t getLoopStart() const { return 0; }
    virtual int64_t getLoopEnd() const { return 0; }
    virtual uint8_t getUnityNote() const { return 0; }

protected:
    // False for a source that can only deliver float frames.
    virtual bool readsInt16() const { return true; }

    std::string fileName;
};
