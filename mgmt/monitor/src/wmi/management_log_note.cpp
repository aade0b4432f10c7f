// The note entry ClearEVL adds to the emptied management log.
#include "management_log_note.h"

#include <cstring>

namespace {

constexpr char kClearNotePrefix[] = "Kvt Health WMI method provider: EVLInfo::ClearEVL()";
// With a text of 226 bytes the entry is 28 + 226 + 1 = 255 bytes long, the largest value one byte
// holds.
constexpr size_t kClearNoteTextMax = 226;  // the entry's length field then stays within a byte
constexpr size_t kNoteHeaderBytes = 28;

void PutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

}  // namespace

std::string ClearNoteText(const WCHAR* adminNote) {
  std::string text = kClearNotePrefix;
  if (adminNote != nullptr) {
    std::string note;
    // The length -1 makes the size include the terminating zero, so 1 means an empty note and 0 a
    // failed conversion. Both leave the note empty, and the text then ends in " []".
    const int size = WideCharToMultiByte(CP_ACP, 0, adminNote, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      note.resize(static_cast<size_t>(size));
      if (WideCharToMultiByte(CP_ACP, 0, adminNote, -1, note.data(), size, nullptr, nullptr) ==
          size)
        note.resize(strnlen(note.c_str(), note.size()));
      else
        note.clear();
    }
    text += " [" + note + "]";
  }
  // The cut comes after the closing bracket is added, so a long note loses its "]" as well as its
  // tail.
  if (text.size() > kClearNoteTextMax) text.resize(kClearNoteTextMax);
  return text;
}

std::vector<BYTE> ClearNoteEntry(const std::string& text, const SYSTEMTIME& t) {
  // The zero fill supplies the bytes not written below, among them the text's terminator. With the
  // prefix alone, 51 bytes, the entry is 28 + 51 + 1 = 80 bytes.
  std::vector<BYTE> entry(kNoteHeaderBytes + text.size() + 1, 0);
  BYTE* e = entry.data();
  PutU16(e, static_cast<WORD>(entry.size()));
  e[6] = 1;
  e[7] = 2;  // the state byte a repair sets to 6
  PutU16(e + 8, 33);
  PutU16(e + 10, 1);
  // The year is split to fit bytes: 2024 becomes 20 and 24.
  const BYTE when[6] = {static_cast<BYTE>(t.wYear / 100), static_cast<BYTE>(t.wYear % 100),
                        static_cast<BYTE>(t.wMonth),      static_cast<BYTE>(t.wDay),
                        static_cast<BYTE>(t.wHour),       static_cast<BYTE>(t.wMinute)};
  memcpy(e + 12, when, sizeof when);
  memcpy(e + 18, when, sizeof when);
  e[24] = 1;
  memcpy(e + kNoteHeaderBytes, text.data(), text.size());
  return entry;
}
