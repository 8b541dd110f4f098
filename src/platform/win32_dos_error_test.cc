/*
 * Checks the translation of Win32 errors into DOS codes by running a constant table through
 * DosCodeFromWin32Error and comparing each answer. The function under test is a plain switch on
 * its two arguments, so a full disk or a lost server needs no real failure here, only its error
 * number. Rows with the same error and different calls pin the inner choices: ERROR_DISK_FULL
 * gives 0 for a write, 101 for a flush and 162 for an open. A case added to the switch is covered
 * only once a row for it is added too.
 */
#include "platform/win32_dos_error.h"

#include <windows.h>

#include "gtest/gtest.h"

namespace agenda {
namespace {

// One expected answer. The rows are brace-initialized by position, so the order of the fields must
// stay as it is.
struct Win32ErrorCase {
  // The value GetLastError would give. The last row passes 0, which falls to the default and
  // answers 162: a zero error is not taken as success.
  uint32_t error;
  // Decides the code only for some errors: ERROR_INVALID_HANDLE is 5 for kOpen but 6 for kRead.
  Win32Call call;
  // Written as a number in the table, not as a kDos constant, so a constant whose value changes
  // makes its row fail.
  DosCode code;
};

// Every row of the Win32 table, with the kinds of call that change a row.
constexpr Win32ErrorCase kCases[] = {
    {ERROR_FILE_NOT_FOUND, Win32Call::kOpen, 2},
    {ERROR_FILE_NOT_FOUND, Win32Call::kOther, 2},
    {ERROR_PATH_NOT_FOUND, Win32Call::kOpen, 3},
    {ERROR_INVALID_NAME, Win32Call::kOpen, 3},
    {ERROR_BAD_PATHNAME, Win32Call::kOther, 3},
    {ERROR_DIRECTORY, Win32Call::kOpen, 3},
    {ERROR_FILENAME_EXCED_RANGE, Win32Call::kOpen, 3},
    {ERROR_INVALID_DRIVE, Win32Call::kOther, 3},
    {ERROR_TOO_MANY_OPEN_FILES, Win32Call::kOpen, 4},
    {ERROR_TOO_MANY_OPEN_FILES, Win32Call::kOther, 4},
    {ERROR_ACCESS_DENIED, Win32Call::kOpen, 5},
    {ERROR_ACCESS_DENIED, Win32Call::kWrite, 5},
    {ERROR_CURRENT_DIRECTORY, Win32Call::kOther, 5},
    {ERROR_SHARING_VIOLATION, Win32Call::kOpen, 32},
    {ERROR_INVALID_HANDLE, Win32Call::kOpen, 5},
    {ERROR_INVALID_HANDLE, Win32Call::kRead, 6},
    {ERROR_INVALID_HANDLE, Win32Call::kClose, 6},
    {ERROR_NOT_ENOUGH_MEMORY, Win32Call::kOpen, 8},
    {ERROR_OUTOFMEMORY, Win32Call::kLock, 8},
    {ERROR_NO_SYSTEM_RESOURCES, Win32Call::kRead, 8},
    {ERROR_INVALID_ACCESS, Win32Call::kOpen, 12},
    {ERROR_INVALID_PARAMETER, Win32Call::kOpen, 12},
    {ERROR_INVALID_PARAMETER, Win32Call::kRead, 162},
    {ERROR_INVALID_PARAMETER, Win32Call::kLock, 162},
    {ERROR_LOCK_VIOLATION, Win32Call::kLock, 33},
    {ERROR_NOT_LOCKED, Win32Call::kLock, 33},
    {ERROR_LOCK_FAILED, Win32Call::kLock, 33},
    {ERROR_LOCK_VIOLATION, Win32Call::kRead, 5},
    {ERROR_LOCK_VIOLATION, Win32Call::kWrite, 5},
    {ERROR_SHARING_BUFFER_EXCEEDED, Win32Call::kLock, 36},
    {ERROR_WRITE_PROTECT, Win32Call::kOpen, 150},
    {ERROR_WRITE_PROTECT, Win32Call::kWrite, 150},
    {ERROR_NOT_READY, Win32Call::kOpen, 152},
    {ERROR_NO_MEDIA_IN_DRIVE, Win32Call::kRead, 152},
    {ERROR_DEV_NOT_EXIST, Win32Call::kOpen, 152},
    {ERROR_BAD_NETPATH, Win32Call::kOpen, 152},
    {ERROR_NETWORK_BUSY, Win32Call::kRead, 152},
    {ERROR_UNEXP_NET_ERR, Win32Call::kWrite, 152},
    {ERROR_BAD_NET_RESP, Win32Call::kRead, 152},
    {ERROR_NETNAME_DELETED, Win32Call::kFlush, 152},
    {ERROR_BAD_NET_NAME, Win32Call::kOpen, 152},
    {ERROR_NETWORK_ACCESS_DENIED, Win32Call::kOpen, 152},
    {ERROR_NETWORK_UNREACHABLE, Win32Call::kLock, 152},
    {ERROR_HOST_UNREACHABLE, Win32Call::kOpen, 152},
    {ERROR_CONNECTION_ABORTED, Win32Call::kRead, 152},
    {ERROR_CONNECTION_REFUSED, Win32Call::kOpen, 152},
    {ERROR_SEM_TIMEOUT, Win32Call::kWrite, 152},
    {ERROR_VC_DISCONNECTED, Win32Call::kClose, 152},
    {ERROR_CRC, Win32Call::kRead, 154},
    {ERROR_FILE_CORRUPT, Win32Call::kRead, 154},
    {ERROR_DISK_CORRUPT, Win32Call::kWrite, 154},
    {ERROR_WRITE_FAULT, Win32Call::kWrite, 160},
    {ERROR_READ_FAULT, Win32Call::kRead, 161},
    {ERROR_IO_DEVICE, Win32Call::kWrite, 160},
    {ERROR_IO_DEVICE, Win32Call::kFlush, 160},
    {ERROR_IO_DEVICE, Win32Call::kClose, 160},
    {ERROR_IO_DEVICE, Win32Call::kRead, 161},
    {ERROR_IO_DEVICE, Win32Call::kOpen, 162},
    {ERROR_IO_DEVICE, Win32Call::kLock, 162},
    {ERROR_DISK_FULL, Win32Call::kWrite, 0},
    {ERROR_HANDLE_DISK_FULL, Win32Call::kWrite, 0},
    {1295, Win32Call::kWrite, 0},  // ERROR_DISK_QUOTA_EXCEEDED
    {ERROR_FILE_TOO_LARGE, Win32Call::kWrite, 0},
    {ERROR_DISK_FULL, Win32Call::kFlush, 101},
    {1295, Win32Call::kFlush, 101},  // ERROR_DISK_QUOTA_EXCEEDED
    {ERROR_FILE_TOO_LARGE, Win32Call::kClose, 101},
    {ERROR_DISK_FULL, Win32Call::kOpen, 162},
    {ERROR_HANDLE_EOF, Win32Call::kRead, 0},
    {ERROR_HANDLE_EOF, Win32Call::kOther, 162},
    {ERROR_GEN_FAILURE, Win32Call::kRead, 162},
    {ERROR_CALL_NOT_IMPLEMENTED, Win32Call::kLock, 162},
    {0, Win32Call::kOther, 162},
};

TEST(Win32DosErrorTest, MapsEveryErrorOfTheTable) {
  // EXPECT_EQ does not stop the test, so one run reports every row that differs.
  for (const Win32ErrorCase& c : kCases) {
    // The message names the row by error number and by the call's place in the enum, counted from
    // 0: "call 2" is kWrite. Reordering Win32Call changes these numbers.
    EXPECT_EQ(DosCodeFromWin32Error(c.error, c.call), c.code)
        << "error " << c.error << " call " << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace agenda
