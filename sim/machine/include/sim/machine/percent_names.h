// Expansion of %NAME% references in Windows text, narrow or wide: a defined name gives its
// value; an undefined or empty one stays as written, and its closing '%' may open the next.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace sim {

// `lookup(name)` answers the value of a non-empty name, or nullopt when it is not defined.
template <class Ch, class Lookup>
std::basic_string<Ch> ExpandPercentNames(const std::basic_string<Ch>& text, Lookup lookup) {
  const Ch percent = Ch('%');
  std::basic_string<Ch> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t close = text[i] == percent ? text.find(percent, i + 1) : std::basic_string<Ch>::npos;
    if (close == std::basic_string<Ch>::npos) {
      out += text[i++];
      continue;
    }
    std::basic_string<Ch> name = text.substr(i + 1, close - i - 1);
    std::optional<std::basic_string<Ch>> value;
    if (!name.empty()) value = lookup(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      out += text.substr(i, close - i);
      i = close;
    }
  }
  return out;
}

}  // namespace sim
