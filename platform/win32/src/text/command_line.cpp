/*
 * Splits a Windows command line into arguments and joins arguments into one. In both directions
 * the first argument, the program name, knows quotes but no backslash escapes. Later arguments are
 * read through a shared index that moves along the line, and written with backslashes doubled only
 * where a quote follows.
 */
#include "text/command_line.h"

#include "sim/machine/command_line_args.h"

namespace winplat {

using sim::IsCommandLineBlank;

std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  // The program name: no escapes; a leading blank leaves it empty.
  std::u16string program;
  if (i < line.size() && line[i] == u'"') {
    ++i;
    while (i < line.size() && line[i] != u'"') program += line[i++];
    if (i < line.size()) ++i;
  }
  while (i < line.size() && !IsCommandLineBlank(line[i])) program += line[i++];
  args.push_back(program);
  while (true) {
    while (i < line.size() && IsCommandLineBlank(line[i])) ++i;
    if (i >= line.size()) break;
    args.push_back(sim::ReadCommandLineArgument(line, &i));
  }
  return args;
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& args) {
  std::u16string line;
  for (size_t n = 0; n < args.size(); ++n) {
    const std::u16string& arg = args[n];
    if (n > 0) line += u' ';
    bool needs_quotes = arg.empty() || arg.find_first_of(u" \t\"") != std::u16string::npos;
    if (n == 0) {  // the program name takes no escapes
      line += needs_quotes ? u"\"" + arg + u"\"" : arg;
      continue;
    }
    if (!needs_quotes) {
      line += arg;
      continue;
    }
    line += u'"';
    size_t slashes = 0;
    for (char16_t c : arg) {
      if (c == u'\\') {
        ++slashes;
        continue;
      }
      if (c == u'"') {
        // One backslash before a quote goes out as three: two stand for itself, the third escapes
        // the quote.
        line.append(slashes * 2 + 1, u'\\');
        line += u'"';
      } else {
        line.append(slashes, u'\\');
        line += c;
      }
      slashes = 0;
    }
    // Trailing backslashes meet the closing quote, so without doubling the last would escape it.
    line.append(slashes * 2, u'\\');
    line += u'"';
  }
  return line;
}

}  // namespace winplat
