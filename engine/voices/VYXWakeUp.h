#pragma once
// Whoever fills the streaming voices' buffers, as a voice sees it: one call that
// wakes it for the requests the voice has just written. Called on the audio
// thread: it never blocks or allocates.
class VYXWakeUp
{
public:
    virtual void wakeUp() = 0;

protected:
    ~VYXWakeUp() = default;
};
