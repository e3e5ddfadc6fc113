// The flood log's clocks as a test drives them: each stands where the test
// puts it, so that the floods, ages and durations that the plugin prints
// are the same on every run.  A test installs kDrivenFloodClocks in
// g_FloodClocks and puts kSystemFloodClocks back when it ends.
#ifndef QUELLGATE_TESTS_SUPPORT_DRIVEN_FLOOD_CLOCK_H_
#define QUELLGATE_TESTS_SUPPORT_DRIVEN_FLOOD_CLOCK_H_

#include <stdint.h>

#include "plugin/flood_clock.h"

inline uint64_t g_nDrivenNowMs = 0;
inline int64_t g_nDrivenWallSeconds = 0;

inline uint64_t DrivenMonotonicMs() { return g_nDrivenNowMs; }
inline int64_t DrivenWallSeconds() { return g_nDrivenWallSeconds; }

inline const FloodClocks kDrivenFloodClocks = {&DrivenMonotonicMs,
                                               &DrivenWallSeconds};

#endif  // QUELLGATE_TESTS_SUPPORT_DRIVEN_FLOOD_CLOCK_H_
