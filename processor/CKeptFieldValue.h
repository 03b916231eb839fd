#pragma once
// One engine field's value as the loaded instrument gave it, kept and written
// back as it is (see CPlyxEngineWriter).
#include "MRelaxed.h"

#include <atomic>

template <typename T>
class CKeptFieldValue
{
public:
    void keep(const T* field)
    {
        if (field != nullptr)
            value.store(relaxedLoad(*field));
    }

    // False when there is no field to write.
    bool restore(T* field) const
    {
        if (field == nullptr)
            return false;
        relaxedStore(*field, value.load());
        return true;
    }

private:
    std::atomic<T> value {};
};
