#pragma once
class RFader;

// Receives the changes of an RFader. The flag is false while the handle is
// being dragged and true for every other change.
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;
    virtual void faderValueChanged(RFader* fader, bool flag) = 0;
};
