// The program's heap on Linux: under an address-space limit, and the limits
// of memory cgroups (v1 and v2) read from files laid out as the kernel shows
// them.

#include "platform/posix_program_heap.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/program_heap.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define AGENDA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines a macro under AddressSanitizer, while Clang answers through __has_feature. That
// question has an #if of its own, since a preprocessor without __has_feature could not parse the
// call.
#define AGENDA_ASAN 1
#endif
#endif

#ifndef AGENDA_ASAN
// The sanitizers reserve far more address space than any limit leaves.
TEST(ProgramHeapTest, HonoursTheAddressSpaceLimit) {
  // Forked because the lowered limit would otherwise stay on the test process and on every test
  // after it. The lambda's result comes back from Wait: 0 is a pass, 10 a limit that could not be
  // set, 11 an answer out of range.
  testing::ForkedChild child([](testing::ForkedChild&) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // The first number in statm is the whole virtual size in pages, the same quantity that
    // RLIMIT_AS bounds.
    const unsigned long used = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    // Only the soft limit moves; the hard one goes back as getrlimit gave it. With 100 MiB mapped,
    // the new limit is 164 MiB.
    limit.rlim_cur = used + (64ul << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    ProgramHeap heap;
    uint32_t available = heap.MaxAvail();
    // Only an upper bound can be checked: address space mapped since statm was read, or another of
    // the heap's bounds, may bring the answer below 64 MiB.
    return available > 0 && available <= (64u << 20) ? 0 : 11;
  });
  EXPECT_EQ(child.Wait(), 0);
}
#endif

constexpr uint64_t kNoLimit = UINT64_MAX;
constexpr uint64_t kMiB = 1 << 20;

// Mount lines as /proc/self/mountinfo shows them.
const std::string kRootMount = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
// The fourth field is the root the mount shows, the fifth the mount point. Optional fields such as
// shared:9 vary in number, so the file system type is found only after the lone hyphen.
const std::string kV2Mount =
    "35 24 0:30 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// A hybrid layout: the memory controller has its own v1 hierarchy, and a v2 one is mounted beside
// it at unified. The cpu line is also of type cgroup, so only the memory option in the last field
// tells the right mount.
const std::string kV1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:14 - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// This is 2^63 - 4096, an ordinary number to the reader and not kNoLimit: V1UnlimitedEverywhere
// expects it back unchanged, with a use of 0.
const std::string kV1Unlimited = "9223372036854771712\n";  // what v1 shows for "-1"

// One machine as the code under test would see it. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct CgroupCase {
  const char* name;
  std::string cgroup;                                      // /proc/self/cgroup
  std::string mountinfo;                                   // /proc/self/mountinfo
  // Paths have no leading slash, since they are placed under the temporary directory. A level left
  // out here has no files and so sets no limit.
  std::vector<std::pair<std::string, std::string>> files;  // below the root: contents
  uint64_t expected;
};

class CgroupMemory : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupMemory, IsTheLeastThatAnyLevelOfEitherVersionAllows) {
  const CgroupCase& c = GetParam();
  testing::TempDir dir;
  // Copied because the parameter is const; the two /proc files then go through the same loop as
  // the rest.
  std::vector<std::pair<std::string, std::string>> files = c.files;
  files.emplace_back("proc/self/cgroup", c.cgroup);
  files.emplace_back("proc/self/mountinfo", c.mountinfo);
  for (const auto& [name, contents] : files) {
    const std::filesystem::path path = dir.File(name);
    std::filesystem::create_directories(path.parent_path());
    testing::WriteWholeFile(path.string(), contents);
  }
  EXPECT_EQ(CgroupMemoryAvailable(dir.path()), c.expected);
}

// 5000 mounts before the cgroup's: mountinfo far longer than one read.
std::string ManyMounts() {
  std::string lines;
  for (int i = 0; i < 5000; ++i) {
    // Each line has 41 to 48 bytes, so the whole is above 200,000 bytes. The type is tmpfs
    // throughout, so no line can be taken for the cgroup mount that follows them.
    lines += std::to_string(100 + i) + " 22 0:" + std::to_string(i) + " / /mnt/m" +
             std::to_string(i) + " rw - tmpfs tmpfs rw\n";
  }
  return lines;
}

// Mount point plus cgroup path, with a closing slash so that a control file's name can be appended
// directly.
const std::string kV2Leaf = "sys/fs/cgroup/user.slice/cron.service/";
// In V2LimitOfAnAncestorBinds the leaf says "max" and this level allows 50 MiB less 20 MiB in use,
// so the answer is 30 MiB.
const std::string kV2Parent = "sys/fs/cgroup/user.slice/";
// The path under the mount point is the cgroup's path less the root the mount shows. With root /
// that leaves jobs/purge; in the container case the root equals the whole path, so the files lie
// at the mount point itself.
const std::string kV1Leaf = "sys/fs/cgroup/memory/jobs/purge/";

// V2InactiveFileCacheCountsAsFree: limit 100 MiB, use 100 MiB, of which 30 MiB is inactive cache,
// gives 100 - (100 - 30) = 30 MiB. The v1 counterpart gives 100 - (90 - 10) = 20 MiB; taking
// inactive_file in place of total_inactive_file would give 11. The overlong mount line is itself
// of type cgroup2, so a reader that cut it short and used it would miss the real mount after it. A
// use above the limit must give 0, not wrap round to a huge unsigned number.
INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupMemory,
    ::testing::Values(
        CgroupCase{
            "V2LimitLessUse",
            "0::/user.slice/cron.service\n",
            kRootMount + kV2Mount,
            {{kV2Leaf + "memory.max", "104857600\n"}, {kV2Leaf + "memory.current", "41943040\n"}},
            60 * kMiB},
        CgroupCase{"V2InactiveFileCacheCountsAsFree",
                   "0::/user.slice/cron.service\n",
                   kRootMount + kV2Mount,
                   {{kV2Leaf + "memory.max", "104857600\n"},
                    {kV2Leaf + "memory.current", "104857600\n"},
                    {kV2Leaf + "memory.stat",
                     "anon 62914560\nfile 41943040\nactive_file 10485760\n"
                     "inactive_file 31457280\n"}},
                   30 * kMiB},
        CgroupCase{"V2LimitOfAnAncestorBinds",
                   "0::/user.slice/cron.service\n",
                   kRootMount + kV2Mount,
                   {{kV2Leaf + "memory.max", "max\n"},
                    {kV2Leaf + "memory.current", "1048576\n"},
                    {kV2Parent + "memory.max", "52428800\n"},
                    {kV2Parent + "memory.current", "20971520\n"}},
                   30 * kMiB},
        CgroupCase{"V2NoLimitAnywhere",
                   "0::/user.slice/cron.service\n",
                   kRootMount + kV2Mount,
                   {{kV2Leaf + "memory.max", "max\n"}, {kV2Parent + "memory.max", "max\n"}},
                   kNoLimit},
        CgroupCase{
            "V2UseAboveTheLimit",
            "0::/user.slice/cron.service\n",
            kRootMount + kV2Mount,
            {{kV2Leaf + "memory.max", "1048576\n"}, {kV2Leaf + "memory.current", "2097152\n"}},
            0},
        CgroupCase{"V2NamespaceRootIsTheMountPoint",
                   "0::/\n",
                   kRootMount + kV2Mount,
                   {{"sys/fs/cgroup/memory.max", "33554432\n"},
                    {"sys/fs/cgroup/memory.current", "1048576\n"}},
                   31 * kMiB},
        CgroupCase{"V1LimitLessUseAndInactiveCache",
                   "12:pids:/jobs/purge\n4:memory:/jobs/purge\n1:name=systemd:/\n0::/\n",
                   kRootMount + kV1Mounts,
                   {{kV1Leaf + "memory.limit_in_bytes", "104857600\n"},
                    {kV1Leaf + "memory.usage_in_bytes", "94371840\n"},
                    {kV1Leaf + "memory.max_usage_in_bytes", "104857600\n"},
                    {kV1Leaf + "memory.stat",
                     "cache 20971520\ninactive_file 1048576\nhierarchical_memory_limit "
                     "104857600\ntotal_inactive_file 10485760\n"}},
                   20 * kMiB},
        CgroupCase{"V1LimitOfAnAncestorBinds",
                   "4:memory:/jobs/purge\n",
                   kRootMount + kV1Mounts,
                   {{kV1Leaf + "memory.limit_in_bytes", kV1Unlimited},
                    {kV1Leaf + "memory.usage_in_bytes", "1048576\n"},
                    {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "16777216\n"},
                    {"sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "8388608\n"},
                    {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1Unlimited},
                    {"sys/fs/cgroup/memory/memory.usage_in_bytes", "4294967296\n"}},
                   8 * kMiB},
        CgroupCase{
            "V1MemoryAmongOtherControllers",
            "7:cpuset,memory,blkio:/jobs/purge\n",
            kRootMount +
                "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,cpuset,memory,blkio\n",
            {{kV1Leaf + "memory.limit_in_bytes", "10485760\n"},
             {kV1Leaf + "memory.usage_in_bytes", "0\n"}},
            10 * kMiB},
        CgroupCase{"V1ContainerMountsItsOwnCgroupAsRoot",
                   "4:memory:/docker/0123abcd\n",
                   kRootMount +
                       "40 36 0:36 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid - cgroup "
                       "cgroup rw,memory\n",
                   {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"},
                    {"sys/fs/cgroup/memory/memory.usage_in_bytes", "134217728\n"}},
                   128 * kMiB},
        CgroupCase{"V1UnlimitedEverywhere",
                   "4:memory:/jobs/purge\n",
                   kRootMount + kV1Mounts,
                   {{kV1Leaf + "memory.limit_in_bytes", kV1Unlimited},
                    {kV1Leaf + "memory.usage_in_bytes", "0\n"}},
                   9223372036854771712u},
        CgroupCase{"HybridWithTheLimitInV1",
                   "4:memory:/jobs/purge\n0::/jobs/purge\n",
                   kRootMount + kV1Mounts,
                   {{kV1Leaf + "memory.limit_in_bytes", "20971520\n"},
                    {kV1Leaf + "memory.usage_in_bytes", "0\n"},
                    {"sys/fs/cgroup/unified/jobs/purge/cgroup.procs", "1\n"}},
                   20 * kMiB},
        CgroupCase{"BothVersionsTheLesserWins",
                   "4:memory:/jobs/purge\n0::/user.slice/cron.service\n",
                   kRootMount + kV2Mount +
                       "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
                   {{kV1Leaf + "memory.limit_in_bytes", "20971520\n"},
                    {kV1Leaf + "memory.usage_in_bytes", "0\n"},
                    {kV2Leaf + "memory.max", "10485760\n"},
                    {kV2Leaf + "memory.current", "0\n"}},
                   10 * kMiB},
        CgroupCase{"MountPointWithEscapedBlank",
                   "4:memory:/jobs/purge\n",
                   kRootMount + "40 36 0:36 / /cg\\040v1/mem rw - cgroup cgroup rw,memory\n",
                   {{"cg v1/mem/jobs/purge/memory.limit_in_bytes", "5242880\n"},
                    {"cg v1/mem/jobs/purge/memory.usage_in_bytes", "0\n"}},
                   5 * kMiB},
        CgroupCase{"MountFoundPastManyOthers",
                   "0::/user.slice/cron.service\n",
                   kRootMount + ManyMounts() + kV2Mount,
                   {{kV2Leaf + "memory.max", "7340032\n"}, {kV2Leaf + "memory.current", "0\n"}},
                   7 * kMiB},
        CgroupCase{"OverlongMountLineIsPassedOver",
                   "0::/user.slice/cron.service\n",
                   kRootMount + "90 22 0:99 / /mnt/" + std::string(20000, 'x') +
                       " rw - cgroup2 cgroup2 rw\n" + kV2Mount,
                   {{kV2Leaf + "memory.max", "3145728\n"}, {kV2Leaf + "memory.current", "0\n"}},
                   3 * kMiB},
        CgroupCase{
            "MountOfAnotherPartOfTheHierarchyShowsNothing",
            "4:memory:/jobs/purge\n",
            kRootMount + "40 36 0:36 /other /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
            {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "1048576\n"},
             {"sys/fs/cgroup/memory/memory.usage_in_bytes", "0\n"}},
            kNoLimit},
        CgroupCase{"CgroupOutsideTheNamespaceIsNotLookedFor",
                   "0::/../../elsewhere\n",
                   kRootMount + kV2Mount,
                   {{"sys/fs/cgroup/memory.max", "1048576\n"}},
                   kNoLimit},
        CgroupCase{
            "NoMemoryHierarchyMounted", "4:memory:/jobs/purge\n0::/\n", kRootMount, {}, kNoLimit},
        CgroupCase{"NoCgroupLines", "", kRootMount + kV2Mount, {}, kNoLimit}),
    [](const ::testing::TestParamInfo<CgroupCase>& info) { return info.param.name; });

// This machine's own memory cgroup (v1 or v2, at the usual mount points):
// a forked child that joins a new cgroup below it, limited to 64 MiB, sees
// at most that. Where no cgroup can be made there (not root, no memory
// controller, a read-only hierarchy) the test skips.
TEST(ProgramHeapTest, HonoursTheLimitOfARealMemoryCgroup) {
  std::ifstream lines("/proc/self/cgroup");
  std::string line;
  std::string dir;
  std::string limit_file;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    // Without a first colon, npos + 1 wraps to 0 and this search finds nothing either, so the
    // check below catches both cases. Only the first two colons divide the line; later ones belong
    // to the path.
    const size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // Commas at both ends let ",memory," match a whole name wherever it stands:
    // "cpuset,memory,blkio" becomes ",cpuset,memory,blkio,".
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const std::string path = line.substr(second + 1);
    if (controllers.find(",memory,") != std::string::npos) {
      dir = "/sys/fs/cgroup/memory" + path;
      limit_file = "memory.limit_in_bytes";
      // A v1 memory line is final and replaces a v2 choice made earlier; the v2 branch goes on
      // reading in case one follows.
      break;
    }
    // cgroup.controllers exists only in a v2 hierarchy, so its presence shows that v2 is mounted
    // here and not at some other point, as in a hybrid layout.
    if (line.compare(0, 3, "0::") == 0 &&
        std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
      dir = "/sys/fs/cgroup" + path;
      limit_file = "memory.max";
    }
  }
  if (dir.empty()) GTEST_SKIP() << "no memory cgroup found in /proc/self/cgroup";
  // The process id keeps test runs going on at the same time apart.
  const std::string own = dir + "/agenda-heap-test-" + std::to_string(getpid());
  std::error_code error;
  if (!std::filesystem::create_directory(own, error)) {
    GTEST_SKIP() << "cannot make a cgroup in " << dir << ": " << error.message();
  }
  {
    // The inner block closes the stream, which flushes the limit to the kernel before the child is
    // forked.
    std::ofstream limit(own + "/" + limit_file);
    limit << (64u << 20) << "\n";
  }
  // The kernel supplies this file only when the memory controller is enabled for the new cgroup.
  const bool limited = std::filesystem::exists(own + "/" + limit_file);
  testing::ForkedChild child([&](testing::ForkedChild&) {
    std::ofstream join(own + "/cgroup.procs");
    // Writing 0 to cgroup.procs moves the writing process itself.
    join << "0\n";
    // Closing sends the buffered write, so a refusal by the kernel shows in the stream's state
    // before the heap is asked.
    join.close();
    if (!join) return 10;
    ProgramHeap heap;
    const uint32_t available = heap.MaxAvail();
    // The child leaves again because a cgroup that still holds a live process cannot be removed.
    std::ofstream back(dir + "/cgroup.procs");
    back << "0\n";
    return available > 0 && available <= (64u << 20) ? 0 : 11;
  });
  const int status = limited ? child.Wait() : -1;
  // Removed before the verdict, since GTEST_SKIP returns from the test and would leave the
  // directory behind.
  std::filesystem::remove(own, error);
  if (!limited || status == 10) GTEST_SKIP() << "cannot limit a cgroup's memory in " << dir;
  EXPECT_EQ(status, 0);
}

// Without /proc/self/cgroup (outside Linux's /proc) nothing is bound.
TEST(CgroupMemoryTest, NothingToReadSetsNoLimit) {
  // An empty directory as root: neither /proc file exists below it.
  testing::TempDir dir;
  EXPECT_EQ(CgroupMemoryAvailable(dir.path()), kNoLimit);
}

}  // namespace
}  // namespace agenda
