// Text encodings of the C runtime's FILE streams opened through the layer.
#pragma once
#include <cstdio>
#include <string>

namespace winplat {

enum class StreamEncoding { Utf8, Utf16 };

void SetStreamEncoding(FILE* stream, StreamEncoding encoding);
void ForgetStream(FILE* stream);
StreamEncoding EncodingOf(FILE* stream);
// Writes wide text in the stream's encoding; 0, or an errno value.
int WriteWide(FILE* stream, const std::u16string& text);

}  // namespace winplat
