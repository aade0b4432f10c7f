// One 40 GbE function's host memory cache: the object limits and sizes it reports, the segment
// descriptors software programs, and the resolver that finds an object (a queue context) in host
// memory through them.
#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

// Resolves a queue number to the queue context that software placed in host memory. A write to the
// command register joins the two data registers into a segment descriptor, stored by index in
// hmc_segments_ under mutex_. HmcObjectAddress works out an object's offset from the base, count
// and size registers, then follows the matching descriptor directly or through a page of pointers.
// QueueContext reads the bytes found there and extracts the ring fields, so software has to
// program registers and descriptors before a lookup can succeed.
constexpr uint32_t kFgHmcTxObjSize = 0xC2004, kFgHmcQueueMax = 0xC2008;
constexpr uint32_t kFgHmcRxObjSize = 0xC200C, kFgHmcFcoeCtxSize = 0xC2010;
constexpr uint32_t kFgHmcFcoeMax = 0xC2014, kFgHmcFcoeFilterSize = 0xC2018;
constexpr uint32_t kFgHmcFcoeFilterMax = 0xC20D0;
constexpr uint32_t kFgHmcSdCommand = 0xC0000, kFgHmcSdLow = 0xC0100, kFgHmcSdHigh = 0xC0200;
constexpr uint32_t kFgHmcObjBase = 0xC6200, kFgHmcObjCount = 0xC6300;
constexpr uint32_t kFgHmcSdValid = 0x1, kFgHmcSdDirect = 0x2;

// Bits [lsb, lsb + width) of a little-endian image (width up to 64).
uint64_t FgHmcBits(const std::vector<uint8_t>& image, unsigned lsb, unsigned width) {
  // Collected bit by bit, so a field may start inside a byte and span several: lsb 89 begins at
  // bit 1 of byte 11. Bits beyond the end of the image read as zero.
  uint64_t value = 0;
  for (unsigned bit = 0; bit < width; ++bit) {
    const unsigned at = lsb + bit;
    if (at / 8 < image.size() && (image[at / 8] >> (at % 8) & 1) != 0) value |= uint64_t{1} << bit;
  }
  return value;
}

}  // namespace

void FortygeFunction::AppendHmcRegisters(std::vector<RegisterDef>& table) {
  // Object sizes as log2: 128-byte transmit contexts, 32-byte receive contexts, 64-byte FCoE
  // contexts and filters.
  table.push_back(
      {.name = "GLHMC_LANTXOBJSZ", .offset = kFgHmcTxObjSize, .reset = 7, .write_mask = 0});
  table.push_back(
      {.name = "GLHMC_LANQMAX", .offset = kFgHmcQueueMax, .reset = 0x600, .write_mask = 0});
  table.push_back(
      {.name = "GLHMC_LANRXOBJSZ", .offset = kFgHmcRxObjSize, .reset = 5, .write_mask = 0});
  table.push_back(
      {.name = "GLHMC_FCOEDDPOBJSZ", .offset = kFgHmcFcoeCtxSize, .reset = 6, .write_mask = 0});
  table.push_back(
      {.name = "GLHMC_FCOEMAX", .offset = kFgHmcFcoeMax, .reset = 0x1000, .write_mask = 0});
  table.push_back(
      {.name = "GLHMC_FCOEFOBJSZ", .offset = kFgHmcFcoeFilterSize, .reset = 6, .write_mask = 0});
  table.push_back(
      {.name = "GLHMC_FCOEFMAX", .offset = kFgHmcFcoeFilterMax, .reset = 0x8000, .write_mask = 0});
  table.push_back({.name = "PFHMC_SDDATALOW", .offset = kFgHmcSdLow});
  table.push_back({.name = "PFHMC_SDDATAHIGH", .offset = kFgHmcSdHigh});
  table.push_back({.name = "PFHMC_SDCMD",
                   .offset = kFgHmcSdCommand,
                   // The descriptor is taken once the access ends: a mapped register set
                   // delivers the command before the data registers behind it.
                   .on_write = [this](RegisterFile& file, uint64_t, uint64_t value) {
                     // Without bit 31 the write stores no descriptor.
                     if ((value & 0x80000000u) == 0) return;
                     file.RunAfterAccess([this, &file, value] {
                       const uint64_t descriptor =
                           (file.Peek(kFgHmcSdHigh) & 0xFFFFFFFFu) << 32 |
                           (file.Peek(kFgHmcSdLow) & 0xFFFFFFFFu);
                       std::lock_guard<std::mutex> lock(mutex_);
                       // The low 12 bits pick the segment. A later command for the same index
                       // replaces the descriptor, so one with its valid bit clear makes lookups
                       // there fail.
                       hmc_segments_[static_cast<uint32_t>(value) & 0xFFF] = descriptor;
                     });
                   }});
}

std::optional<uint64_t> FortygeFunction::HmcObjectAddress(unsigned type, uint32_t index) {
  static const uint32_t kSizeRegisters[5] = {0, kFgHmcTxObjSize, kFgHmcRxObjSize,
                                             kFgHmcFcoeCtxSize, kFgHmcFcoeFilterSize};
  // Entry 0 of the size table is a filler; this check keeps both the table index and type - 1 in
  // range.
  if (type < 1 || type > 4) return std::nullopt;
  // Types are 0x200 apart and functions 4 bytes apart: type 2 on function 1 gives 0x204, hence
  // base register 0xC6404 and count register 0xC6504.
  const uint32_t at = 0x200 * (type - 1) + 4 * function_;
  const uint64_t base = (registers_.Peek(kFgHmcObjBase + at) & 0xFFFFFFFFu) * 512;
  const uint64_t count = registers_.Peek(kFgHmcObjCount + at) & 0xFFFFFFFFu;
  if (index >= count) return std::nullopt;
  // The register holds a log2, so 7 means 128 bytes; the mask keeps the shift below 64.
  const uint64_t size = uint64_t{1} << (registers_.Peek(kSizeRegisters[type]) & 0x3F);
  const uint64_t offset = base + size * index;
  uint64_t descriptor = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A segment covers 2 MB. Offset 0x345678 falls in segment 1, and 0x145678 remains inside it.
    const auto it = hmc_segments_.find(static_cast<uint32_t>(offset >> 21));
    if (it == hmc_segments_.end()) return std::nullopt;
    descriptor = it->second;
  }
  if ((descriptor & kFgHmcSdValid) == 0) return std::nullopt;
  const uint64_t address = descriptor & ~uint64_t{0xFFF};
  // A direct descriptor points at the segment's memory itself; otherwise it points at a page of
  // 512 eight-byte pointers, one per 4 KB.
  if ((descriptor & kFgHmcSdDirect) != 0) return address + (offset & 0x1FFFFF);
  uint64_t pointer = 0;
  // For offset 0x345678 the pointer index is 0x145 and the byte within the page 0x678. Bit 0 of
  // the pointer marks it valid.
  if (!memory_.ReadValue(address + 8 * ((offset >> 12) & 0x1FF), 8, &pointer) || (pointer & 1) == 0)
    return std::nullopt;
  return (pointer & ~uint64_t{0xFFF}) + (offset & 0xFFF);
}

std::optional<FortygeQueueContext> FortygeFunction::QueueContext(bool transmit, uint32_t queue) {
  const std::optional<uint64_t> at = HmcObjectAddress(transmit ? 1 : 2, queue);
  if (!at) return std::nullopt;
  FortygeQueueContext context;
  context.image.resize(transmit ? 128 : 32);
  // One read is enough: bases are multiples of 512 and contexts are 128 or 32 bytes, so none
  // crosses a 4 KB page.
  if (!memory_.Read(*at, context.image.data(), context.image.size())) return std::nullopt;
  // Stored in 128-byte units: 0x1234 means address 0x91A00.
  context.ring_base = FgHmcBits(context.image, 32, 57) << 7;
  if (transmit) {
    context.ring_length = static_cast<uint32_t>(FgHmcBits(context.image, 161, 13));
  } else {
    context.ring_length = static_cast<uint32_t>(FgHmcBits(context.image, 89, 13));
    // Also in 128-byte units, so 16 means 2048 bytes.
    context.buffer_size = static_cast<uint32_t>(FgHmcBits(context.image, 102, 7) << 7);
  }
  return context;
}

}  // namespace sim
