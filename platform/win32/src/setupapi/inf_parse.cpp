// Reading INF text: logical lines, sections, keys, quoted fields and %strings% substitution.
#include <algorithm>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "setupapi.h"
#include "setupapi/inf_file.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

constexpr size_t kMaxSectionName = 255;

// One logical line: the text with comments removed and continuations joined, and where it began.
struct LogicalLine {
  std::u16string text;
  UINT number = 0;
};

// Splits the text into logical lines. A ';' outside quotes ends the line's content; a '\' that is
// the last non-blank character outside quotes joins the next line.
std::vector<LogicalLine> SplitLines(const std::u16string& text) {
  std::vector<LogicalLine> out;
  LogicalLine current;
  bool continuing = false;
  UINT number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string raw = text.substr(pos, end - pos);
    ++number;
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
      ++end;
    pos = end + 1;

    // Drop a comment outside quotes.
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == u'"') quoted = !quoted;
      if (raw[i] == u';' && !quoted) {
        raw.resize(i);
        break;
      }
    }
    std::u16string trimmed = TrimBlanks(raw);
    bool continues = !trimmed.empty() && trimmed.back() == u'\\' && !quoted;
    if (continues) trimmed.pop_back();
    if (!continuing) {
      current = LogicalLine{};
      current.number = number;
    }
    current.text += trimmed;
    continuing = continues;
    if (!continuing && !TrimBlanks(current.text).empty()) out.push_back(current);
    if (end >= text.size()) break;
  }
  if (continuing && !TrimBlanks(current.text).empty()) out.push_back(current);
  return out;
}

// Splits a line's text at commas outside quotes; each field is trimmed outside its quotes and
// loses them ("" inside quotes is one quote).
std::vector<std::u16string> SplitFields(const std::u16string& text) {
  std::vector<std::u16string> fields;
  std::u16string field;
  bool quoted = false, any_quote = false;
  std::u16string pending_blanks;  // blanks outside quotes, kept only when text follows
  auto finish = [&] {
    fields.push_back(field);
    field.clear();
    pending_blanks.clear();
    any_quote = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < text.size() && text[i + 1] == u'"') {
          field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == u'"') {
      if (!field.empty() || any_quote) field += pending_blanks;
      pending_blanks.clear();
      quoted = any_quote = true;
    } else if (c == u',') {
      finish();
    } else if (c == u' ' || c == u'\t') {
      if (!field.empty() || any_quote) pending_blanks += c;
    } else {
      field += pending_blanks;
      pending_blanks.clear();
      field += c;
    }
  }
  finish();
  return fields;
}

// Position of the first '=' outside quotes, or npos.
size_t FindEquals(const std::u16string& text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'"') quoted = !quoted;
    if (text[i] == u'=' && !quoted) return i;
  }
  return std::u16string::npos;
}

// %name% from the strings table; %% is a percent sign; names not in the table stay as written
// (directory ids are replaced when a value is read).
std::u16string SubstituteStrings(const std::u16string& text,
                                 const std::map<std::u16string, std::u16string>& strings) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out += text[i];
      continue;
    }
    size_t close = text.find(u'%', i + 1);
    if (close == std::u16string::npos) {
      out += text.substr(i);
      break;
    }
    if (close == i + 1) {
      out += u'%';
      i = close;
      continue;
    }
    auto it = strings.find(ToUpper(text.substr(i + 1, close - i - 1)));
    if (it != strings.end()) {
      out += it->second;
      i = close;
    } else {
      out += text.substr(i, close - i);  // the closing '%' may open the next reference
      i = close - 1;
    }
  }
  return out;
}

}  // namespace

std::u16string TrimBlanks(const std::u16string& text) {
  size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return u"";
  size_t last = text.find_last_not_of(u" \t");
  return text.substr(first, last - first + 1);
}

int InfFile::FindSection(const std::u16string& name) const {
  for (size_t i = 0; i < sections.size(); ++i)
    if (EqualsNoCase(sections[i].name, name)) return static_cast<int>(i);
  return -1;
}

DWORD ParseInf(const std::u16string& text, InfFile* inf, UINT* error_line) {
  inf->sections.clear();
  InfSection* current = nullptr;
  for (const LogicalLine& line : SplitLines(text)) {
    std::u16string t = TrimBlanks(line.text);
    if (t[0] == u'[') {
      size_t close = t.find(u']');
      if (close == std::u16string::npos) {
        if (error_line) *error_line = line.number;
        return ERROR_BAD_SECTION_NAME_LINE;
      }
      std::u16string name = TrimBlanks(t.substr(1, close - 1));
      if (name.size() > kMaxSectionName) {
        if (error_line) *error_line = line.number;
        return ERROR_SECTION_NAME_TOO_LONG;
      }
      int index = inf->FindSection(name);
      if (index < 0) {
        inf->sections.push_back(InfSection{name, {}});
        index = static_cast<int>(inf->sections.size()) - 1;
      }
      current = &inf->sections[static_cast<size_t>(index)];
      continue;
    }
    if (!current) {
      if (error_line) *error_line = line.number;
      return ERROR_EXPECTED_SECTION_NAME;
    }
    InfLine parsed;
    size_t equals = FindEquals(t);
    if (equals != std::u16string::npos) {
      std::vector<std::u16string> key = SplitFields(t.substr(0, equals));
      parsed.key = key.empty() ? u"" : key[0];
      parsed.has_key = true;
      parsed.fields = SplitFields(t.substr(equals + 1));
    } else {
      parsed.fields = SplitFields(t);
      if (parsed.fields.size() == 1) {
        parsed.key = parsed.fields[0];
        parsed.has_key = true;
      }
    }
    current->lines.push_back(std::move(parsed));
  }

  // String keys of [Strings] (their values are not substituted themselves).
  std::map<std::u16string, std::u16string> strings;
  if (int s = inf->FindSection(u"Strings"); s >= 0)
    for (const InfLine& l : inf->sections[static_cast<size_t>(s)].lines)
      if (l.has_key && !l.fields.empty()) strings[ToUpper(l.key)] = l.fields[0];
  for (InfSection& section : inf->sections) {
    if (EqualsNoCase(section.name, u"Strings")) continue;
    for (InfLine& l : section.lines) {
      l.key = SubstituteStrings(l.key, strings);
      for (auto& f : l.fields) f = SubstituteStrings(f, strings);
    }
  }
  return ERROR_SUCCESS;
}

DWORD ReadMachineTextFile(const std::u16string& path, std::u16string* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  std::string bytes;
  char buffer[16384];
  DWORD done = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &done, nullptr) && done) bytes.append(buffer, done);
  CloseHandle(file);
  text->clear();
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *text = ToUtf16(bytes.substr(3));
  } else {
    *text = FromAnsi(bytes);
  }
  // Text ends at an embedded zero, as the readers of such files stop there.
  if (size_t zero = text->find(u'\0'); zero != std::u16string::npos) text->resize(zero);
  return ERROR_SUCCESS;
}

}  // namespace winplat
