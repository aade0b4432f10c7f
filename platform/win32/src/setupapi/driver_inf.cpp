/*
 * Reads driver INF files and interprets the parts that driver selection needs. InfFile::Load
 * decodes the bytes, joins and splits the lines and substitutes strings, leaving parsed lines
 * under lower-case section names. The lookup methods read that map, and InfModels and
 * ReadDriverVer build on them to list the models that apply to a system version and the driver's
 * date and version. IsContainedName stands apart and checks that a relative file name does not
 * climb out of its folder.
 */
#include "setupapi/driver_inf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <tuple>

#include "setupapi.h"
#include "setupapi/setupapi_helpers.h"
#include "winplat/strings.h"

namespace winplat::setupapi {

namespace {

// A UTF-16 little-endian mark (FF FE) leads to conversion, with a leftover odd byte at the end
// ignored. A UTF-8 mark is stripped, and anything else passes through unchanged.
std::string DecodeInfBytes(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8);
    return ToUtf8(wide);
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

// Splits a line (comment already cut) into key and fields; quotes group, "" is a quote.
InfLine ParseInfLine(const std::string& text) {
  InfLine line;
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false, seen_equals = false, any_quote = false;
  std::string key_part;
  // Blanks are trimmed from unquoted fields but kept when quotes were used, so " a " in quotes
  // retains both spaces.
  auto finish = [&] {
    parts.push_back(any_quote ? current : TrimSpaces(current));
    current.clear();
    any_quote = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      // Inside quotes a doubled quote yields one quote character, and the extra ++i skips its
      // partner; without that, the partner would close the field.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        if (!quoted && !any_quote && TrimSpaces(current).empty())
          current.clear();  // blanks before it
        quoted = !quoted;
        any_quote = true;
      }
      continue;
    }
    // Only the first unquoted '=' separates the key: "a = b=c" gives key "a" and the single field
    // "b=c".
    if (!quoted && c == '=' && !seen_equals) {
      seen_equals = true;
      finish();
      key_part = parts.back();
      parts.clear();
      continue;
    }
    if (!quoted && c == ',') {
      finish();
      continue;
    }
    // Blanks after a closing quote are dropped here because finish does not trim a field that had
    // quotes.
    if (any_quote && !quoted && (c == ' ' || c == '\t')) continue;
    current += c;
  }
  finish();
  if (seen_equals) line.key = key_part;
  line.fields = std::move(parts);
  // An empty line would otherwise count as one empty field. "key=" does keep its empty field,
  // which sets it apart from a line without a value.
  if (line.fields.size() == 1 && line.fields[0].empty() && !seen_equals) line.fields.clear();
  return line;
}

// Cuts the comment (';' outside quotes) and answers whether the line continues ('\' at its end).
bool CutComment(std::string* text) {
  bool quoted = false;
  for (size_t i = 0; i < text->size(); ++i) {
    // A doubled quote toggles twice and so leaves the state as it was, which means "" needs no
    // special case here.
    if ((*text)[i] == '"') quoted = !quoted;
    if (!quoted && (*text)[i] == ';') {
      text->resize(i);
      break;
    }
  }
  std::string trimmed = TrimSpaces(*text);
  if (!trimmed.empty() && trimmed.back() == '\\') {
    *text = trimmed.substr(0, trimmed.size() - 1);
    return true;
  }
  return false;
}

// Replaces %name% in a single pass, so inserted text is not scanned again. "%%" gives one percent
// sign, an unknown name stays as written with its signs, and an unpaired '%' keeps the rest of the
// text. The keys of strings must be lower case.
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& strings) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    size_t end = text.find('%', i + 1);
    if (end == std::string::npos) {
      out += text.substr(i);
      break;
    }
    std::string name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out += '%';
    } else if (auto it = strings.find(ToLowerAscii(name)); it != strings.end()) {
      out += it->second;
    } else {
      out += text.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

// Needs a month from 1 to 12, as it indexes the table. For 1 March 1604, the years 1601 to 1603
// give 1095 days, then come 59 for January and February and 1 for the leap day: 1155.
uint64_t DaysFrom1601(int year, int month, int day) {
  static const int kCumulative[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  uint64_t days = 0;
  for (int y = 1601; y < year; ++y) days += leap(y) ? 366 : 365;
  days += kCumulative[month - 1] + (month > 2 && leap(year) ? 1 : 0) + (day - 1);
  return days;
}

// "NTamd64.6.1" -> platform "ntamd64", version 6.1.
struct Decoration {
  std::string text, platform;
  int major = 0, minor = 0;
};

// Accepts the platforms "ntamd64" and "nt"; others such as "ntx86" yield nullopt. Without a
// version both numbers stay 0, the least specific rank. The original spelling is kept in text
// because it becomes part of a section name.
std::optional<Decoration> ParseDecoration(const std::string& text) {
  Decoration d;
  d.text = text;
  std::string lower = ToLowerAscii(text);
  size_t dot = lower.find('.');
  d.platform = lower.substr(0, dot);
  if (d.platform != "ntamd64" && d.platform != "nt") return std::nullopt;
  if (dot != std::string::npos) {
    if (std::sscanf(lower.c_str() + dot + 1, "%d.%d", &d.major, &d.minor) < 1) return std::nullopt;
  }
  return d;
}

}  // namespace

DWORD InfFile::Load(const std::string& host_path, InfFile* out) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return ERROR_FILE_NOT_FOUND;
  std::string text = DecodeInfBytes(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));

  // Raw lines by section, then the strings, then the substitution.
  std::vector<std::pair<std::string, std::string>> raw;  // section, line
  std::string section, pending;
  size_t at = 0;
  // The <= lets a last line without a newline through; at then becomes size + 1 and ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool more = CutComment(&line);
    pending += line;
    if (more) continue;
    std::string whole = TrimSpaces(pending);
    pending.clear();
    if (whole.empty()) continue;
    if (whole[0] == '[') {
      size_t close = whole.find(']');
      section =
          TrimSpaces(whole.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // Indexing creates the entry, so a section without lines still exists for Section().
      // Repeated headers of the same name add to one section.
      out->sections_[ToLowerAscii(section)];
      continue;
    }
    if (!section.empty()) raw.emplace_back(ToLowerAscii(section), whole);
  }
  // Strings are collected in a pass of their own because the section that defines them may come
  // after the lines that use them. A name defined twice keeps its last value.
  std::map<std::string, std::string> strings;
  for (const auto& [name, line] : raw) {
    if (name != "strings") continue;
    InfLine l = ParseInfLine(line);
    if (!l.key.empty()) strings[ToLowerAscii(l.key)] = l.fields.empty() ? "" : l.fields[0];
  }
  for (const auto& [name, line] : raw) {
    InfLine l = ParseInfLine(line);
    if (name != "strings") {
      l.key = Substitute(l.key, strings);
      for (auto& f : l.fields) f = Substitute(f, strings);
    }
    out->sections_[name].push_back(std::move(l));
  }
  // Checked once the sections are filled, so out holds the parsed content even when the style is
  // refused.
  std::string signature = ToLowerAscii(out->Value("Version", "Signature"));
  if (signature != "$windows nt$" && signature != "$chicago$" && signature != "$windows 95$")
    return ERROR_WRONG_INF_STYLE;
  return 0;
}

const std::vector<InfLine>* InfFile::Section(const std::string& name) const {
  auto it = sections_.find(ToLowerAscii(name));
  return it == sections_.end() ? nullptr : &it->second;
}

// Joins the fields of all lines with the key, in file order, while Value takes the first field of
// the first match.
std::vector<std::string> InfFile::Fields(const std::string& section, const std::string& key) const {
  std::vector<std::string> out;
  if (const auto* lines = Section(section))
    for (const auto& l : *lines)
      if (EqualsNoCaseAscii(l.key, key)) out.insert(out.end(), l.fields.begin(), l.fields.end());
  return out;
}

std::string InfFile::Value(const std::string& section, const std::string& key) const {
  if (const auto* lines = Section(section))
    for (const auto& l : *lines)
      if (EqualsNoCaseAscii(l.key, key)) return l.fields.empty() ? "" : l.fields[0];
  return "";
}

// The more specific suffix is tried first; the plain name comes back when neither decorated
// section exists, without a check that the plain one does.
std::string InfFile::Decorated(const std::string& section) const {
  for (const char* suffix : {".NTamd64", ".NT"})
    if (Section(section + suffix)) return section + suffix;
  return section;
}

std::vector<InfModel> InfModels(const InfFile& inf, DWORD major, DWORD minor) {
  std::vector<InfModel> models;
  const auto* manufacturers = inf.Section("Manufacturer");
  if (!manufacturers) return models;
  for (const InfLine& m : *manufacturers) {
    if (m.fields.empty()) continue;
    const std::string base = m.fields[0];
    std::string chosen = base;
    if (m.fields.size() > 1) {
      // The most specific decoration that this system satisfies; none: the manufacturer's
      // models do not apply here.
      std::optional<Decoration> best;
      for (size_t i = 1; i < m.fields.size(); ++i) {
        auto d = ParseDecoration(m.fields[i]);
        if (!d) continue;
        // Drops decorations that ask for a newer system: on 6.1, "NTamd64.6.2" is passed over
        // while "NTamd64.6.0" remains.
        if (d->major > static_cast<int>(major) ||
            (d->major == static_cast<int>(major) && d->minor > static_cast<int>(minor)))
          continue;
        // Tuples compare version first, then platform, so "NT.6.1" beats "NTamd64.6.0" and
        // "NTamd64.6.1" beats "NT.6.1". The strict comparison keeps the earlier of two equals.
        auto key = [](const Decoration& x) {
          return std::make_tuple(x.major, x.minor, x.platform == "ntamd64");
        };
        if (!best || key(*d) > key(*best)) best = d;
      }
      if (!best) continue;
      chosen = base + "." + best->text;
    }
    const auto* lines = inf.Section(chosen);
    if (!lines) continue;
    for (const InfLine& l : *lines) {
      // Field 0 names the install section and the rest are the ids, so a line with fewer than two
      // fields describes no device.
      if (l.fields.size() < 2) continue;
      InfModel model;
      model.description = l.key;
      model.manufacturer = m.key;
      model.install_section = inf.Decorated(l.fields[0]);
      model.ids.assign(l.fields.begin() + 1, l.fields.end());
      models.push_back(std::move(model));
    }
  }
  return models;
}

FILETIME ParseDriverDate(const std::string& text) {
  FILETIME ft{};
  int month = 0, day = 0, year = 0;
  char sep1 = 0, sep2 = 0;
  // Any single character may separate the numbers. The range checks keep the month inside
  // DaysFrom1601's table and the year at or after its base; a failure returns a zero FILETIME.
  if (std::sscanf(text.c_str(), "%d%c%d%c%d", &month, &sep1, &day, &sep2, &year) != 5 ||
      month < 1 || month > 12 || day < 1 || day > 31 || year < 1601 || year > 9999)
    return ft;
  // A FILETIME counts 100-nanosecond ticks from 1601, and a day has 86400 * 10,000,000 of them.
  uint64_t ticks = DaysFrom1601(year, month, day) * 864000000000ull;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Packs four 16-bit parts with the first on top, so versions compare as plain integers:
// "6.1.7600.16385" gives 0x000600011DB04001. Parts that are absent count as 0, and bits above the
// low 16 of a part are cut off.
DWORDLONG ParseDriverVersion(const std::string& text) {
  unsigned parts[4] = {0, 0, 0, 0};
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  DWORDLONG v = 0;
  for (unsigned p : parts) v = v << 16 | (p & 0xFFFF);
  return v;
}

InfDriverVersion ReadDriverVer(const InfFile& inf) {
  InfDriverVersion v;
  std::vector<std::string> fields = inf.Fields("Version", "DriverVer");
  if (!fields.empty()) {
    v.date = ParseDriverDate(fields[0]);
    int month = 0, day = 0, year = 0;
    // Rebuilding the text from numbers drops leading zeros: "06/21/2006" becomes "6-21-2006". This
    // match requires slashes, unlike ParseDriverDate.
    if (std::sscanf(fields[0].c_str(), "%d/%d/%d", &month, &day, &year) == 3)
      v.date_text = std::to_string(month) + "-" + std::to_string(day) + "-" + std::to_string(year);
  }
  if (fields.size() > 1) {
    v.version = ParseDriverVersion(fields[1]);
    v.version_text = fields[1];
  }
  return v;
}

// Refuses an empty name, a leading separator and any ':', which rules out drive letters, before
// looking at the components.
bool IsContainedName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  if (name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    // Windows drops trailing dots and spaces of a component, so "..." and ". ." climb too.
    const std::string part = name.substr(start, end - start);
    // A part made of nothing but dots and spaces is refused when it has two dots or more. In
    // "sub\.." the second part is ".." and fails, while a single "." or an empty part passes.
    if (part.find_first_not_of(". ") == std::string::npos &&
        std::count(part.begin(), part.end(), '.') >= 2)
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace winplat::setupapi
