#pragma once
// The millisecond clock that stamps blocks, note-ons and voice starts.
// Tests replace it with a clock of their own.

namespace plat {

using ClockFunction = double (*)();

// Milliseconds since an arbitrary fixed point; monotonic.
double nowMs();

// The system's own monotonic milliseconds, never replaced by tests: bounds on
// waits must run out even under a test's frozen clock.
double systemNowMs();

// Replaces the clock (null restores the system clock).
void setClockForTesting(ClockFunction clock);

} // namespace plat
