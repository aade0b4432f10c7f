// The record templates that the service writes into a data card's entry (the key dictionaries the
// firmware reads the records by) and the helpers that stamp a record's header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "optioncard_layout.h"

namespace nictherm {

struct TemplateKey {
  char name[9];  // 8 characters, space-padded
  uint8_t kind;
  uint16_t index;
  uint8_t value_type;
  uint8_t length;
};

struct RecordTemplate {
  const char* tag;
  uint8_t type;
  char key_class;
  const TemplateKey* keys;
  uint16_t key_count;
  size_t record_size;    // header and values
  size_t template_size;  // header, keys and the six zero bytes
};

const RecordTemplate& IdentityTemplate();
const RecordTemplate& PowerTemplate();
const RecordTemplate& PortTemplate();
const RecordTemplate& FunctionTemplate();

// Writes the template's bytes with the given record count; false when `size` is not its size.
bool EncodeTemplate(const RecordTemplate& t, uint8_t record_count, uint8_t* out, size_t size);

// Tag, type and instance of a record; the two bytes after them zero.
void StampRecord(optioncard::RecordHeader* header, const char (&tag)[4], uint8_t type, uint8_t instance);

}  // namespace nictherm
