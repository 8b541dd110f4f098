// station_edit: another station on a shared table, built on the engine's
// table (DBFTable), as any program on the engine is. It rewrites chosen
// fields of chosen records, each edit a read and a write of one record under
// that record's lock, following the lock map every station keeps; or it
// holds the table open shared (and so one share slot) until its standard
// input ends.
//
//   station_edit TABLE SCRIPT   apply the edits of SCRIPT in order
//   station_edit --hold TABLE   open TABLE shared, print "held", wait for EOF
//
// A line of SCRIPT is a record number, then one or more items separated by
// tabs, each FIELD=VALUE or FIELD+=N. Every field of a line is changed in one
// write. FIELD=VALUE stores VALUE left-aligned and padded with blanks to the
// field's width (or cut to it). FIELD+=N adds the integer N to the integer
// the field holds as read (blanks count as 0) and stores the sum
// right-aligned; so that several stations can count in one record, and a
// count that comes out short shows an edit that was lost. The flag byte and
// every other field keep the bytes read under the same lock. Field names
// match ignoring letter case.
//
// Exit codes: 0 every edit written (or the hold ended); 1 the table did not
// open or an edit failed (the engine's code on standard error); 2 usage.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_codes.h"
#include "errors/error_text.h"
#include "file/table_file.h"
#include "platform/posix_dos_services.h"
#include "platform/program_heap.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"

namespace agenda {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct FieldEdit {
  const FieldDescriptor* field;
  bool add;  // FIELD+=N: value holds N
  std::string value;
};

struct RecordEdit {
  int32_t record;
  std::vector<FieldEdit> fields;
  int line;
};

void Complain(std::string_view what, int16_t code) {
  std::string_view text = ErrorText(code);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::fprintf(stderr, "station_edit: %.*s: error %d (%.*s)\n", static_cast<int>(what.size()),
               what.data(), code, static_cast<int>(text.size()), text.data());
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The table's length of a record.
uint16_t RecordLength(const DBFTable& table) { return table.FileObject()->RecordLength(); }

const FieldDescriptor* FindField(const DBFTable& table, std::string_view name) {
  for (int16_t i = 0; i < table.FieldCount(); ++i) {
    const FieldDescriptor& field = table.FieldDescriptors()[i];
    if (SameName(field.Name.view(), name)) return &field;
  }
  return nullptr;
}

// An optionally signed decimal integer between blanks; all blanks is 0.
bool ParseInteger(std::string_view text, int64_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || n > (int64_t{1} << 50)) return false;
    n = n * 10 + (c - '0');
  }
  *value = negative ? -n : n;
  return true;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// Reads the whole script; false (with a message) on any line it cannot use.
bool ReadScript(const char* path, const DBFTable& table, std::vector<RecordEdit>* edits) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "station_edit: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::string line;
  int number = 0;
  bool ok = true;
  for (int c = 0; ok && c != EOF;) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    ++number;
    if (line.empty()) continue;
    std::vector<std::string_view> parts = SplitTabs(line);
    RecordEdit edit{0, {}, number};
    char* end = nullptr;
    std::string record_text(parts[0]);
    long record = std::strtol(record_text.c_str(), &end, 10);
    ok = end != record_text.c_str() && *end == '\0' && record >= 1 && record <= INT32_MAX &&
         parts.size() >= 2;
    edit.record = static_cast<int32_t>(record);
    for (size_t i = 1; ok && i < parts.size(); ++i) {
      size_t equals = parts[i].find('=');
      ok = equals != std::string_view::npos && equals > 0;
      if (!ok) break;
      const bool add = parts[i][equals - 1] == '+';
      const FieldDescriptor* field =
          FindField(table, parts[i].substr(0, add ? equals - 1 : equals));
      ok = field != nullptr && field->Position + field->Width <= RecordLength(table);
      std::string value(parts[i].substr(equals + 1));
      int64_t ignored = 0;
      if (ok && add) ok = ParseInteger(value, &ignored);
      if (ok) edit.fields.push_back({field, add, std::move(value)});
    }
    if (!ok) {
      std::fprintf(
          stderr,
          "station_edit: %s:%d: not \"RECORD<tab>FIELD=VALUE or FIELD+=N...\" of this table\n",
          path, number);
    } else {
      edits->push_back(std::move(edit));
    }
  }
  std::fclose(in);
  return ok;
}

// Changes one field of record; false (with a message) when a count cannot be
// made: the field holds no integer, or the sum does not fit.
bool Change(const FieldEdit& edit, uint8_t* record) {
  char* at = reinterpret_cast<char*>(record) + edit.field->Position;
  const size_t width = edit.field->Width;
  std::string value = edit.value;
  if (edit.add) {
    int64_t held = 0, step = 0;
    ParseInteger(value, &step);
    if (!ParseInteger(std::string_view(at, width), &held)) {
      std::fprintf(stderr, "station_edit: field %.*s holds no integer\n",
                   static_cast<int>(edit.field->Name.size()), edit.field->Name.data());
      return false;
    }
    value = std::to_string(held + step);
    if (value.size() > width) {
      std::fprintf(stderr, "station_edit: %s does not fit field %.*s\n", value.c_str(),
                   static_cast<int>(edit.field->Name.size()), edit.field->Name.data());
      return false;
    }
    value.insert(0, width - value.size(), ' ');
  }
  std::memset(at, ' ', width);
  std::memcpy(at, value.data(), value.size() < width ? value.size() : width);
  return true;
}

// One edit through the table's locked-record operation: lock the record
// (waiting while another station holds it), read it, change its fields,
// write it through, unlock. Holding the lock from the read to the write
// keeps any other station's write of the record out of between, so no edit
// of another station is lost and no flag is undone.
bool ApplyEdit(DBFTable& table, const RecordEdit& edit, std::vector<uint8_t>& record) {
  bool changed = true;
  const DBFTable::UpdateOutcome outcome =
      table.UpdateRecordUnderLock(edit.record, record.data(), [&](uint8_t* bytes) {
        for (size_t i = 0; changed && i < edit.fields.size(); ++i) {
          changed = Change(edit.fields[i], bytes);
        }
        return changed ? DBFTable::RecordChange::kRecord : DBFTable::RecordChange::kNone;
      });
  const int16_t code = outcome.code;
  switch (outcome.failed_at) {
    case DBFFile::RecordStep::kNone:
      // Before the record's own operation: a record outside the table.
      if (code != 0) Complain("record", code);
      break;
    case DBFFile::RecordStep::kLock:
      Complain("record lock", code);
      break;
    case DBFFile::RecordStep::kRead:
      Complain("record read", code);
      break;
    case DBFFile::RecordStep::kChange:
      Complain("record write", code);
      break;
    case DBFFile::RecordStep::kUnlock:
      Complain("record unlock", code);
      break;
  }
  return changed && code == 0;
}

// The table's close (DBFDone): shared, the header is read again under the
// record-count lock and written when a record was, then the files close.
bool CloseTable(DBFTable& table) {
  const int16_t result = table.DBFDone();
  if (result != 0) Complain("close", result);
  return result == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: station_edit TABLE SCRIPT\n"
               "       station_edit --hold TABLE\n");
  return kExitUsage;
}

int Main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const bool hold = std::strcmp(argv[1], "--hold") == 0;
  std::string path = hold ? argv[2] : argv[1];
  const char* script = hold ? nullptr : argv[2];
  if (!hold && argv[1][0] == '-') return Usage();

  // The engine takes DOS names: work in the table's directory and name the
  // table without one.
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash != std::string::npos) {
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    if (chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "station_edit: %s: %s\n", dir.c_str(), std::strerror(errno));
      return kExitFailed;
    }
  }

  PosixDosServices dos;
  ProgramHeap heap;
  // Shared where the share test passes, read and write with sharing denied
  // to none (42h); no error object, so that the engine shows no report and
  // every failure is said here.
  EngineContext context;
  StartTableEngine(&context);
  std::unique_ptr<DBFTable> table = DBFTable::DBFInit(
      context, dos, heap, name, "", nullptr, nullptr, DBFTable::ImageConversion::kOnDemand);
  if (table->ErrorCode() != 0) {
    Complain("open", table->ErrorCode());
    table->DBFCloseFiles();
    return kExitFailed;
  }

  if (hold) {
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[256];
    while (true) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    return CloseTable(*table) ? kExitOk : kExitFailed;
  }

  std::vector<RecordEdit> edits;
  if (!ReadScript(script, *table, &edits)) {
    CloseTable(*table);
    return kExitUsage;
  }
  std::vector<uint8_t> record(RecordLength(*table));
  bool ok = true;
  for (const RecordEdit& edit : edits) {
    if (!ApplyEdit(*table, edit, record)) {
      std::fprintf(stderr, "station_edit: %s:%d: record %d not edited\n", script, edit.line,
                   edit.record);
      ok = false;
      break;
    }
  }
  if (!CloseTable(*table)) ok = false;
  return ok ? kExitOk : kExitFailed;
}

}  // namespace
}  // namespace agenda

int main(int argc, char** argv) { return agenda::Main(argc, argv); }
