#pragma once
// The part of a host parameter that writes its value into the engine. The
// processor calls it when the engine's groups are not being rebuilt (see
// CPlyx::parameterChanged), on whatever thread the value arrived.

class CPlyxEngineWriter
{
public:
    // Writes the parameter's present value into its engine field and asks the
    // engine to recompute what depends on it. Must neither block nor allocate.
    virtual void writeToEngine() = 0;

protected:
    ~CPlyxEngineWriter() = default;
};
