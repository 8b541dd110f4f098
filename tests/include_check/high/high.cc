/*
 * Gives one more than Low(), which high/high.h brings in.
 */
#include "high/high.h"

int High() { return Low() + 1; }
