// Writes the sample agenda table examples/agendas.dbf, and lists any dBASE
// table with its deletion flags (what scripts/demo shows before and after a
// purge).
//
//   make_sample_table FILE         writes the sample table to FILE
//   make_sample_table --list FILE  lists FILE: record number, flag, fields

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using agenda::testing::TableBuilder;

constexpr std::string_view kMark = "**********";

// The agenda: the first field is the entry's kind, which the agenda program
// overwrites with the mark when the user drops the entry.
TableBuilder SampleTable() {
  TableBuilder table({{"KIND", 'C', 10, 0},
                      {"DAY", 'D', 8, 0},
                      {"AT", 'N', 5, 2},
                      {"DONE", 'L', 1, 0},
                      {"SUBJECT", 'C', 36, 0}});
  table.Record({"meeting", "20260302", " 9.30", "T", "Budget review with the board"})
      .Record({std::string(kMark), "20260303", "14.00", "F", "Dentist (moved to April)"})
      .Record({"call", "20260304", "11.15", "F", "Call the printer about the flyers"})
      .Record({"errand", "20260305", "17.45", "F", "Pick up the new badges"})
      .Record({std::string(kMark), "20260306", "10.00", "F", "Supplier visit, cancelled"})
      .Record({"meeting", "20260309", " 8.30", "F", "Team week planning"})
      .Record({"birthday", "20260311", " 0.00", "F", "Send a card to Sam"})
      .Record({std::string(kMark), "20260312", "16.30", "F", "Old training slot"});
  return table;
}

uint32_t LittleEndian(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

struct Column {
  std::string name;
  size_t width;
};

// Lists the records of the table in path in file order. Returns 0, or 1 when
// the file is not a table this listing can read.
int List(const std::string& path) {
  std::string bytes = agenda::testing::ReadWholeFile(path);
  if (bytes.size() < 32) {
    std::fprintf(stderr, "make_sample_table: %s is not a dBASE table\n", path.c_str());
    return 1;
  }
  uint32_t count = LittleEndian(bytes, 4, 4);
  uint32_t header_length = LittleEndian(bytes, 8, 2);
  uint32_t record_length = LittleEndian(bytes, 10, 2);
  std::vector<Column> columns;
  size_t fields_width = 0;
  for (size_t at = 32; at + 32 <= header_length && at < bytes.size() && bytes[at] != '\x0D';
       at += 32) {
    std::string name = bytes.substr(at, 11);
    name = name.substr(0, name.find('\0'));
    size_t width = static_cast<uint8_t>(bytes[at + 16]);
    columns.push_back({name, width});
    fields_width += width;
  }
  if (record_length == 0 || fields_width + 1 > record_length) {
    std::fprintf(stderr, "make_sample_table: %s has an unreadable field list\n", path.c_str());
    return 1;
  }
  auto pad = [](std::string text, size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
  };
  std::string line = "  #  deleted";
  for (const Column& c : columns) line += "  " + pad(c.name, c.width);
  while (line.back() == ' ') line.pop_back();
  std::printf("%s\n", line.c_str());
  for (uint32_t n = 1; n <= count; ++n) {
    size_t at = header_length + static_cast<size_t>(n - 1) * record_length;
    if (at + record_length > bytes.size()) break;
    char number[16];
    std::snprintf(number, sizeof number, "%3u", n);
    line = std::string(number) + (bytes[at] == '*' ? "     *   " : "         ");
    size_t position = at + 1;
    for (const Column& c : columns) {
      line += "  " + pad(bytes.substr(position, c.width), c.name.size());
      position += c.width;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--list") return List(std::string(args[1]));
  if (args.size() == 1 && !args[0].starts_with("-")) {
    std::string bytes = SampleTable().Build();
    std::FILE* out = std::fopen(std::string(args[0]).c_str(), "wb");
    bool written =
        out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "make_sample_table: cannot write %s\n", std::string(args[0]).c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: make_sample_table FILE | make_sample_table --list FILE\n");
  return 2;
}
