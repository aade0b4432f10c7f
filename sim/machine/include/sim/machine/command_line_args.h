// The C runtime's reading of one argument of a Windows command line, for narrow and wide text:
// blanks end an argument outside quotes, "" inside quotes is a quote, and backslashes are
// literal unless a quote follows them (then each pair gives one backslash and an odd one
// escapes the quote).
#pragma once
#include <cstddef>
#include <string>

namespace sim {

template <class Ch>
bool IsCommandLineBlank(Ch c) {
  return c == Ch(' ') || c == Ch('\t');
}

// Reads the argument that starts at line[*i] (not a blank) and leaves *i after it.
template <class Ch>
std::basic_string<Ch> ReadCommandLineArgument(const std::basic_string<Ch>& line, size_t* i) {
  const Ch backslash = Ch('\\');
  const Ch quote = Ch('"');
  std::basic_string<Ch> arg;
  bool quoted = false;
  size_t at = *i;
  while (at < line.size() && (quoted || !IsCommandLineBlank(line[at]))) {
    if (line[at] == backslash) {
      size_t slashes = 0;
      while (at < line.size() && line[at] == backslash) {
        ++slashes;
        ++at;
      }
      if (at < line.size() && line[at] == quote) {
        arg.append(slashes / 2, backslash);
        if (slashes % 2) {
          arg += quote;
          ++at;
        }
      } else {
        arg.append(slashes, backslash);
      }
      continue;
    }
    if (line[at] == quote) {
      if (quoted && at + 1 < line.size() && line[at + 1] == quote) {
        arg += quote;
        at += 2;
        continue;
      }
      quoted = !quoted;
      ++at;
      continue;
    }
    arg += line[at++];
  }
  *i = at;
  return arg;
}

}  // namespace sim
