#ifndef AGENDA_TESTS_SUPPORT_TABLE_BUILDER_H_
#define AGENDA_TESTS_SUPPORT_TABLE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace agenda::testing {

// A field of a table to build.
struct FieldSpec {
  std::string name;  // up to 11 bytes; stored padded with zero bytes
  char type = 'C';
  uint8_t width = 10;
  uint8_t decimals = 0;
};

// Builds the bytes of a dBASE table: a 32-byte header, one 32-byte
// descriptor per field, the 0Dh terminator, the records, and the 1Ah end
// mark. Each record is given as its stored bytes (deletion flag first);
// Record() lays out a live record from field texts.
class TableBuilder {
 public:
  explicit TableBuilder(std::vector<FieldSpec> fields) : fields_(std::move(fields)) {}

  TableBuilder& Version(uint8_t version) {
    version_ = version;
    return *this;
  }
  // Overrides the record count in the header (default: the records added).
  TableBuilder& HeaderRecordCount(int32_t count) {
    header_count_ = count;
    has_header_count_ = true;
    return *this;
  }
  // Overrides the record length in the header (default: 1 + the widths).
  TableBuilder& RecordLength(uint16_t length) {
    record_length_ = length;
    has_record_length_ = true;
    return *this;
  }
  TableBuilder& NoEndMark() {
    end_mark_ = false;
    return *this;
  }

  // Adds one record from its stored bytes, taken as they are.
  TableBuilder& RawRecord(const std::string& bytes) {
    records_.push_back(bytes);
    return *this;
  }
  // Adds one record: flag byte, then each value left-aligned and padded with
  // blanks (or cut) to its field's width.
  TableBuilder& Record(const std::vector<std::string>& values, char flag = ' ');

  uint16_t record_length() const;
  uint16_t header_length() const;
  std::string Build() const;
  // Writes Build() to path.
  void WriteTo(const std::string& path) const;

 private:
  std::vector<FieldSpec> fields_;
  std::vector<std::string> records_;
  uint8_t version_ = 0x03;
  int32_t header_count_ = 0;
  bool has_header_count_ = false;
  uint16_t record_length_ = 0;
  bool has_record_length_ = false;
  bool end_mark_ = true;
};

// A memo file of blocks 512-byte blocks with next_free_block in bytes 0 to 3.
std::string MemoFileBytes(int32_t next_free_block, int blocks = 1);

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_TABLE_BUILDER_H_
