#include "low/low.h"

// Against the direction: low does not link high.
#include "high/high.h"

int Low() { return 1; }
