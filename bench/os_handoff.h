// What one hand-off between two threads costs when the thread that takes
// over sleeps in the operating system until it is woken: the port lock's
// hand-off, measured bare.
#pragma once

namespace quarn::bench {

// Median time, in microseconds, from one thread's wake-up call to the woken
// thread running, over `handOffs` hand-offs through a mutex and a condition
// variable (the primitive the port lock waits on).
double medianOsHandOffUs(int handOffs);

}  // namespace quarn::bench
