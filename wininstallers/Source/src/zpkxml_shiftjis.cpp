// SHIFT_JIS, which expat does not know: the byte map that tells expat which bytes stand alone and
// which begin a two-byte character, and the conversion of a two-byte character through the C
// runtime's multibyte conversion under the process locale (right only under code page 932).
#include <cstdlib>
#include "wide_literal.h"

#include "zpkxml_build.h"

namespace {

int XMLCALL ConvertShiftJis(void*, const char* bytes) {
  char pair[3] = {bytes[0], bytes[1], 0};
  WCHAR wide[2] = {0, 0};
  if (mbstowcs(wide, pair, 2) == static_cast<size_t>(-1) || wide[0] == 0) {
    return 0xFFFD;  // a pair the locale cannot convert
  }
  return wide[0];
}

int MapValue(int byte) {
  if (byte <= 0x08 || (byte >= 0x10 && byte <= 0x1F) || byte == 0xFF) return -1;
  if (byte <= 0x7F) return byte;
  if (byte <= 0x9F) return -2;
  if (byte <= 0xDF) return 0xFF60 + (byte - 0xA0);
  return -2;
}

}  // namespace

int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  if (name == nullptr || _wcsicmp(Wide(name), WSTR("SHIFT_JIS")) != 0) return XML_STATUS_ERROR;
  for (int byte = 0; byte < 256; ++byte) info->map[byte] = MapValue(byte);
  info->data = nullptr;
  info->convert = ConvertShiftJis;
  info->release = nullptr;
  return XML_STATUS_OK;
}
