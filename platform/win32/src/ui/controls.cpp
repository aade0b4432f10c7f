// The controls' own window procedures: buttons, static texts, edit and rich-edit boxes, the
// progress bar and the list view.
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

#include "ui/window.h"

namespace winplat::ui {

namespace {

// SendMessageW runs the parent's handler before it returns. The control's id travels in the low
// word of WPARAM and the code in the high word; a control without a parent tells nobody.
void Notify(Window* w, WORD code) {
  if (w->parent)
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code),
                 reinterpret_cast<LPARAM>(w->handle));
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case BM_CLICK:
      // A disabled button takes no click.
      if (!(w->style & WS_DISABLED)) Notify(w, BN_CLICKED);
      return 0;
    case BM_SETSTYLE:
      // The low 16 bits hold the button's own style and are replaced; the upper 16 hold general
      // window styles such as WS_DISABLED and must survive.
      w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFF);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case STM_SETICON: {
      // The caller gets the old icon back; nothing is destroyed here.
      HICON previous = w->icon;
      w->icon = reinterpret_cast<HICON>(wp);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(w->icon);
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Selection bounds within the text: -1 as the end means the end, -1 as the start no selection
// (the caret at the end).
void Select(Window* w, LONG start, LONG end) {
  LONG n = static_cast<LONG>(w->text.size());
  // With 5 characters of text, (0, -1) selects 0 to 5, (-1, 3) puts the caret at 5, and (4, 2) is
  // swapped to 2 to 4. The result satisfies 0 <= sel_start <= sel_end <= n, which the callers rely
  // on for indexing.
  if (start < 0) start = end = n;
  if (end < 0 || end > n) end = n;
  if (start > n) start = n;
  if (start > end) std::swap(start, end);
  w->sel_start = start;
  w->sel_end = end;
}

// Replaces the selected text and its per-character formats together, so that both stay aligned. In
// "hello" with 1 to 3 selected, inserting "XYZ!" gives "hXYZ!lo" and leaves the caret at 5.
void ReplaceSelection(Window* w, const std::u16string& text) {
  // Brings the stored bounds back inside the text in case it has become shorter since they were
  // set.
  Select(w, w->sel_start, w->sel_end);
  w->text.replace(w->sel_start, w->sel_end - w->sel_start, text);
  // The format list may be shorter than the text; without this padding the erase below could run
  // past its end.
  if (w->formats.size() < static_cast<size_t>(w->sel_end)) w->formats.resize(w->sel_end);
  w->formats.erase(w->formats.begin() + w->sel_start, w->formats.begin() + w->sel_end);
  w->formats.insert(w->formats.begin() + w->sel_start, text.size(), w->insert_format);
  w->sel_start = w->sel_end = w->sel_start + static_cast<int>(text.size());
}

// Copies only the fields named in dwMask and leaves the others as they were. The height is in
// twips, 20 to a point, so 240 means 12 points.
void Apply(CharFormat* f, const CHARFORMATW* cf) {
  if (cf->dwMask & CFM_BOLD) f->bold = (cf->dwEffects & CFE_BOLD) != 0;
  if (cf->dwMask & CFM_SIZE) f->twips = cf->yHeight;
  if (cf->dwMask & CFM_FACE) f->face = cf->szFaceName;
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT: {
      // Read before the text changes: the new text takes over the old first character's format, or
      // the insert format if there was none.
      CharFormat base = w->formats.empty() ? w->insert_format : w->formats[0];
      DefWindowProcW(hwnd, msg, wp, lp);
      w->formats.assign(w->text.size(), base);
      w->sel_start = w->sel_end = 0;
      return TRUE;
    }
    case EM_SETSEL:
      Select(w, static_cast<LONG>(wp), static_cast<LONG>(lp));
      return 0;
    case EM_EXSETSEL: {
      const CHARRANGE* range = reinterpret_cast<const CHARRANGE*>(lp);
      if (range) Select(w, range->cpMin, range->cpMax);
      return w->sel_end;
    }
    case EM_GETSEL:
      // Either pointer may be null. The packed return value has 16 bits for each bound, so
      // positions above 65535 come through whole only by way of the pointers.
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(w->sel_start);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(w->sel_end);
      return MAKELRESULT(w->sel_start, w->sel_end);
    case EM_REPLACESEL:
      // A null text counts as an empty one and so deletes the selection.
      ReplaceSelection(w, lp ? std::u16string(reinterpret_cast<const WCHAR*>(lp)) : u"");
      return 0;
    case EM_SETREADONLY:
      if (wp)
        w->style |= ES_READONLY;
      else
        w->style &= ~static_cast<DWORD>(ES_READONLY);
      return TRUE;
    case EM_LIMITTEXT:
    case EM_SETBKGNDCOLOR:
    case EM_SETEVENTMASK:
      return 0;
    case EM_HIDESELECTION:
      w->hide_selection = wp != 0;
      return 0;
    case EM_SETCHARFORMAT: {
      const CHARFORMATW* cf = reinterpret_cast<const CHARFORMATW*>(lp);
      if (!cf) return 0;
      // SCF_ALL is tested first and wins if both bits are set. It changes the insert format too,
      // so text inserted later matches.
      if (wp & SCF_ALL) {
        for (auto& f : w->formats) Apply(&f, cf);
        Apply(&w->insert_format, cf);
      } else if (wp & SCF_SELECTION) {
        Select(w, w->sel_start, w->sel_end);
        // Gives each character a format entry, so the loop up to sel_end stays inside the list.
        if (w->formats.size() < w->text.size()) w->formats.resize(w->text.size());
        for (int i = w->sel_start; i < w->sel_end; ++i) Apply(&w->formats[i], cf);
        // With nothing selected, the change applies to what is inserted next at the caret.
        if (w->sel_start == w->sel_end) Apply(&w->insert_format, cf);
      } else {
        Apply(&w->insert_format, cf);
      }
      return TRUE;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  int previous = w->progress_pos;
  // Run after each change of range or position. With a range of 0 to 100 and position 90, a delta
  // of 20 gives 110, is cut to 100, and the message returns the earlier 90.
  auto clamp = [w] {
    w->progress_pos = std::clamp(w->progress_pos, w->progress_min, w->progress_max);
  };
  switch (msg) {
    case PBM_SETRANGE: {
      LRESULT old = MAKELRESULT(w->progress_min, w->progress_max);
      // This message packs both limits into 16-bit words, so they lie between 0 and 65535;
      // PBM_SETRANGE32 takes full ints, negative ones included.
      w->progress_min = LOWORD(lp);
      w->progress_max = HIWORD(lp);
      clamp();
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = MAKELRESULT(w->progress_min, w->progress_max);
      w->progress_min = static_cast<int>(wp);
      w->progress_max = static_cast<int>(lp);
      clamp();
      return old;
    }
    case PBM_SETPOS:
      w->progress_pos = static_cast<int>(wp);
      clamp();
      return previous;
    case PBM_DELTAPOS:
      w->progress_pos += static_cast<int>(wp);
      clamp();
      return previous;
    case PBM_GETPOS:
      return w->progress_pos;
    case PBM_GETRANGE:
      return wp ? w->progress_min : w->progress_max;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Columns and rows are kept apart: a row is a list of cell texts that can be shorter than the
// column list and grows when a cell is set.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case LVM_INSERTCOLUMNW: {
      const LVCOLUMNW* c = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!c) return -1;
      ListColumn column;
      if ((c->mask & LVCF_TEXT) && c->pszText) column.text = c->pszText;
      if (c->mask & LVCF_WIDTH) column.width = c->cx;
      if (c->mask & LVCF_FMT) column.format = c->fmt;
      // An index past the end appends. So does -1, which becomes a huge number as size_t.
      size_t at = std::min(static_cast<size_t>(wp), w->columns.size());
      w->columns.insert(w->columns.begin() + at, column);
      return static_cast<LRESULT>(at);
    }
    case LVM_GETCOLUMNW: {
      LVCOLUMNW* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c || wp >= w->columns.size()) return FALSE;
      const ListColumn& column = w->columns[wp];
      if (c->mask & LVCF_WIDTH) c->cx = column.width;
      if (c->mask & LVCF_FMT) c->fmt = column.format;
      if ((c->mask & LVCF_TEXT) && c->pszText && c->cchTextMax > 0)
        lstrcpynW(c->pszText, column.text.c_str(), c->cchTextMax);
      return TRUE;
    }
    case LVM_SETCOLUMNWIDTH:
      if (wp < w->columns.size()) w->columns[wp].width = static_cast<int>(lp);
      return TRUE;
    case LVM_INSERTITEMW: {
      const LVITEMW* item = reinterpret_cast<const LVITEMW*>(lp);
      // An insert creates a whole row, so only subitem 0 is accepted; the other cells are filled
      // through LVM_SETITEMTEXTW.
      if (!item || item->iSubItem != 0) return -1;
      size_t at = item->iItem < 0 ? w->rows.size()
                                  : std::min(static_cast<size_t>(item->iItem), w->rows.size());
      // At least one cell, so that row[0] exists even before the first column is added.
      std::vector<std::u16string> row(std::max<size_t>(1, w->columns.size()));
      if ((item->mask & LVIF_TEXT) && item->pszText) row[0] = item->pszText;
      w->rows.insert(w->rows.begin() + at, row);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMTEXTW: {
      const LVITEMW* item = reinterpret_cast<const LVITEMW*>(lp);
      if (!item || wp >= w->rows.size() || item->iSubItem < 0) return FALSE;
      auto& row = w->rows[wp];
      // Setting subitem 3 in a row of one cell grows it to four and leaves cells 1 and 2 empty.
      if (static_cast<size_t>(item->iSubItem) >= row.size()) row.resize(item->iSubItem + 1);
      row[item->iSubItem] = item->pszText ? item->pszText : u"";
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      LVITEMW* item = reinterpret_cast<LVITEMW*>(lp);
      if (!item || !item->pszText || item->cchTextMax <= 0) return 0;
      // Emptied first, so a row or cell that doesn't exist leaves the caller with an empty string,
      // not old buffer contents.
      item->pszText[0] = 0;
      if (wp >= w->rows.size() || item->iSubItem < 0 ||
          static_cast<size_t>(item->iSubItem) >= w->rows[wp].size())
        return 0;
      lstrcpynW(item->pszText, w->rows[wp][item->iSubItem].c_str(), item->cchTextMax);
      return lstrlenW(item->pszText);
    }
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(w->rows.size());
    case LVM_DELETEALLITEMS:
      w->rows.clear();
      return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD previous = w->list_ex_style;
      // A mask of 0 means all bits. Otherwise bits outside the mask stay: style 0x21 with mask
      // 0x01 and value 0 becomes 0x20.
      DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      w->list_ex_style = (w->list_ex_style & ~mask) | (static_cast<DWORD>(lp) & mask);
      return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return w->list_ex_style;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// Picks the built-in procedure by class name; plain and rich edit boxes share one. Null means the
// class is none of these, and the caller must handle that.
WNDPROC ClassProcedure(const std::u16string& cls) {
  if (SameClass(cls, u"Button")) return ButtonProc;
  if (SameClass(cls, u"Static")) return StaticProc;
  if (SameClass(cls, u"Edit") || SameClass(cls, u"RICHEDIT") || SameClass(cls, u"RichEdit20W") ||
      SameClass(cls, u"RichEdit20A"))
    return EditProc;
  if (SameClass(cls, u"msctls_progress32")) return ProgressProc;
  if (SameClass(cls, u"SysListView32")) return ListViewProc;
  return nullptr;
}

}  // namespace winplat::ui

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // Only the structure size is checked. The controls are found by name in ClassProcedure, so no
  // class is registered here.
  return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

void InitCommonControls() {}
