/*
 * Declares High() and passes low/low.h on to its includers.
 */
#ifndef HIGH_HIGH_H_
#define HIGH_HIGH_H_

#include "low/low.h"

int High();

#endif  // HIGH_HIGH_H_
