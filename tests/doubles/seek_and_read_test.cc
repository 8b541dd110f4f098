// SeekAndRead, the call of every record read, answers in every DOS services
// implementation what a Seek and then a Read answer: the engine takes one
// path under the doubles and in production.

#include <cstdint>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

constexpr std::string_view kContent = "agenda-table";

struct Outcome {
  DosCode code;
  std::string bytes;
  uint32_t position;  // the handle's position afterwards
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "code " << o.code << " bytes \"" << o.bytes << "\" position " << o.position;
}

struct Case {
  uint32_t offset;
  uint32_t count;
  bool valid_handle;
};

constexpr Case kCases[] = {
    {0, 4, true}, {3, 100, true}, {12, 4, true}, {20, 4, true}, {5, 0, true}, {0, 4, false},
};

// The three services over the same twelve bytes: the real one on a file in a
// temporary directory, the in-memory one, and the fault double over another
// in-memory one with no fault armed.
class Services {
 public:
  Services() {
    WriteWholeFile(dir_.File("agendas.dbf"), std::string(kContent));
    memory_.AddFile("agendas.dbf", std::string(kContent));
    inner_.AddFile("agendas.dbf", std::string(kContent));
  }
  // The DOS name of the real file, in other letter case than on disk (a
  // Linux path gets drive C:, a Windows one has its drive).
  std::string NativeName() const {
    std::string name = dir_.File("AGENDAS.DBF");
    if (name.front() == '/') name = "C:" + name;
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    return name;
  }

  TempDir dir_;
  NativeDosServices native_;
  MemoryDosServices memory_;
  MemoryDosServices inner_;
  FaultDosServices fault_{inner_};
};

template <typename Step>
Outcome RunOnFreshHandle(DosServices& dos, std::string_view name, const Case& c, Step step) {
  DosHandle handle = kInvalidHandle;
  EXPECT_EQ(dos.Open(name, kOpenReadWriteDenyNone, &handle), 0) << name;
  Outcome outcome{};
  std::string buffer(c.count, '\0');
  uint32_t done = 99;
  outcome.code = step(dos, c.valid_handle ? handle : DosHandle{77}, buffer.data(), &done);
  outcome.bytes = buffer.substr(0, done);
  EXPECT_EQ(dos.GetPosition(handle, &outcome.position), 0);
  EXPECT_EQ(dos.Close(handle), 0);
  return outcome;
}

TEST(SeekAndReadTest, EqualsASeekThenARead) {
  Services services;
  struct Service {
    const char* label;
    DosServices& dos;
    std::string name;
  } all[] = {{"native", services.native_, services.NativeName()},
             {"memory", services.memory_, "AGENDAS.DBF"},
             {"fault", services.fault_, "AGENDAS.DBF"}};
  for (const Case& c : kCases) {
    const Outcome production =
        RunOnFreshHandle(services.native_, services.NativeName(), c,
                         [&](DosServices& dos, DosHandle h, char* buffer, uint32_t* done) {
                           return dos.SeekAndRead(h, c.offset, buffer, c.count, done);
                         });
    for (Service& s : all) {
      SCOPED_TRACE(::testing::Message() << s.label << " offset " << c.offset << " count " << c.count
                                        << (c.valid_handle ? "" : " bad handle"));
      const Outcome one_call = RunOnFreshHandle(
          s.dos, s.name, c, [&](DosServices& dos, DosHandle h, char* buffer, uint32_t* done) {
            return dos.SeekAndRead(h, c.offset, buffer, c.count, done);
          });
      const Outcome two_calls = RunOnFreshHandle(
          s.dos, s.name, c, [&](DosServices& dos, DosHandle h, char* buffer, uint32_t* done) {
            *done = 0;
            DosCode answer = dos.Seek(h, c.offset);
            return answer != 0 ? answer : dos.Read(h, buffer, c.count, done);
          });
      EXPECT_EQ(one_call, two_calls);
      EXPECT_EQ(one_call, production);
    }
  }
}

}  // namespace
}  // namespace agenda
