/*
 * Declares Low(), the function High() adds one to.
 */
#ifndef LOW_LOW_H_
#define LOW_LOW_H_

int Low();

#endif  // LOW_LOW_H_
