// The platform's INF text reader fed a buffer directly, thousands of times faster than through
// the machine's files (inf_interpreter): the input's first byte picks the encoding the file would
// have had (UTF-16LE, UTF-8 or ANSI), the rest is the text, cut at its first zero as the reader of
// files cuts it. The text is split into sections, lines and fields with %strings% replaced; then
// every field has its directory ids replaced and is read as a number, as the setup functions do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "setupapi/inf_file.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace {

std::u16string Decode(uint8_t encoding, const uint8_t* data, size_t size) {
  std::u16string text;
  if (encoding % 3 == 0) {
    for (size_t i = 0; i + 1 < size; i += 2)
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else if (encoding % 3 == 1) {
    text = winplat::ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  } else {
    text = winplat::FromAnsi(std::string(reinterpret_cast<const char*>(data), size));
  }
  if (size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();  // directory ids name the machine's folders
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t encoding = in.U8();
  const std::u16string text = Decode(encoding, in.Rest(), in.Remaining());

  winplat::InfFile inf;
  UINT error_line = 0;
  if (winplat::ParseInf(text, &inf, &error_line) != ERROR_SUCCESS) {
    fuzzsupport::Check(error_line >= 1);
    return 0;
  }
  for (size_t s = 0; s < inf.sections.size(); ++s) {
    // Sections of one name are joined: each name is found at its own place.
    fuzzsupport::Check(inf.FindSection(inf.sections[s].name) == static_cast<int>(s));
    for (const winplat::InfLine& line : inf.sections[s].lines) {
      fuzzsupport::Check(line.has_key || line.key.empty());
      for (const std::u16string& field : line.fields) {
        (void)winplat::SubstituteDirIds(field, u"C:\\source");
        uint32_t number = 0;
        (void)winplat::ParseInfNumber(field, &number);
      }
    }
  }
  return 0;
}
