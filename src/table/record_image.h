#ifndef AGENDA_TABLE_RECORD_IMAGE_H_
#define AGENDA_TABLE_RECORD_IMAGE_H_

#include <cstdint>

#include "file/table_file.h"
#include "util/date_text.h"

namespace agenda {

// How one field of a record is held in the record image. A field of a type
// the image does not know gets a text slot of its own, so that the fields
// behind it keep their places.
enum class SlotKind : uint8_t {
  kText,     // "C", "M" and unknown types: length byte + width characters
  kDate,     // "D": length byte + 10 characters, display form
  kLogical,  // "L": one byte, 1 true, 0 false
  kNumber,   // "N": a 6-byte real
};

inline constexpr uint32_t kDateSlotCapacity = 10;
// The largest slot: a text slot of a 255-character field.
inline constexpr uint32_t kLargestSlot = 256;

SlotKind KindOf(const FieldDescriptor& field);

// Bytes the field takes in the image.
uint32_t SlotSize(const FieldDescriptor& field);

// Converts the field's stored bytes (field.Width of them) into its slot,
// dates under dates. Reads and writes nothing outside the field and the slot.
void FieldToSlot(const FieldDescriptor& field, const uint8_t* stored, uint8_t* slot,
                 const DateSettings& dates);

// Formats the slot into the field's stored bytes (field.Width of them),
// blanks where the value does not reach; dates under dates.
void SlotToField(const FieldDescriptor& field, const uint8_t* slot, uint8_t* stored,
                 const DateSettings& dates);

// True when the two slots hold the same value (bytes past a text's length,
// the size of a "true" byte and the mantissa of a zero do not count).
bool SlotsEqual(const FieldDescriptor& field, const uint8_t* a, const uint8_t* b);

// The deletion byte of the image for a stored flag byte.
inline uint8_t FlagToImage(uint8_t stored_flag) { return stored_flag == '*' ? 1 : 0; }

}  // namespace agenda

#endif  // AGENDA_TABLE_RECORD_IMAGE_H_
