// The record image: the current record as stored, as last read, and typed.

#include "table/record_image.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "errors/error_codes.h"
#include "table/dbf_table.h"
#include "table/short_bytes.h"
#include "util/date_text.h"
#include "util/number_text.h"
#include "util/real48.h"

namespace agenda {
namespace {

std::string_view Chars(const uint8_t* bytes, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(bytes), n);
}

// The characters of a text slot, its length cut to capacity (a caller may
// have written any length byte).
std::string_view SlotText(const uint8_t* slot, uint32_t capacity) {
  uint32_t length = slot[0] < capacity ? slot[0] : capacity;
  return Chars(slot + 1, length);
}

void CopyInto(uint8_t* stored, uint32_t width, std::string_view text) {
  size_t n = text.size() < width ? text.size() : width;
  if (n > 0) std::memcpy(stored, text.data(), n);
}

}  // namespace

SlotKind KindOf(const FieldDescriptor& field) {
  switch (field.Type) {
    case 'D':
      return SlotKind::kDate;
    case 'L':
      return SlotKind::kLogical;
    case 'N':
      return SlotKind::kNumber;
    default:
      return SlotKind::kText;
  }
}

uint32_t SlotSize(const FieldDescriptor& field) {
  switch (KindOf(field)) {
    case SlotKind::kDate:
      return 1 + kDateSlotCapacity;
    case SlotKind::kLogical:
      return 1;
    case SlotKind::kNumber:
      return static_cast<uint32_t>(Real48::kSize);
    case SlotKind::kText:
      break;
  }
  return static_cast<uint32_t>(field.Width) + 1;
}

namespace {

// FieldToSlot, answering the slot's size: one test of the type per field.
// Inlined into the record loop, where it runs for every field of every read.
[[gnu::always_inline]] inline uint32_t ConvertField(const FieldDescriptor& field,
                                                    const uint8_t* stored, uint8_t* slot,
                                                    const DateSettings& dates) {
  const uint32_t width = field.Width;
  switch (field.Type) {
    case 'D': {
      // A stored date is eight characters; a narrower field gives what it has.
      char* display = reinterpret_cast<char*>(slot + 1);
      if (width >= 8 && QuickDateToDisplay(dates, Chars(stored, 8), display)) {
        slot[0] = 8;
        display[8] = ' ';
        display[9] = ' ';
        static_assert(kDateSlotCapacity == 10);
      } else {
        ShortString text = DateToDisplay(dates, Chars(stored, width < 8 ? width : 8));
        size_t length = text.size() < kDateSlotCapacity ? text.size() : kDateSlotCapacity;
        slot[0] = static_cast<uint8_t>(length);
        std::memcpy(display, text.data(), length);
        std::memset(display + length, ' ', kDateSlotCapacity - length);
      }
      return 1 + kDateSlotCapacity;
    }
    case 'L': {
      // Anything but T, t, Y, y reads as false.
      char c = width > 0 ? static_cast<char>(stored[0]) : ' ';
      slot[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
      return 1;
    }
    case 'N':
      TextToNumber(Chars(stored, width)).ToBytes(slot);
      return static_cast<uint32_t>(Real48::kSize);
    default:
      slot[0] = field.Width;
      CopyShort(slot + 1, stored, width);
      return width + 1;
  }
}

}  // namespace

void FieldToSlot(const FieldDescriptor& field, const uint8_t* stored, uint8_t* slot,
                 const DateSettings& dates) {
  ConvertField(field, stored, slot, dates);
}

void SlotToField(const FieldDescriptor& field, const uint8_t* slot, uint8_t* stored,
                 const DateSettings& dates) {
  const uint32_t width = field.Width;
  if (width == 0) return;
  std::memset(stored, ' ', width);
  switch (KindOf(field)) {
    case SlotKind::kText:
      CopyInto(stored, width, SlotText(slot, width));
      return;
    case SlotKind::kDate:
      CopyInto(stored, width, DateToStorage(dates, SlotText(slot, kDateSlotCapacity)).view());
      return;
    case SlotKind::kLogical:
      stored[0] = slot[0] != 0 ? 'T' : 'F';
      return;
    case SlotKind::kNumber:
      // Right-aligned in the width; a value too wide loses its last characters.
      CopyInto(stored, width,
               NumberToText(Real48::FromBytes(slot), field.Width, field.Decimals).view());
      return;
  }
}

bool SlotsEqual(const FieldDescriptor& field, const uint8_t* a, const uint8_t* b) {
  switch (KindOf(field)) {
    case SlotKind::kText:
      return SlotText(a, field.Width) == SlotText(b, field.Width);
    case SlotKind::kDate:
      return SlotText(a, kDateSlotCapacity) == SlotText(b, kDateSlotCapacity);
    case SlotKind::kLogical:
      return (a[0] != 0) == (b[0] != 0);
    case SlotKind::kNumber:
      // An exponent byte of 0 is the value 0, whatever the other bytes hold.
      if (a[0] == 0 && b[0] == 0) return true;
      return std::memcmp(a, b, Real48::kSize) == 0;
  }
  return false;
}

void DBFTable::ImageFromSavedWhole() {
  shadow_valid_ = false;
  converted_ = 0;
  if (pas_rec_.empty() || saved_record_.empty()) return;
  DBFRecordToImage(saved_record_.data(), pas_rec_.data());
  shadow_valid_ = image_size_ > 0 && static_cast<uint32_t>(image_size_) <= kShadowCapacity;
  if (shadow_valid_) std::memcpy(shadow_, pas_rec_.data(), static_cast<size_t>(image_size_));
}

uint32_t DBFTable::SlotOffset(int16_t field) const {
  if (field < kOnDemandFieldLimit) return slot_at_[field];
  uint32_t at = slot_at_[kOnDemandFieldLimit - 1];
  for (int16_t i = kOnDemandFieldLimit - 1; i < field; ++i) at += SlotSize(FieldDescriptors()[i]);
  return at;
}

uint8_t* DBFTable::ImageSlot(int16_t field) {
  if (pas_rec_.empty() || saved_record_.empty() || field < 0 || field >= field_count_) {
    return nullptr;
  }
  const uint32_t at = SlotOffset(field);
  uint8_t* slot = pas_rec_.data() + at;
  // Without a valid shadow the slot stays as it is, as a read would have
  // left it.
  if (!on_demand_ || !shadow_valid_) return slot;
  // On demand the table has at most kOnDemandFieldLimit fields, one bit of
  // converted_ each.
  assert(field < kOnDemandFieldLimit);
  const uint64_t bit = uint64_t{1} << field;
  if ((converted_ & bit) == 0) {
    const FieldDescriptor& descriptor = FieldDescriptors()[field];
    const uint32_t size = ConvertField(descriptor, saved_record_.data() + descriptor.Position, slot,
                                       context_.Dates());
    CopyShort(shadow_ + at, slot, size);
    converted_ |= bit;
  }
  return slot;
}

void DBFTable::DBFRecordToImage(const uint8_t* record, uint8_t* image) {
  if (record == nullptr || image == nullptr) return;
  image[0] = FlagToImage(record[0]);
  const uint8_t* stored = record + 1;
  uint8_t* slot = image + 1;
  const FieldDescriptor* fields = FieldDescriptors();
  const DateSettings& dates = context_.Dates();
  for (int16_t i = 0; i < field_count_; ++i) {
    const FieldDescriptor& field = fields[i];
    slot += ConvertField(field, stored, slot, dates);
    stored += field.Width;
  }
}

void DBFTable::DBFImageToRecord(const uint8_t* image, uint8_t* record) {
  if (image == nullptr || record == nullptr) return;
  std::memset(record, ' ', record_length_);
  if (image[0] != 0) record[0] = '*';
  uint32_t at_record = 1;
  uint32_t at_image = 1;
  const FieldDescriptor* fields = FieldDescriptors();
  for (int16_t i = 0; i < field_count_; ++i) {
    const FieldDescriptor& field = fields[i];
    SlotToField(field, image + at_image, record + at_record, context_.Dates());
    at_record += field.Width;
    at_image += SlotSize(field);
  }
}

}  // namespace agenda
