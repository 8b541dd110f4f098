#ifndef LOW_LOW_DETAIL_H_
#define LOW_LOW_DETAIL_H_

// Internal to low (internal_manifest.txt.in).
int LowDetail();

#endif  // LOW_LOW_DETAIL_H_
