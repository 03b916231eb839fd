#pragma once
// An object the engine worker thread serves after each wake-up.

class VYXThreadClient
{
public:
    virtual void threadCallback() = 0;

protected:
    ~VYXThreadClient() = default;
};
