#pragma once
// The millisecond clock that stamps blocks, note-ons and voice starts.
// Tests replace it with a clock of their own.

namespace plat {

using ClockFunction = double (*)();

// Milliseconds since an arbitrary fixed point; monotonic.
double nowMs();

// Replaces the clock (null restores the system clock).
void setClockForTesting(ClockFunction clock);

} // namespace plat
