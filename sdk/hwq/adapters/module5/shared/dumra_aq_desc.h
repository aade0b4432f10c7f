// Parameter bytes of an admin-queue descriptor (little-endian), the buffer flags a command sets,
// and the send of a filled descriptor: what every firmware command function is built from.
#pragma once
#include <cstring>

#include "dumra_api.h"

inline void dumra_desc_put16(dumra_aq_desc* desc, uint32_t at, uint16_t value) {
  std::memcpy(desc->params + at, &value, 2);
}
inline void dumra_desc_put32(dumra_aq_desc* desc, uint32_t at, uint32_t value) {
  std::memcpy(desc->params + at, &value, 4);
}
inline uint16_t dumra_desc_get16(const dumra_aq_desc* desc, uint32_t at) {
  uint16_t value;
  std::memcpy(&value, desc->params + at, 2);
  return value;
}
inline uint32_t dumra_desc_get32(const dumra_aq_desc* desc, uint32_t at) {
  uint32_t value;
  std::memcpy(&value, desc->params + at, 4);
  return value;
}
// A buffer of `length` bytes: read by the device (`to_device`) or filled by it; buffers longer
// than 512 bytes are marked so.
inline void dumra_desc_attach(dumra_aq_desc* desc, uint32_t length, bool to_device) {
  desc->flags |= DUMRA_AQ_FLAG_BUF;
  if (to_device) desc->flags |= DUMRA_AQ_FLAG_RD;
  if (length > 512) desc->flags |= DUMRA_AQ_FLAG_LB;
}
inline void dumra_desc_out16(const dumra_aq_desc* desc, uint32_t at, uint16_t* out) {
  if (out != nullptr) *out = dumra_desc_get16(desc, at);
}
