#pragma once
// Short MIDI messages handed from the audio thread to the message thread
// without a lock, an allocation or a post: the capacity is fixed up front, and
// a message that finds the queue full is dropped (it was only to be shown).
// One writer thread and one reader thread at a time.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

class CMidiMirrorQueue
{
public:
    static constexpr int capacity = 1024;

    // Writer. False when the message is longer than 3 bytes or the queue is full.
    bool push(const juce::uint8* data, int numBytes)
    {
        if (numBytes < 1 || numBytes > 3)
            return false;
        int start1, size1, start2, size2;
        fifo.prepareToWrite(1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
        {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        std::uint32_t packed = static_cast<std::uint32_t>(numBytes) << 24;
        for (int i = 0; i < numBytes; ++i)
            packed |= static_cast<std::uint32_t>(data[i]) << (8 * i);
        slots[static_cast<size_t>(size1 > 0 ? start1 : start2)] = packed;
        fifo.finishedWrite(1);
        return true;
    }

    // Reader: fn(message) for each queued message, oldest first.
    template<typename Fn> int drain(Fn&& fn)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead(fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            fn(unpack(slots[static_cast<size_t>(start1 + i)]));
        for (int i = 0; i < size2; ++i)
            fn(unpack(slots[static_cast<size_t>(start2 + i)]));
        fifo.finishedRead(size1 + size2);
        return size1 + size2;
    }

    int droppedCount() const { return dropped.load(std::memory_order_relaxed); }

private:
    static juce::MidiMessage unpack(std::uint32_t packed)
    {
        const int numBytes = static_cast<int>(packed >> 24);
        const juce::uint8 bytes[3] = { static_cast<juce::uint8>(packed), static_cast<juce::uint8>(packed >> 8),
            static_cast<juce::uint8>(packed >> 16) };
        return juce::MidiMessage(bytes, numBytes);
    }

    juce::AbstractFifo fifo { capacity };
    std::array<std::uint32_t, capacity> slots {};
    std::atomic<int> dropped { 0 };
};
