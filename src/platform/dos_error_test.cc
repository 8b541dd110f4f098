/*
 * Feeds a table of errno values, call kinds and expected codes through DosCodeFromErrno and
 * compares each answer. The expected codes are literal numbers, not the kDos constants, so
 * changing a constant in the header fails here just as changing a case does. An errno whose answer
 * depends on the call has several rows: EIO expects 160 for a write, 161 for a read and 162 for an
 * open. The last rows, with EDOM, EINTR and 0, reach the default case.
 */
#include "platform/dos_error.h"

#include <cerrno>

#include "gtest/gtest.h"

namespace agenda {
namespace {

struct ErrnoCase {
  int error_number;
  PosixCall call;
  // A 0 here is an expected answer too: ENOSPC from a write gives 0, since the short count reports
  // it, while ENOSPC from a sync gives 101.
  DosCode code;
};

// Every row of the errno table, with the kinds of call that change a row.
constexpr ErrnoCase kCases[] = {
    {ENOENT, PosixCall::kOpen, 2},         {ENOENT, PosixCall::kOther, 2},
    {ENOTDIR, PosixCall::kOpen, 3},        {ENAMETOOLONG, PosixCall::kOpen, 3},
    {ELOOP, PosixCall::kOpen, 3},          {EMFILE, PosixCall::kOpen, 4},
    {EMFILE, PosixCall::kOther, 4},        {ENFILE, PosixCall::kOpen, 4},
    {EACCES, PosixCall::kOpen, 5},         {EACCES, PosixCall::kOther, 5},
    {EPERM, PosixCall::kOpen, 5},          {EISDIR, PosixCall::kOpen, 5},
    {ETXTBSY, PosixCall::kOpen, 5},        {EBUSY, PosixCall::kOpen, 5},
    {EBADF, PosixCall::kRead, 6},          {EBADF, PosixCall::kClose, 6},
    {ENOMEM, PosixCall::kOpen, 8},         {ENOMEM, PosixCall::kLock, 8},
    {EINVAL, PosixCall::kOpen, 12},        {EINVAL, PosixCall::kRead, 162},
    {EINVAL, PosixCall::kLock, 162},       {EAGAIN, PosixCall::kLock, 33},
    {EACCES, PosixCall::kLock, 33},        {EAGAIN, PosixCall::kRead, 162},
    {ENOLCK, PosixCall::kLock, 36},        {EROFS, PosixCall::kOpen, 150},
    {EROFS, PosixCall::kWrite, 150},       {ENXIO, PosixCall::kOpen, 152},
    {ENODEV, PosixCall::kOpen, 152},       {ENOMEDIUM, PosixCall::kRead, 152},
    {ESTALE, PosixCall::kRead, 152},       {ETIMEDOUT, PosixCall::kWrite, 152},
    {ENETDOWN, PosixCall::kSync, 152},     {ENETUNREACH, PosixCall::kOpen, 152},
    {ECONNRESET, PosixCall::kRead, 152},   {ECONNREFUSED, PosixCall::kOpen, 152},
    {EHOSTUNREACH, PosixCall::kLock, 152}, {ENOTCONN, PosixCall::kClose, 152},
    {EREMOTEIO, PosixCall::kWrite, 152},   {EBADMSG, PosixCall::kRead, 154},
    {EUCLEAN, PosixCall::kRead, 154},      {EIO, PosixCall::kWrite, 160},
    {EIO, PosixCall::kSync, 160},          {EIO, PosixCall::kClose, 160},
    {EIO, PosixCall::kRead, 161},          {EIO, PosixCall::kOpen, 162},
    {EIO, PosixCall::kLock, 162},          {EIO, PosixCall::kOther, 162},
    {ENOSPC, PosixCall::kWrite, 0},        {EDQUOT, PosixCall::kWrite, 0},
    {EFBIG, PosixCall::kWrite, 0},         {ENOSPC, PosixCall::kSync, 101},
    {EDQUOT, PosixCall::kClose, 101},      {EFBIG, PosixCall::kClose, 101},
    {ENOSPC, PosixCall::kClose, 101},      {EDQUOT, PosixCall::kSync, 101},
    {ENOSPC, PosixCall::kOpen, 162},       {EDOM, PosixCall::kOther, 162},
    {EINTR, PosixCall::kRead, 162},        {0, PosixCall::kOther, 162},
};

TEST(DosErrorTest, MapsEveryErrnoOfTheTable) {
  for (const ErrnoCase& c : kCases) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all wrong
    // rows. The call prints as its position in PosixCall, counted from 0, because a scoped enum
    // has no stream output of its own: "call 5" is kLock.
    EXPECT_EQ(DosCodeFromErrno(c.error_number, c.call), c.code)
        << "errno " << c.error_number << " call " << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace agenda
