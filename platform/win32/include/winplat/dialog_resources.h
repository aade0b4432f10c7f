// A module's user-interface resources, declared in C++ like its string table
// (winplat/resources.h): string tables in a language of their own, dialog templates and icons.
//
//   WINPLAT_STRING_TABLE_IN(app_strings_ja, 0x0411, {1, u"..."}, {2, u"..."});
//
//   WINPLAT_DIALOG(app_dialog_101_en, .id = 101, .language = 0x0409, .title = u"Setup",
//       .style = DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, .cx = 298, .cy = 97,
//       .font = u"MS Sans Serif", .font_size = 8,
//       .controls = {{.id = 1002, .cls = u"Button", .text = u"&Install",
//                     .style = BS_DEFPUSHBUTTON | WS_TABSTOP, .x = 7, .y = 76, .cx = 50, .cy =
//                     14}});
//
//   WINPLAT_ICON(app_icon_102, 102);
//
// Positions and sizes are dialog units of the dialog's font. The platform picks a dialog's or a
// string's language by its resource rules (winuser.h).
#pragma once
#include "winplat/resources.h"

namespace winplat {

struct DialogControl {
  WORD id = 0;
  const char16_t* cls = nullptr;  // "Button", "Static", "Edit", "RICHEDIT", "SysListView32", ...
  const char16_t* text = u"";
  DWORD style = 0;  // WS_CHILD | WS_VISIBLE are implied
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD resource = 0;  // the icon of an SS_ICON static
};

struct DialogDeclaration {
  WORD id = 0;
  WORD language = 0x0409;
  const char16_t* title = u"";
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  const char16_t* font = u"MS Sans Serif";
  WORD font_size = 8;
  DialogControl controls[32] = {};  // up to the first without a class
};

namespace resources {

inline constexpr uint32_t kDialogKind = 3;
inline constexpr uint32_t kIconKind = 4;

// Dialog payload: u32 id, u32 style, i16 x y cx cy, u16 font size, u16 control count, title,
// font face; then per control: u32 id, u32 style, i16 x y cx cy, u16 resource, class, text, all
// texts zero-terminated UTF-16, each control aligned to 4 bytes.
constexpr void WriteDialog(Writer& w, const DialogDeclaration& d) {
  size_t base = w.pos;
  unsigned count = 0;
  while (count < 32 && d.controls[count].cls) ++count;
  w.U32(d.id);
  w.U32(d.style);
  w.U16(static_cast<uint16_t>(d.x));
  w.U16(static_cast<uint16_t>(d.y));
  w.U16(static_cast<uint16_t>(d.cx));
  w.U16(static_cast<uint16_t>(d.cy));
  w.U16(d.font_size);
  w.U16(count);
  w.Text(d.title);
  w.Text(d.font);
  for (unsigned i = 0; i < count; ++i) {
    const DialogControl& c = d.controls[i];
    w.Align(base, 4);
    w.U32(c.id);
    w.U32(c.style);
    w.U16(static_cast<uint16_t>(c.x));
    w.U16(static_cast<uint16_t>(c.y));
    w.U16(static_cast<uint16_t>(c.cx));
    w.U16(static_cast<uint16_t>(c.cy));
    w.U16(c.resource);
    w.Text(c.cls);
    w.Text(c.text);
  }
  w.Align(base, 4);
}

constexpr size_t DialogRecordSize(const DialogDeclaration& d) {
  Writer w;
  WriteRecord(w, kDialogKind, d.language, [&] { WriteDialog(w, d); });
  return w.pos;
}

template <size_t Size>
constexpr Blob<Size> MakeDialogRecord(const DialogDeclaration& d) {
  Blob<Size> blob{};
  Writer w{blob.bytes, 0};
  WriteRecord(w, kDialogKind, d.language, [&] { WriteDialog(w, d); });
  return blob;
}

template <size_t N>
constexpr size_t LanguageStringRecordSize(WORD language, const StringResource (&entries)[N]) {
  Writer w;
  WriteRecord(w, kStringTableKind, language, [&] { WriteStringTable(w, entries); });
  return w.pos;
}

template <size_t Size, size_t N>
constexpr Blob<Size> MakeLanguageStringRecord(WORD language, const StringResource (&entries)[N]) {
  Blob<Size> blob{};
  Writer w{blob.bytes, 0};
  WriteRecord(w, kStringTableKind, language, [&] { WriteStringTable(w, entries); });
  return blob;
}

constexpr size_t IconRecordSize() {
  Writer w;
  WriteRecord(w, kIconKind, 0, [&] { w.U32(0); });
  return w.pos;
}

template <size_t Size>
constexpr Blob<Size> MakeIconRecord(WORD id) {
  Blob<Size> blob{};
  Writer w{blob.bytes, 0};
  WriteRecord(w, kIconKind, 0, [&] { w.U32(id); });
  return blob;
}

}  // namespace resources
}  // namespace winplat

#define WINPLAT_STRING_TABLE_IN(name, language, ...)                                              \
  static constexpr ::winplat::StringResource name##_entries[] = {__VA_ARGS__};                    \
  static constexpr size_t name##_record_size =                                                    \
      ::winplat::resources::LanguageStringRecordSize(language, name##_entries);                   \
  static constexpr ::winplat::resources::Blob<name##_record_size> name WINPLAT_RESOURCE_SECTION = \
      ::winplat::resources::MakeLanguageStringRecord<name##_record_size>(language, name##_entries)

#define WINPLAT_DIALOG(name, ...)                                                                 \
  static constexpr ::winplat::DialogDeclaration name##_declaration = {__VA_ARGS__};               \
  static constexpr size_t name##_record_size =                                                    \
      ::winplat::resources::DialogRecordSize(name##_declaration);                                 \
  static constexpr ::winplat::resources::Blob<name##_record_size> name WINPLAT_RESOURCE_SECTION = \
      ::winplat::resources::MakeDialogRecord<name##_record_size>(name##_declaration)

#define WINPLAT_ICON(name, id)                                                             \
  static constexpr ::winplat::resources::Blob<::winplat::resources::IconRecordSize()> name \
      WINPLAT_RESOURCE_SECTION =                                                           \
          ::winplat::resources::MakeIconRecord<::winplat::resources::IconRecordSize()>(id)

// A dialog whose declaration is a constant expression (a function that lays out several
// languages' dialogs alike).
#define WINPLAT_DIALOG_FROM(name, declaration)                                                    \
  static constexpr ::winplat::DialogDeclaration name##_declaration = declaration;                 \
  static constexpr size_t name##_record_size =                                                    \
      ::winplat::resources::DialogRecordSize(name##_declaration);                                 \
  static constexpr ::winplat::resources::Blob<name##_record_size> name WINPLAT_RESOURCE_SECTION = \
      ::winplat::resources::MakeDialogRecord<name##_record_size>(name##_declaration)
