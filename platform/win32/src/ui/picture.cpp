// A window drawn as plain text: one character cell per average character of the dialog font
// (6 x 13 pixels), the frame and title, the visible controls in their places; then a legend of
// every control with its whole text and state, since a drawn control shows only what fits.
#include <algorithm>
#include <sstream>

#include "ui/ui_record.h"
#include "ui/window.h"
#include "winplat/strings.h"

namespace winplat::ui {

namespace {

constexpr int kCellX = 6;
constexpr int kCellY = 13;

// A character canvas indexed row first. Put drops anything outside it, so callers may pass
// coordinates beyond the edge without checking them.
struct Grid {
  int width, height;
  std::vector<std::u16string> cells;
  Grid(int w, int h) : width(w), height(h), cells(h, std::u16string(w, u' ')) {}
  void Put(int x, int y, char16_t c) {
    if (x >= 0 && x < width && y >= 0 && y < height) cells[y][x] = c;
  }
  // Writes one row and never wraps. Text past `max` characters or past the grid's edge is lost,
  // and a negative `max` writes nothing.
  void Text(int x, int y, const std::u16string& s, int max) {
    for (int i = 0; i < static_cast<int>(s.size()) && i < max; ++i) Put(x + i, y, s[i]);
  }
  void Box(int x0, int y0, int x1, int y1) {  // inclusive corners
    for (int x = x0; x <= x1; ++x) {
      Put(x, y0, u'-');
      Put(x, y1, u'-');
    }
    for (int y = y0; y <= y1; ++y) {
      Put(x0, y, u'|');
      Put(x1, y, u'|');
    }
    // The corners come last because both loops have already written '-' and '|' over them.
    Put(x0, y0, u'+');
    Put(x1, y0, u'+');
    Put(x0, y1, u'+');
    Put(x1, y1, u'+');
  }
};

// Removes the markers the way Windows shows them: "&Save && exit" becomes "Save & exit". A lone
// '&' at the end is dropped.
std::u16string Label(const std::u16string& text) {  // '&' marks the access key
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Greedy word wrap, one paragraph per '\n'. With width 7, "one two three" gives "one two" (3 + 1 +
// 3 fits exactly) and "three". Empty text gives one empty line, while a width of zero or less
// gives no lines at all.
std::vector<std::u16string> Wrap(const std::u16string& text, int width) {
  std::vector<std::u16string> lines;
  if (width <= 0) return lines;
  std::u16string paragraph;
  auto flush = [&](const std::u16string& p) {
    std::u16string line;
    size_t i = 0;
    while (i < p.size()) {
      // Two spaces in a row produce an empty word. Inside a line it still adds its space, so inner
      // runs survive, but at the start of a line it vanishes.
      size_t end = p.find(u' ', i);
      std::u16string word =
          p.substr(i, end == std::u16string::npos ? std::u16string::npos : end - i);
      i = end == std::u16string::npos ? p.size() : end + 1;
      // The pending line goes out first to keep the order. With width 4, "abcdefghij" yields
      // "abcd" and "efgh", and "ij" carries on as an ordinary word that later words may join.
      while (static_cast<int>(word.size()) > width) {  // words longer than the line are cut
        if (!line.empty()) lines.push_back(line), line.clear();
        lines.push_back(word.substr(0, width));
        word = word.substr(width);
      }
      if (line.empty())
        line = word;
      else if (static_cast<int>(line.size() + 1 + word.size()) <= width)
        line += u' ' + word;
      else
        lines.push_back(line), line = word;
    }
    // Pushed even when empty, so that blank paragraphs keep their row.
    lines.push_back(line);
  };
  for (char16_t c : text) {
    if (c == u'\r') continue;
    if (c == u'\n') {
      flush(paragraph);
      paragraph.clear();
    } else {
      paragraph += c == u'\t' ? u' ' : c;
    }
  }
  // The last paragraph has no '\n' to trigger its flush. Text that ends in '\n' therefore gets one
  // more empty line.
  flush(paragraph);
  return lines;
}

// Keeps a text on one log line. It works on UTF-8 bytes, which is enough here because the bytes of
// a multi-byte character are never equal to an ASCII one.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char c : winplat::ToUtf8(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

// Draws one control, with (ox, oy) as the grid cell of the client area's corner. The class picks
// the form; x1 and y1 are exclusive, hence the `- 1` wherever Box is called.
void DrawControl(Grid& g, int ox, int oy, const Window* c) {
  int x0 = ox + c->rect.left / kCellX;
  int y0 = oy + c->rect.top / kCellY;
  // The right edge rounds up and the bottom to the nearest cell, with at least one cell each way.
  // A control from (10, 14) to (60, 27) starts at column 1, row 1 and ends before column 10, row
  // 2, so it is 9 cells wide and 1 high.
  int x1 = ox + std::max<int>(c->rect.left / kCellX + 1, (c->rect.right + kCellX - 1) / kCellX);
  int y1 = oy + std::max<int>(c->rect.top / kCellY + 1, (c->rect.bottom + kCellY / 2) / kCellY);
  int w = x1 - x0, h = y1 - y0;
  if (SameClass(c->cls, u"Button")) {
    std::u16string label = Label(c->text);
    if (c->style & WS_DISABLED) label = u"(" + label + u")";
    // Button types are numbers within the mask, not separate flags, so the whole masked value is
    // compared.
    bool is_default = (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    std::u16string drawn = (is_default ? u"[[ " : u"[ ") + label + (is_default ? u" ]]" : u" ]");
    // Centred: "[ OK ]" in 10 cells starts 2 cells in. A label wider than the button starts at its
    // left edge and runs past the right one instead of being cut.
    int at = x0 + std::max(0, (w - static_cast<int>(drawn.size())) / 2);
    g.Text(at, y0 + (h - 1) / 2, drawn, std::max(w, static_cast<int>(drawn.size())));
  } else if (SameClass(c->cls, u"Static")) {
    DWORD type = c->style & SS_TYPEMASK;
    if (type == SS_ICON) {
      g.Text(x0, y0, u"(icon)", std::max(w, 6));
    } else if (type == SS_ETCHEDHORZ) {
      for (int x = x0; x < x1; ++x) g.Put(x, y0, u'-');
    } else {
      auto lines = Wrap(Label(c->text), w);
      for (int i = 0; i < h && i < static_cast<int>(lines.size()); ++i)
        g.Text(x0, y0 + i, lines[i], w);
    }
  } else if (SameClass(c->cls, u"msctls_progress32")) {
    int span = c->progress_max - c->progress_min;
    int inner = std::max(1, w - 2);
    // With range 0..100, position 50 and 22 cells, the inside is 20 cells and 50 * 20 / 100 = 10
    // are filled. An empty or reversed range shows an empty bar.
    int filled = span > 0 ? (c->progress_pos - c->progress_min) * inner / span : 0;
    // A position outside the range would otherwise give one of the two strings below a negative
    // length.
    filled = std::clamp(filled, 0, inner);
    std::u16string bar =
        u"[" + std::u16string(filled, u'#') + std::u16string(inner - filled, u'.') + u"]";
    g.Text(x0, y0 + (h - 1) / 2, bar, w);
  } else if (SameClass(c->cls, u"SysListView32")) {
    if (h >= 3 && w >= 3) g.Box(x0, y0, x1 - 1, y1 - 1);
    int inner_x = x0 + 1, inner_y = y0 + 1, inner_w = w - 2, inner_h = h - 2;
    // Builds a header or data row; `cell` supplies the text of column i. Text is cut to one less
    // than the column's cells, so neighbours stay apart and `pad` holds at least the one space
    // that substr(1) needs. In a 6-cell column "42" becomes "42" and four spaces, or three spaces,
    // "42" and one space when right-aligned.
    auto row_text = [&](auto cell) {
      std::u16string line;
      for (size_t i = 0; i < c->columns.size(); ++i) {
        int cw = std::max(1, c->columns[i].width / kCellX);
        std::u16string text = cell(i).substr(0, cw - 1);
        std::u16string pad(cw - text.size(), u' ');
        line += (c->columns[i].format & 1) ? pad.substr(1) + text + u" " : text + pad;
      }
      return line;
    };
    if (inner_h > 0 && !c->columns.empty())
      g.Text(inner_x, inner_y, row_text([&](size_t i) { return c->columns[i].text; }), inner_w);
    // The header occupies the first inner row, which leaves inner_h - 1 for data.
    for (int r = 0; r + 1 < inner_h && r < static_cast<int>(c->rows.size()); ++r)
      g.Text(inner_x, inner_y + 1 + r, row_text([&](size_t i) {
               // A row may hold fewer cells than there are columns; the missing ones are blank.
               return i < c->rows[r].size() ? c->rows[r][i] : std::u16string();
             }),
             inner_w);
  } else {  // edit boxes, rich edit and anything else: a box with the text inside
    // Below 3 x 3 cells a border would leave no room for text, so the text takes the whole area
    // and the inset `b` is 0.
    bool boxed = h >= 3 && w >= 3;
    if (boxed) g.Box(x0, y0, x1 - 1, y1 - 1);
    int b = boxed ? 1 : 0;
    // The text is not passed through Label: here an '&' is content, not an access-key marker.
    auto lines = Wrap(c->text, w - 2 * b);
    for (int i = 0; i < h - 2 * b && i < static_cast<int>(lines.size()); ++i)
      g.Text(x0 + b, y0 + b + i, lines[i], w - 2 * b);
  }
}

// Writes a control's entry: id, class and state words first, then what suits the class. Icons,
// progress bars, lists, buttons and statics return early; the rest get their text line by line and
// their formats.
void Legend(std::ostringstream& out, const Window* c) {
  out << "  " << c->id << " " << winplat::ToUtf8(c->cls);
  if (!(c->style & WS_VISIBLE)) out << " hidden";
  if (c->style & WS_DISABLED) out << " disabled";
  if (SameClass(c->cls, u"Button") && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
    out << " default";
  if (FocusSlot() == c->handle) out << " focus";
  // The low style bits have a meaning of their own in each class, so this bit says nothing about
  // read-only on a button or static.
  if (c->style & ES_READONLY && !SameClass(c->cls, u"Button") && !SameClass(c->cls, u"Static"))
    out << " read-only";
  if (SameClass(c->cls, u"Static") && (c->style & SS_TYPEMASK) == SS_ICON) {
    out << " icon " << c->icon_resource << "\n";
    return;
  }
  if (SameClass(c->cls, u"msctls_progress32")) {
    out << " position " << c->progress_pos << " of " << c->progress_min << ".." << c->progress_max
        << "\n";
    return;
  }
  if (SameClass(c->cls, u"SysListView32")) {
    out << " columns:";
    for (size_t i = 0; i < c->columns.size(); ++i)
      out << (i ? "," : "") << " " << Quoted(c->columns[i].text) << " " << c->columns[i].width
          << ((c->columns[i].format & 1) ? " right" : "");
    out << "; " << c->rows.size() << " rows\n";
    for (const auto& row : c->rows) {
      out << "      |";
      for (const auto& cell : row) out << " " << winplat::ToUtf8(cell) << " |";
      out << "\n";
    }
    return;
  }
  bool box = !SameClass(c->cls, u"Button") && !SameClass(c->cls, u"Static");
  if (!box) {
    out << " " << Quoted(c->text) << "\n";
    return;
  }
  out << "\n";
  std::u16string text;
  for (char16_t ch : c->text)
    if (ch != u'\r') text += ch;
  // The end test follows the output, so empty text still prints one bar, as does the empty line
  // after a final '\n'.
  size_t start = 0;
  for (;;) {
    size_t end = text.find(u'\n', start);
    out << "      | "
        << winplat::ToUtf8(text.substr(start, end == std::u16string::npos ? end : end - start))
        << "\n";
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  // Runs of one format, shown where they differ from the control's plain text.
  for (size_t start = 0; start < c->formats.size();) {
    // `end` is exclusive: a run over the first five characters prints as 0..5.
    size_t end = start;
    while (end < c->formats.size() && c->formats[end] == c->formats[start]) ++end;
    const CharFormat& f = c->formats[start];
    if (f.bold || f.twips || !f.face.empty()) {
      out << "      format " << start << ".." << end << (f.bold ? " bold" : "");
      // A twip is a twentieth of a point, so 240 prints as 12pt.
      if (f.twips) out << " " << f.twips / 20 << "pt";
      if (!f.face.empty()) out << " face " << Quoted(f.face);
      // Cut from the control's own text, '\r' included, because the format offsets count those
      // characters too.
      out << " " << Quoted(c->text.substr(start, end - start)) << "\n";
    }
    start = end;
  }
}

// Depth first, each parent ahead of its children, so that children are drawn over their parent.
// Handles no longer in the table are skipped.
void Collect(const Window* w, std::vector<const Window*>* out) {
  for (HWND child : w->children)
    if (const Window* c = FindQuiet(child)) {
      out->push_back(c);
      Collect(c, out);
    }
}

}  // namespace

// Draws the frame, then the controls, then appends the window's own line and the legend. An
// unknown handle gives an empty string.
std::string Picture(HWND hwnd) {
  const Window* w = FindQuiet(hwnd);
  if (!w) return "";
  RECT client;
  GetClientRect(hwnd, &client);
  int cols = std::max<int>(1, (client.right + kCellX - 1) / kCellX);
  int rows = std::max<int>(1, (client.bottom + kCellY - 1) / kCellY);
  bool frame = HasFrame(w);
  // Rows above the client area: border, title and divider with a frame, otherwise just the border.
  // For 34 x 10 client cells a framed grid is 36 x 14, with the bottom border in row 13.
  int top = frame ? 3 : 1;
  Grid g(cols + 2, rows + top + 1);
  g.Box(0, 0, cols + 1, rows + top);
  if (frame) {
    g.Box(0, 0, cols + 1, 2);
    // At most cols - 5 characters from column 2 end at column cols - 4, leaving a gap before the
    // "[x]" at cols - 2.
    g.Text(2, 1, w->text, cols - 5);
    if (w->style & WS_SYSMENU) g.Text(cols - 2, 1, u"[x]", 3);
  }
  std::vector<const Window*> controls;
  Collect(w, &controls);
  // IsWindowVisible looks at the parents as well, so the child controls of a hidden window are
  // left out here, though the legend still lists them.
  for (const Window* c : controls)
    if (IsWindowVisible(c->handle)) DrawControl(g, 1, top, c);

  std::ostringstream out;
  for (auto& line : g.cells) {
    size_t end = line.find_last_not_of(u' ');
    out << winplat::ToUtf8(line.substr(0, end == std::u16string::npos ? 0 : end + 1)) << "\n";
  }
  out << "  " << WindowName(w) << " " << Quoted(w->text);
  if (w->is_dialog)
    out << " language " << w->language << ", font " << Quoted(w->font) << " " << w->font_size;
  out << ", " << (w->rect.right - w->rect.left) << " x " << (w->rect.bottom - w->rect.top)
      << " pixels";
  if (!(w->style & WS_VISIBLE)) out << ", hidden";
  if (w->minimized) out << ", minimized";
  if (w->icons[0] || w->icons[1])
    out << ", icons" << (w->icons[1] ? " large" : "") << (w->icons[0] ? " small" : "");
  out << "\n";
  if (w->has_system_menu) {
    out << "  system menu:";
    for (const auto& item : w->system_menu) {
      if (item.flags & MF_SEPARATOR)
        out << " ----";
      else
        out << " " << Quoted(item.text) << " (" << item.id << ")";
    }
    out << "\n";
  }
  for (const Window* c : controls) Legend(out, c);
  return out.str();
}

}  // namespace winplat::ui
