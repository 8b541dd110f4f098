#ifndef AGENDA_PLATFORM_POSIX_PROGRAM_HEAP_H_
#define AGENDA_PLATFORM_POSIX_PROGRAM_HEAP_H_

#include <cstdint>
#include <string_view>

namespace agenda {

// What the process's memory cgroups still allow, in bytes, on Linux; the
// program's heap takes it as one of its bounds. UINT64_MAX when no cgroup
// sets a limit, or none can be read.
//
// The process's cgroups come from /proc/self/cgroup: the cgroup v2 one
// ("0::PATH") and the cgroup v1 one of the memory controller
// ("N:...memory...:PATH"); each hierarchy's mount point and the root it
// mounts from /proc/self/mountinfo (type cgroup2, or cgroup with the memory
// option). A limit set on any ancestor binds as much as one on the process's
// own cgroup, so every level from the process's cgroup up to the mount point
// counts: its limit (memory.max, or v1's memory.limit_in_bytes; "max" is none)
// less what it uses (memory.current, or memory.usage_in_bytes), where the
// inactive file cache in it (memory.stat: inactive_file, or v1's
// total_inactive_file) counts as free, since the kernel reclaims it before
// it refuses memory. The least of all levels is the answer; a level whose
// files cannot be read sets no limit.
//
// root is put before every path read: empty for the system's own files, a
// directory laid out like / for a test. Nothing here allocates: this is
// asked exactly when memory may be short.
uint64_t CgroupMemoryAvailable(std::string_view root);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_POSIX_PROGRAM_HEAP_H_
