// The whole purge run over an arbitrary agendas.dbf (and agendas.dbt) held
// in the in-memory DOS services, under a heap with a budget, optionally with
// one DOS call failing. Beyond crashes and leaks it checks what the run
// promises about the files:
//   - both files keep their length, the memo file every byte;
//   - a byte of the table changes only where a record's flag lies, becomes
//     "*", and only for a record that holds the mark in a first field that
//     is a character field of width 10;
//   - a run that ends with 0 printed the number of such records and marked
//     every one of them;
//   - a run in which a read or a write failed never ends with 0;
//   - the heap is given back whole.
//
// Input: six bytes of settings, then agendas.dbf, then optionally kSeparator
// and agendas.dbt.
//   byte 0  bits 0-1: heap: 0 a large budget, 1 a budget of bytes 1-2,
//                     2 a large budget failing from request bytes 1-2,
//                     3 the program's heap
//           bit 2: file sharing not installed (the single-user paths)
//           bit 3: one DOS call fails (bytes 3 to 5)
//           bit 4: the drive is remote
//           bit 5: the table is read-only
//           bit 6: another station holds the record-count bytes and every
//                  record, and lets go after byte 5 & 0x0F attempts (15:
//                  never)
//           bit 7: other stations hold share slots 0 to byte 5 of the table
//   byte 3  which call: the (byte + 1)th
//   byte 4  bits 0-2: the code (kFaultCodes); bit 3: a short count instead,
//           of the nth read (bit 4 clear) or write (bit 4 set)
//   byte 5  the short count

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file/locking.h"
#include "platform/heap.h"
#include "platform/program_heap.h"
#include "platform/runtime_error.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"

namespace {

using agenda::DosCallKind;

constexpr std::string_view kSeparator = "\n--agendas.dbt--\n";
constexpr std::string_view kTableName = "agendas.dbf";
constexpr std::string_view kMemoName = "agendas.dbt";
constexpr size_t kSettings = 6;
constexpr uint32_t kLargeBudget = 4u << 20;
constexpr agenda::DosCode kFaultCodes[8] = {2, 5, 6, 33, 150, 152, 160, 161};

[[noreturn]] void Fail(const char* what, long detail = 0) {
  std::fprintf(stderr, "purge_fuzz: %s (%ld)\n", what, detail);
  std::abort();
}

// The run-time error stop would end the program under main's policy; it
// needs a failed share test and a failed close after it. A single fault cannot make both fail, and
// inputs whose other stations take every share slot get no fault, so the
// stop is never reached here (the countdown test reaches it).
void OnRuntimeStop(uint16_t code, agenda::CodeLocation) { Fail("run-time error stop", code); }

uint32_t Word(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// What the original table says about its records, read independently of
// the engine.
struct TableFacts {
  explicit TableFacts(std::string_view dbf) : dbf(dbf) {
    if (dbf.size() < 32) return;
    header_length = Word(dbf, 8);
    record_length = Word(dbf, 10);
    uint32_t count = Word(dbf, 4) | Word(dbf, 6) << 16;
    nr_recs = static_cast<int32_t>(count);
    // The first descriptor, when the file holds it whole and it does not end
    // the list.
    if (dbf.size() >= 64 && static_cast<uint8_t>(dbf[32]) != 0x0D) {
      first_is_c10 = dbf[43] == 'C' && static_cast<uint8_t>(dbf[48]) == 10;
    }
  }

  // The offset of record n's flag when the file holds the whole record.
  bool RecordAt(int64_t n, uint64_t* offset) const {
    if (n < 1 || n > nr_recs || record_length == 0) return false;
    uint64_t at = header_length + static_cast<uint64_t>(n - 1) * record_length;
    if (at + record_length > dbf.size()) return false;
    *offset = at;
    return true;
  }
  bool Marked(uint64_t flag_offset) const {
    return first_is_c10 && record_length >= 11 && dbf.substr(flag_offset + 1, 10) == "**********";
  }

  std::string_view dbf;
  uint32_t header_length = 0;
  uint32_t record_length = 0;
  int32_t nr_recs = 0;
  bool first_is_c10 = false;
};

// The kind of the nth call that FailAnyCall counts (every kind but the
// sharing query).
bool NthCall(const agenda::DosCallLog& log, uint32_t nth, agenda::DosCall* call) {
  uint32_t seen = 0;
  for (const agenda::DosCall& c : log.calls()) {
    if (c.kind == DosCallKind::kIsFileSharingInstalled) continue;
    if (++seen == nth) {
      *call = c;
      return true;
    }
  }
  return false;
}

// Keeps is_table up to date with c: whether each handle an open or a
// duplicate gave out names the table (the .dbf) rather than the memo file.
void NoteTableHandle(const agenda::DosCall& c, std::map<agenda::DosHandle, bool>* is_table) {
  if (c.result != 0) return;
  if (c.kind == DosCallKind::kOpen) {
    const std::string_view name = c.name;
    (*is_table)[static_cast<agenda::DosHandle>(c.done)] =
        name.size() >= 4 &&
        (name.substr(name.size() - 4) == ".DBF" || name.substr(name.size() - 4) == ".dbf");
  } else if (c.kind == DosCallKind::kDuplicate) {
    (*is_table)[static_cast<agenda::DosHandle>(c.done)] = (*is_table)[c.handle];
  }
}

// True when the nth call of kind moved fewer bytes than the table held for
// it: a write cut short, or a read of the table that stopped before the
// file's end. A read of the descriptor area may stop anywhere (its list is
// taken from the bytes read), and so may the read of the memo header (only
// its first bytes count).
bool CutShort(const agenda::DosCallLog& log, DosCallKind kind, uint32_t nth, size_t table_size) {
  // The file behind each handle, from the opens and duplicates before the call.
  std::map<agenda::DosHandle, bool> is_table;
  uint32_t seen = 0;
  for (const agenda::DosCall& c : log.calls()) {
    if (c.kind == kind && ++seen == nth) {
      if (kind == DosCallKind::kWrite) return c.done < c.length;
      if (c.offset == 32 || !is_table[c.handle]) return false;
      const size_t held = c.offset < table_size ? table_size - c.offset : 0;
      return c.done < (held < c.length ? held : c.length);
    }
    NoteTableHandle(c, &is_table);
  }
  return false;
}

// The position in the log of the call the fault hit: the nth call of kind
// when it was cut short, the nth call of any kind otherwise; -1 when none.
long FaultedCall(const agenda::DosCallLog& log, bool shorten, DosCallKind kind, uint32_t nth) {
  uint32_t seen = 0;
  const std::vector<agenda::DosCall>& calls = log.calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    const agenda::DosCall& c = calls[i];
    if (shorten ? c.kind != kind : c.kind == DosCallKind::kIsFileSharingInstalled) continue;
    if (++seen == nth) return static_cast<long>(i);
  }
  return -1;
}

// True when the fault cost the run nothing it must report: a seek or read
// of whole records (the open's reads of record 1, the block and the first
// look; a run of records the walk reads under one lock) after which every
// one of those records was read whole from the table again. A read of a run
// that falls short is made up for by reading its records one by one.
bool RecordsReadAgain(const agenda::DosCallLog& log, long faulted, uint32_t header_length,
                      uint32_t record_length) {
  const std::vector<agenda::DosCall>& calls = log.calls();
  if (faulted < 0 || record_length == 0) return false;
  const agenda::DosCall& hit = calls[static_cast<size_t>(faulted)];
  if (hit.kind == DosCallKind::kWrite) return false;
  if (hit.offset < header_length || (hit.offset - header_length) % record_length != 0) {
    return false;
  }
  // A seek covers the record it positions at; a read, a lock or an unlock
  // the records of its range.
  const uint32_t records = hit.length == 0 ? 1 : hit.length / record_length;
  if (records == 0 || hit.length % record_length != 0) return false;

  // The file behind each handle, from the opens and duplicates so far.
  std::map<agenda::DosHandle, bool> is_table;
  std::vector<bool> read_again(records, false);
  uint32_t missing = records;
  for (size_t i = 0; i < calls.size() && missing > 0; ++i) {
    const agenda::DosCall& c = calls[i];
    if (c.result != 0) continue;
    NoteTableHandle(c, &is_table);
    if (i <= static_cast<size_t>(faulted) || c.kind != DosCallKind::kRead || !is_table[c.handle]) {
      continue;
    }
    const uint64_t read_end = static_cast<uint64_t>(c.offset) + c.done;
    for (uint32_t r = 0; r < records; ++r) {
      const uint64_t at = static_cast<uint64_t>(hit.offset) + uint64_t{r} * record_length;
      if (!read_again[r] && c.offset <= at && at + record_length <= read_end) {
        read_again[r] = true;
        --missing;
      }
    }
  }
  return missing == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  agenda::SetRuntimeErrorPolicy(OnRuntimeStop);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.size() < kSettings) input.resize(kSettings, '\0');
  const uint8_t options = static_cast<uint8_t>(input[0]);
  const uint32_t heap_parameter = Word(input, 1);
  const uint32_t fault_nth = static_cast<uint8_t>(input[3]) + 1u;
  const uint8_t fault_kind = static_cast<uint8_t>(input[4]);
  const uint32_t short_count = static_cast<uint8_t>(input[5]);

  std::string_view files = std::string_view(input).substr(kSettings);
  const size_t split = files.find(kSeparator);
  const std::string dbf(files.substr(0, split));
  const bool has_memo = split != std::string_view::npos;
  const std::string dbt(has_memo ? files.substr(split + kSeparator.size()) : std::string_view());

  agenda::MemoryDosServices memory;
  memory.log().SetEnabled(false);
  memory.AddFile(kTableName, dbf, (options & 0x20) != 0 ? agenda::kAttributeReadOnly : 0);
  if (has_memo) memory.AddFile(kMemoName, dbt);
  memory.SetFileSharingInstalled((options & 0x04) == 0);
  memory.SetDriveRemote((options & 0x10) != 0);
  if ((options & 0x40) != 0) {
    const uint32_t attempts = short_count & 0x0F;
    const uint32_t release = attempts == 0x0F ? agenda::MemoryDosServices::kHeldForever : attempts;
    memory.HoldForeignLock(kTableName, 4, 4, release);
    memory.HoldForeignLock(kTableName, 32, static_cast<uint32_t>(dbf.size()), release);
  }
  if ((options & 0x80) != 0) {
    memory.HoldForeignLock(kTableName, agenda::kShareSlotOffset, short_count + 1u);
  }

  agenda::FaultDosServices faults(memory);
  const bool all_slots_taken =
      (options & 0x80) != 0 && short_count + 1u >= static_cast<uint32_t>(agenda::kShareSlots);
  const bool inject = (options & 0x08) != 0 && !all_slots_taken;
  const bool shorten = (fault_kind & 0x08) != 0;
  const DosCallKind short_kind =
      (fault_kind & 0x10) != 0 ? DosCallKind::kWrite : DosCallKind::kRead;
  faults.log().SetEnabled(inject);
  if (inject && shorten) {
    faults.ShortenCall(short_kind, fault_nth, short_count);
  } else if (inject) {
    faults.FailAnyCall(fault_nth, kFaultCodes[fault_kind & 0x07]);
  }

  std::unique_ptr<agenda::Heap> heap;
  agenda::BudgetHeap* budget = nullptr;
  switch (options & 0x03) {
    case 0:
    case 2: {
      auto b = std::make_unique<agenda::BudgetHeap>(kLargeBudget);
      if ((options & 0x03) == 2) b->FailFromRequest(heap_parameter);
      budget = b.get();
      heap = std::move(b);
      break;
    }
    case 1: {
      auto b = std::make_unique<agenda::BudgetHeap>(heap_parameter);
      budget = b.get();
      heap = std::move(b);
      break;
    }
    default:
      heap = std::make_unique<agenda::ProgramHeap>();
      break;
  }

  agenda::RecordingConsole console;
  agenda::RecordingMessageBox box;
  agenda::PurgeEnvironment env{faults, *heap, console, box};
  const int status = agenda::RunPurge(env);

  // The files: the same lengths, the memo untouched, only marks in the table.
  const TableFacts facts(dbf);
  const std::string after = memory.FileBytes(kTableName);
  if (after.size() != dbf.size())
    Fail("the table changed its length", static_cast<long>(after.size()));
  if (has_memo && memory.FileBytes(kMemoName) != dbt) Fail("the memo file changed");
  for (size_t i = 0; i < dbf.size(); ++i) {
    if (after[i] == dbf[i]) continue;
    if (after[i] != '*') Fail("a byte changed to something but a mark", static_cast<long>(i));
    if (i < facts.header_length || facts.record_length == 0 ||
        (i - facts.header_length) % facts.record_length != 0) {
      Fail("a byte changed outside the records' flags", static_cast<long>(i));
    }
    const int64_t n = static_cast<int64_t>((i - facts.header_length) / facts.record_length) + 1;
    uint64_t at = 0;
    if (!facts.RecordAt(n, &at)) Fail("a flag changed past the records", static_cast<long>(n));
    if (!facts.Marked(at)) Fail("a record without the mark was marked", static_cast<long>(n));
  }

  // The count says what reached the disk: never more than the marked
  // records whose flag the file holds. Only records the file holds can be.
  for (const std::string& line : console.lines) {
    const std::string_view suffix = " records deleted.";
    if (line.size() <= suffix.size() || line.substr(line.size() - suffix.size()) != suffix)
      continue;
    const long counted = std::strtol(line.c_str(), nullptr, 10);
    long flagged = 0;
    uint64_t at = 0;
    for (int64_t n = 1; facts.RecordAt(n, &at); ++n) {
      flagged += facts.Marked(at) && after[at] == '*' ? 1 : 0;
    }
    if (counted > flagged) Fail("counted more marks than the file holds", counted);
  }

  // A run that says it did its whole job did it, and no read or write
  // failed on the way.
  if (status == agenda::kExitSuccess) {
    int64_t marks = 0;
    for (int64_t n = 1; n <= facts.nr_recs; ++n) {
      uint64_t at = 0;
      if (!facts.RecordAt(n, &at))
        Fail("exit 0 although a record is missing", static_cast<long>(n));
      if (!facts.Marked(at)) continue;
      ++marks;
      if (after[at] != '*')
        Fail("exit 0 although a marked record is not marked", static_cast<long>(n));
    }
    const std::string expected = std::to_string(marks) + " records deleted.";
    bool printed = false;
    for (const std::string& line : console.lines) printed = printed || line == expected;
    if (!printed) Fail("exit 0 without the count of the marks", static_cast<long>(marks));
    if (!box.lines.empty()) Fail("exit 0 after an error report");
    const long faulted = FaultedCall(faults.log(), shorten, short_kind, fault_nth);
    const bool made_up_for =
        RecordsReadAgain(faults.log(), faulted, facts.header_length, facts.record_length);
    if (inject && faults.FaultsFired() > 0 && !made_up_for) {
      agenda::DosCall call;
      if (shorten) {
        if (CutShort(faults.log(), short_kind, fault_nth, dbf.size())) {
          Fail("exit 0 after a short read or write");
        }
      } else if (NthCall(faults.log(), fault_nth, &call) &&
                 (call.kind == DosCallKind::kRead || call.kind == DosCallKind::kWrite)) {
        Fail("exit 0 after a failed read or write", static_cast<long>(call.kind));
      }
    }
  }

  if (budget != nullptr && budget->InUse() != 0) Fail("heap not given back", budget->InUse());
  return 0;
}
