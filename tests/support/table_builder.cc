/*
 * Collects fields and records in memory and lays them out as one byte string, which WriteTo puts
 * on disk. The overrides change only the numbers stored in the header, not the records that
 * follow, so a test can build a table whose header disagrees with its contents.
 */
#include "tests/support/table_builder.h"

#include <cstring>

#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

// Lowest byte first: 65 in two bytes is 41h 00h. The string must already reach at + width.
void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

TableBuilder& TableBuilder::Record(const std::vector<std::string>& values, char flag) {
  std::string record(1, flag);
  for (size_t i = 0; i < fields_.size(); ++i) {
    // A missing value becomes all blanks; values beyond the last field are ignored.
    std::string value = i < values.size() ? values[i] : std::string();
    value.resize(fields_[i].width, ' ');
    record += value;
  }
  records_.push_back(record);
  return *this;
}

uint16_t TableBuilder::record_length() const {
  if (has_record_length_) return record_length_;
  // The 1 is the flag byte: widths 10, 8, 8, 1 and 10 give 38.
  uint32_t length = 1;
  for (const FieldSpec& f : fields_) length += f.width;
  return static_cast<uint16_t>(length);
}

uint16_t TableBuilder::header_length() const {
  // One field gives 32 + 32 + 1 = 65, the last byte being the terminator.
  return static_cast<uint16_t>(32 + 32 * fields_.size() + 1);
}

std::string TableBuilder::Build() const {
  std::string bytes(header_length(), '\0');
  bytes[0] = static_cast<char>(version_);
  bytes[1] = 126;  // 2026
  bytes[2] = 12;
  bytes[3] = 22;
  int32_t count = has_header_count_ ? header_count_ : static_cast<int32_t>(records_.size());
  PutLittleEndian(bytes, 4, static_cast<uint32_t>(count), 4);
  PutLittleEndian(bytes, 8, header_length(), 2);
  PutLittleEndian(bytes, 10, record_length(), 2);
  for (size_t i = 0; i < fields_.size(); ++i) {
    size_t at = 32 + 32 * i;
    const FieldSpec& f = fields_[i];
    // A shorter name keeps the zero bytes of the initial fill as padding.
    std::memcpy(&bytes[at], f.name.data(), f.name.size() < 11 ? f.name.size() : 11);
    bytes[at + 11] = f.type;
    bytes[at + 16] = static_cast<char>(f.width);
    bytes[at + 17] = static_cast<char>(f.decimals);
  }
  bytes[header_length() - 1] = 0x0D;
  for (const std::string& r : records_) bytes += r;
  if (end_mark_) bytes += '\x1A';
  return bytes;
}

void TableBuilder::WriteTo(const std::string& path) const { WriteWholeFile(path, Build()); }

std::string MemoFileBytes(int32_t next_free_block, int blocks) {
  // blocks must be at least 1, as the number below needs four bytes to go into.
  std::string bytes(static_cast<size_t>(512 * blocks), '\0');
  PutLittleEndian(bytes, 0, static_cast<uint32_t>(next_free_block), 4);
  return bytes;
}

}  // namespace agenda::testing
