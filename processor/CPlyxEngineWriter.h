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

    // The field's value as the instrument gave it (its file, or a restored
    // state), kept by the loader once the engine stands; and that value written
    // back, for a host that returns the parameter to where it stood when the
    // load was asked for. Neither blocks nor allocates.
    virtual void keepLoadedValue() = 0;
    virtual void restoreLoadedValue() = 0;

protected:
    ~CPlyxEngineWriter() = default;
};
