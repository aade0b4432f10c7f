// Monitor profiles: a section of the monitor information file chosen by the board's serial text
// (or "Any serial number"), copied as a one-section file and converted into mode records. Every
// offset the file gives is checked against its length, and the chain of sections is walked at
// most as many times as sections fit in the file.
#include <cstring>

#include "edid.h"
#include "settings.h"

namespace {

// Picks one section out of a monitor information file and turns its entries into mode records.
// ProfileMatch searches the header's four offsets and then the linked chain for a matching name,
// and writes a small file holding only that section. ProfileToModes expands that file into a
// head's buffer, and ProfileFindTiming later searches the buffer for a requested mode. The chosen
// section sits at byte 48 and its entries at 156, so its entry count is the word at 152 in both
// buffers.
#define PF_NO_SECTION 0xFFFFu
#define PF_CHAIN_MARKER 201

USHORT PfWord(const UCHAR* p) { return static_cast<USHORT>(p[0] | p[1] << 8); }
ULONG PfDword(const UCHAR* p) {
  return p[0] | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}
void PfPutWord(UCHAR* p, USHORT v) { p[0] = static_cast<UCHAR>(v), p[1] = static_cast<UCHAR>(v >> 8); }

struct PfFile {
  const UCHAR* Data;
  ULONG Bytes;
};

// The section at `offset` when its header lies inside the file.
const UCHAR* PfSection(const PfFile& f, ULONG offset) {
  // The first test keeps the subtraction from wrapping; adding the section size to the offset
  // instead could overflow.
  if (offset > f.Bytes || f.Bytes - offset < PROFILE_SECTION_BYTES) return nullptr;
  return f.Data + offset;
}

// Entries of a section that lie inside the file.
ULONG PfEntries(const PfFile& f, const UCHAR* section) {
  const ULONG count = PfWord(section + 104);
  // Relies on the section having come from PfSection, or the subtraction could wrap. A 300-byte
  // file with its section at 48 has room for (300 - 48 - 108) / 48 = 3 entries.
  const ULONG room = (f.Bytes - static_cast<ULONG>(section - f.Data) - PROFILE_SECTION_BYTES) /
                     PROFILE_ENTRY_BYTES;
  return count < room ? count : room;
}

typedef BOOLEAN (*PfTest)(const UCHAR* section, const char* text, ULONG head);

BOOLEAN PfNameIs(const UCHAR* section, const char* text, ULONG chars) {
  for (ULONG i = 0; i < chars; ++i) {
    const char c = static_cast<char>(section[4 + i]);
    if (c != text[i]) return FALSE;
    // Both texts end here together, so the bytes after the terminator are not compared.
    if (c == 0) return TRUE;
  }
  return TRUE;
}

BOOLEAN PfSerialTest(const UCHAR* section, const char* text, ULONG head) {
  // Bit 0x4 marks a section for head 1, so a matching serial text still fails on the other head.
  const BOOLEAN second = (PfDword(section + 100) & 0x4) != 0;
  return PfNameIs(section, text, 32) && second == (head == 1);
}

BOOLEAN PfAnyTest(const UCHAR* section, const char* text, ULONG) {
  return PfNameIs(section, text, 16);
}

const UCHAR* PfFindHeader(const PfFile& f, PfTest test, const char* text, ULONG head) {
  for (ULONG i = 0; i < 4; ++i) {
    const USHORT offset = PfWord(f.Data + 40 + 2 * i);
    // An empty or unusable slot does not end the search; the later slots are still tried.
    if (offset == PF_NO_SECTION) continue;
    const UCHAR* s = PfSection(f, offset);
    if (s != nullptr && test(s, text, head)) return s;
  }
  return nullptr;
}

const UCHAR* PfFindChain(const PfFile& f, PfTest test, const char* text, ULONG head) {
  if (PfWord(f.Data + 32) != PF_CHAIN_MARKER) return nullptr;
  ULONG element = PfWord(f.Data + 34);
  // A chain that loops ends after as many elements as the file can hold.
  for (ULONG steps = f.Bytes / (4 + PROFILE_SECTION_BYTES); steps != 0; --steps) {
    // The first link is a word and later ones are doublewords, hence two end marks. The last test
    // keeps the four-byte link inside the file, and the caller's 48-byte minimum keeps f.Bytes - 4
    // from wrapping.
    if (element == PF_NO_SECTION || element == 0xFFFFFFFFu || element > f.Bytes - 4) break;
    const UCHAR* s = PfSection(f, element + 4);
    if (s == nullptr) break;
    if (test(s, text, head)) return s;
    element = PfDword(f.Data + element);
  }
  return nullptr;
}

const UCHAR* PfFind(const PfFile& f, PfTest test, const char* text, ULONG head) {
  const UCHAR* s = PfFindHeader(f, test, text, head);
  return s != nullptr ? s : PfFindChain(f, test, text, head);
}

// The board's serial texts, each ended within its field.
void PfText(const char* field, ULONG size, char* out) {
  ULONG i = 0;
  // Copies at most 32 characters, so the output needs 33 bytes for the terminator.
  for (; i < size && i < 32 && field[i] != 0; ++i) out[i] = field[i];
  out[i] = 0;
}

}  // namespace

ULONG ProfileMatch(PVIDEO_PRIV_DEVICE_EXTENSION extension, const UCHAR* file, ULONG file_bytes,
                   ULONG head, UCHAR* out, ULONG out_bytes) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  if (file == nullptr || file_bytes < PROFILE_HEADER_BYTES)
    return ChipRaise(state, 0x90024070u);
  const PfFile f = {file, file_bytes};
  char serial[33], alternate[33];
  PfText(state->SerialText, sizeof state->SerialText, serial);
  PfText(state->HeadSerial, sizeof state->HeadSerial, alternate);
  // Goes from the most to the least specific: the board's serial text, the alternate text, the
  // section for any serial number, and last, if the setting allows it, the first usable header
  // slot whatever its name.
  const UCHAR* s = PfFind(f, PfSerialTest, serial, head);
  if (s == nullptr) s = PfFind(f, PfSerialTest, alternate, head);
  if (s == nullptr) s = PfFind(f, PfAnyTest, "Any serial numbe", head);
  if (s == nullptr && extension->Settings.Value[kRowGenericInfoFile] == 1) {
    for (ULONG i = 0; i < 4 && s == nullptr; ++i) {
      const USHORT offset = PfWord(file + 40 + 2 * i);
      if (offset != PF_NO_SECTION) s = PfSection(f, offset);
    }
  }
  if (s == nullptr || out_bytes < PROFILE_RECORDS_AT) return ChipRaise(state, 0x90024070u);
  std::memcpy(out, file, PROFILE_HEADER_BYTES);
  // The copied header still holds the source file's offsets. The chain is closed, slot 0 points at
  // the section that follows, and the other slots are emptied.
  PfPutWord(out + 34, PF_NO_SECTION);
  PfPutWord(out + 40, PROFILE_HEADER_BYTES);
  for (ULONG i = 1; i < 4; ++i) PfPutWord(out + 40 + 2 * i, PF_NO_SECTION);
  UCHAR* section = out + PROFILE_HEADER_BYTES;
  std::memcpy(section, s, PROFILE_SECTION_BYTES);
  PfPutWord(section + 106, PROFILE_RECORDS_AT);
  // Entries past the file's end or the caller's buffer are dropped.
  ULONG entries = PfEntries(f, s);
  // An output buffer of 444 bytes holds (444 - 156) / 48 = 6 entries. The stored count is the
  // reduced one, so later readers stay within what was copied.
  const ULONG room = (out_bytes - PROFILE_RECORDS_AT) / PROFILE_ENTRY_BYTES;
  if (entries > room) entries = room;
  PfPutWord(section + 104, static_cast<USHORT>(entries));
  std::memcpy(out + PROFILE_RECORDS_AT, s + PROFILE_SECTION_BYTES, entries * PROFILE_ENTRY_BYTES);
  return state->Status;
}

void ProfileToModes(const UCHAR* profile, ULONG profile_bytes, UCHAR* head_buffer,
                    ULONG records) {
  if (profile_bytes < PROFILE_RECORDS_AT || records == 0) return;
  std::memcpy(head_buffer, profile, PROFILE_RECORDS_AT);
  ULONG count = PfWord(profile + 152);
  // The count is capped by the entries the profile can hold and then by the records the head
  // buffer can take, and the capped value is stored for ProfileFindTiming.
  const ULONG in_profile = (profile_bytes - PROFILE_RECORDS_AT) / PROFILE_ENTRY_BYTES;
  if (count > in_profile) count = in_profile;
  if (count > records) count = records;
  PfPutWord(head_buffer + 152, static_cast<USHORT>(count));
  for (ULONG n = 0; n < count; ++n) {
    const UCHAR* e = profile + PROFILE_RECORDS_AT + PROFILE_ENTRY_BYTES * n;
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = r.DesktopWidth = PfWord(e);
    r.Height = r.DesktopHeight = PfWord(e + 2);
    r.Refresh = PfWord(e + 6);
    r.LineFrequency = PfWord(e + 8);
    r.Depth = PfWord(e + 10);
    r.Variant = PfWord(e + 12);
    r.PixelClock = PfDword(e + 16);
    r.HFrontPorch = PfWord(e + 22), r.HSyncWidth = PfWord(e + 24);
    r.HBackPorch = PfWord(e + 26), r.HBorder = PfWord(e + 28);
    r.VFrontPorch = PfWord(e + 32), r.VSyncWidth = PfWord(e + 34);
    r.VBackPorch = PfWord(e + 36), r.VBorder = PfWord(e + 38);
    // Four separate bytes become four flag bits: nonzero bytes 42 and 46 give 1 | 8 = 9.
    r.TimingFlags = (e[42] ? 1u : 0) | (e[40] ? 2u : 0) | (e[44] ? 4u : 0) | (e[46] ? 8u : 0);
    std::memcpy(head_buffer + PROFILE_RECORDS_AT + sizeof r * n, &r, sizeof r);
  }
}

ULONG ProfileFindTiming(PHAL state, const UCHAR* head_buffer, ULONG records,
                        VIDEO_PRIV_MODE_RECORD* record) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG count = PfWord(head_buffer + 152);
  if (count > records) count = records;
  // Depth becomes bytes per pixel, so 15 and 16 both give 2.
  ULONG bytes = (record->Depth + 7) / 8;
  if (bytes == 0) bytes = 1;
  for (ULONG n = 0; n < count; ++n) {
    VIDEO_PRIV_MODE_RECORD r;
    std::memcpy(&r, head_buffer + PROFILE_RECORDS_AT + sizeof r * n, sizeof r);
    if (r.Width == 0xFFFFFFFFu) break;  // the buffer holds no profile
    if (r.Width != record->Width || r.Height != record->Height) continue;
    // A stored record's Depth is a mask with one bit per pixel size: 0x0B accepts 1, 2 and 4
    // bytes. The limit of 32 keeps the shift within the width of the value.
    if (bytes > 32 || !((r.Depth >> (bytes - 1)) & 1) || !(r.Variant & record->Variant)) continue;
    // Copies twelve consecutive fields starting at Refresh, so it depends on their order in the
    // mode record.
    std::memcpy(&record->Refresh, &r.Refresh, 12 * sizeof(ULONG));
    return state->Status;
  }
  return ChipRaise(state, 0x90026070u);
}
