#include "high/high.h"

// Allowed by the link lines (high links low), refused all the same: the
// header is internal to low.
#include "low/low_detail.h"

int HighDetail() { return LowDetail() + High(); }
