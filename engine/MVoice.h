#pragma once
// A voice of the instrument's pool. This is the part the instrument model needs
// (stopping voices when zones go, rebuilding the pool); playback extends it.

class MVoice
{
public:
    MVoice() = default;
    virtual ~MVoice();
    MVoice(const MVoice&) = delete;
    MVoice& operator=(const MVoice&) = delete;

    // Silences the voice at once.
    virtual void stop();
    virtual bool isPlaying() const;

protected:
    bool playing = false;
};
