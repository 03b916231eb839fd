#include "effects/MChorusLine.h"

#include <algorithm>

void MChorusLine::resize(int32_t n)
{
    // A prepare at the rate of before keeps the line and only silences it.
    if (buffer && std::max<int32_t>(n, 1) == length)
    {
        clear();
        return;
    }
    buffer.reset();
    length = std::max<int32_t>(n, 1);
    buffer = std::make_unique<float[]>(static_cast<size_t>(length));
    // The line is silent, so only the position within the new length matters.
    writePosition %= length;
}

void MChorusLine::clear()
{
    if (buffer)
        std::fill_n(buffer.get(), length, 0.0f);
}

void MChorusLine::release()
{
    buffer.reset();
    length = 0;
}
