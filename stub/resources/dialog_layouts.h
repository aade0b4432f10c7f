// The layout of the package stub's dialogs, one for every language; the texts come per language
// (dialogs_en.cpp, dialogs_ja.cpp, dialogs_zh.cpp). Dialog units.
#pragma once
#include <commctrl.h>
#include <windows.h>
#include <winplat/dialog_resources.h>

#include "stub_strings.h"

namespace stubres {

// Builds the stub's dialog templates from one set of texts, so that languages differ in wording
// and font but share control ids, styles and positions. A language file fills one DialogTexts and
// hands it to STUB_DIALOGS, which calls the layout functions below, Main twice for its two sizes.
// Each function copies the language and font into the declaration and places the controls by fixed
// coordinates. A longer translation therefore has to fit the rectangle given here, in each
// language.
struct DialogTexts {
  WORD language;
  const char16_t* font;
  WORD font_size;
  const char16_t* install;
  const char16_t* extract;
  const char16_t* close;
  const char16_t* contents_title;
  const char16_t* usage_title;
  const char16_t* parameter;
  const char16_t* description;
  const char16_t* usage_help;
  const char16_t* usage_silent;
  const char16_t* usage_reboot;
  const char16_t* usage_force;
  const char16_t* usage_close;
  const char16_t* progress_title;
  const char16_t* license_title;
  const char16_t* license_intro;
  const char16_t* accept;
  const char16_t* cancel;
};

// WS_SYSMENU gives the caption its close box, which the dialog manager reports as IDCANCEL.
constexpr DWORD kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Both sizes use the same control ids, so one dialog procedure can serve either; only the dialog
// id and the heights depend on `large`.
constexpr winplat::DialogDeclaration Main(const DialogTexts& t, bool large) {
  winplat::DialogDeclaration d;
  d.id = large ? IDD_MAIN_LARGE : IDD_MAIN;
  d.language = t.language;
  d.style = kModal | WS_MINIMIZEBOX | DS_CENTER;
  d.cx = 298;
  d.cy = large ? 194 : 97;
  d.font = t.font;
  d.font_size = t.font_size;
  // The box starts at y 28, so it ends at 28 + 66 = 94 of 97 units, or at 28 + 162 = 190 of 194 in
  // the large form. Change it together with d.cy.
  short box_height = large ? 162 : 66;
  d.controls[0] = {IDC_ICON, u"Static", u"", SS_ICON, 7, 7, 21, 20, IDI_PROGRAM};
  d.controls[1] = {IDC_INSTRUCTION, u"Static", u"", SS_LEFT, 36, 7, 255, 18};
  // The RICHEDIT window class comes from the rich edit library, which has to be loaded before this
  // dialog is created, or creation fails.
  d.controls[2] = {IDC_DESCRIPTION,
                   u"RICHEDIT",
                   u"",
                   ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER,
                   7,
                   28,
                   239,
                   box_height};
  // The three buttons stand 18 units apart (y 28, 46, 64): 14 of height and a gap of 4.
  d.controls[3] = {IDC_INSTALL, u"Button", t.install, BS_DEFPUSHBUTTON | WS_TABSTOP,
                   251,         28,        40,        14};
  d.controls[4] = {IDC_EXTRACT, u"Button", t.extract, BS_PUSHBUTTON | WS_TABSTOP, 251, 46, 40, 14};
  d.controls[5] = {IDC_CLOSE, u"Button", t.close, BS_PUSHBUTTON | WS_TABSTOP, 251, 64, 40, 14};
  return d;
}

// The list covers the whole client area, 318 by 151, and there is no button; the caption's close
// box ends the dialog. WS_THICKFRAME lets the user resize the window, but a template does not make
// the list follow.
constexpr winplat::DialogDeclaration Contents(const DialogTexts& t) {
  winplat::DialogDeclaration d;
  d.id = IDD_CONTENTS;
  d.language = t.language;
  d.title = t.contents_title;
  d.style = kModal | WS_THICKFRAME;
  d.cx = 318;
  d.cy = 151;
  d.font = t.font;
  d.font_size = t.font_size;
  d.controls[0] = {IDC_CONTENTS_LIST,
                   u"SysListView32",
                   u"",
                   LVS_REPORT | WS_BORDER | WS_TABSTOP,
                   0,
                   0,
                   318,
                   151};
  return d;
}

// A table of two columns, at x 7 and x 80, with rows every 18 units from y 21. Each row is 16
// units high, room for two lines of 8, because the longer descriptions wrap.
constexpr winplat::DialogDeclaration Usage(const DialogTexts& t) {
  winplat::DialogDeclaration d;
  d.id = IDD_USAGE;
  d.language = t.language;
  d.title = t.usage_title;
  d.style = kModal | DS_CENTER;
  d.cx = 292;
  d.cy = 118;
  d.font = t.font;
  d.font_size = t.font_size;
  // 0xFFFF is the usual id for static controls that no code needs to address, so it may repeat.
  d.controls[0] = {0xFFFF, u"Static", t.parameter, SS_LEFT, 7, 7, 70, 8};
  d.controls[1] = {0xFFFF, u"Static", t.description, SS_LEFT, 80, 7, 205, 8};
  d.controls[2] = {0xFFFF, u"Static", u"", SS_ETCHEDHORZ, 7, 17, 278, 1};
  d.controls[3] = {0xFFFF, u"Static", u"/help, /h, /?", SS_LEFT, 7, 21, 70, 16};
  d.controls[4] = {0xFFFF, u"Static", t.usage_help, SS_LEFT, 80, 21, 205, 16};
  d.controls[5] = {0xFFFF, u"Static", u"/silent, /s", SS_LEFT, 7, 39, 70, 16};
  d.controls[6] = {0xFFFF, u"Static", t.usage_silent, SS_LEFT, 80, 39, 205, 16};
  d.controls[7] = {0xFFFF, u"Static", u"/reboot, /r", SS_LEFT, 7, 57, 70, 16};
  d.controls[8] = {0xFFFF, u"Static", t.usage_reboot, SS_LEFT, 80, 57, 205, 16};
  d.controls[9] = {0xFFFF, u"Static", u"/force, /f", SS_LEFT, 7, 75, 70, 16};
  d.controls[10] = {0xFFFF, u"Static", t.usage_force, SS_LEFT, 80, 75, 205, 16};
  // With IDCANCEL the button, the Esc key and the close box all send the same command.
  d.controls[11] = {IDCANCEL, u"Button", t.usage_close, BS_DEFPUSHBUTTON | WS_TABSTOP, 121, 98,
                    50,       14};
  return d;
}

// Leaves out WS_SYSMENU, unlike the other dialogs, so the caption has no close box. The bar is
// centred across: 7 + 166 + 7 = 180.
constexpr winplat::DialogDeclaration Progress(const DialogTexts& t) {
  winplat::DialogDeclaration d;
  d.id = IDD_PROGRESS;
  d.language = t.language;
  d.title = t.progress_title;
  d.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION;
  d.cx = 180;
  d.cy = 32;
  d.font = t.font;
  d.font_size = t.font_size;
  d.controls[0] = {IDC_PROGRESS, u"msctls_progress32", u"", WS_BORDER, 7, 10, 166, 13};
  return d;
}

constexpr winplat::DialogDeclaration License(const DialogTexts& t) {
  winplat::DialogDeclaration d;
  d.id = IDD_LICENSE;
  d.language = t.language;
  d.title = t.license_title;
  d.style = kModal | DS_CENTER;
  d.cx = 324;
  d.cy = 193;
  d.font = t.font;
  d.font_size = t.font_size;
  d.controls[0] = {0xFFFF, u"Static", t.license_intro, SS_LEFT, 7, 7, 310, 24};
  d.controls[1] = {IDC_LICENSE_TEXT,
                   u"Edit",
                   u"",
                   ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER,
                   7,
                   33,
                   310,
                   138};
  d.controls[2] = {IDOK, u"Button", t.accept, BS_PUSHBUTTON | WS_TABSTOP, 213, 175, 50, 14};
  // Cancel, not Accept, is the default button, so pressing Enter without moving the focus to
  // Accept does not agree to the license.
  d.controls[3] = {IDCANCEL, u"Button", t.cancel, BS_DEFPUSHBUTTON | WS_TABSTOP, 267, 175, 50, 14};
  return d;
}

}  // namespace stubres

// Every dialog of the stub in one language.
#define STUB_DIALOGS(suffix, texts)                                      \
  WINPLAT_DIALOG_FROM(stub_main_##suffix, stubres::Main(texts, false));  \
  WINPLAT_DIALOG_FROM(stub_large_##suffix, stubres::Main(texts, true));  \
  WINPLAT_DIALOG_FROM(stub_contents_##suffix, stubres::Contents(texts)); \
  WINPLAT_DIALOG_FROM(stub_usage_##suffix, stubres::Usage(texts));       \
  WINPLAT_DIALOG_FROM(stub_progress_##suffix, stubres::Progress(texts)); \
  WINPLAT_DIALOG_FROM(stub_license_##suffix, stubres::License(texts))
