// Counted strings and the kernel's text helpers.
#include <cstdlib>
#include <cstring>

#include "kernel_internal.h"
#include "winplat/strings.h"

namespace winkernel {

// Converts between counted UTF-16 strings, byte strings and UTF-8, and provides the init, copy,
// compare and free operations on them. The RtlInit routines only point a descriptor at the
// caller's text, while RtlAnsiStringToUnicodeString can allocate a pool buffer that
// RtlFreeUnicodeString must later release. RtlStringFromGUID goes through RtlInitAnsiString and
// that allocating conversion. Length and MaximumLength are in bytes, so the code divides by
// sizeof(WCHAR) wherever it indexes characters.
std::u16string ToU16(const UNICODE_STRING* s) {
  if (!s || !s->Buffer) return {};
  return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

std::string ToUtf8(const std::u16string& s) { return winplat::ToUtf8(s); }
std::string ToUtf8(const UNICODE_STRING* s) { return ToUtf8(ToU16(s)); }
std::u16string FromUtf8(const std::string& s) { return winplat::ToUtf16(s); }

namespace {
// Folds a to z only; other characters, accented letters included, compare by their exact code unit
// even when case is ignored.
char16_t FoldUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}
}  // namespace

}  // namespace winkernel

// Nothing is copied: the source must outlive the descriptor. "abc" gives Length 6 and
// MaximumLength 8, the terminator counting only in the latter; a null source gives a null Buffer
// and two zeros.
void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  size_t n = 0;
  if (SourceString)
    while (SourceString[n]) ++n;
  DestinationString->Buffer = const_cast<PWCH>(SourceString);
  DestinationString->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  DestinationString->MaximumLength =
      SourceString ? static_cast<USHORT>((n + 1) * sizeof(WCHAR)) : 0;
}

void RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString) {
  size_t n = SourceString ? std::strlen(SourceString) : 0;
  DestinationString->Buffer = const_cast<PCHAR>(SourceString);
  DestinationString->Length = static_cast<USHORT>(n);
  DestinationString->MaximumLength = SourceString ? static_cast<USHORT>(n + 1) : 0;
}

// The destination's Buffer and MaximumLength must be set beforehand. Text that does not fit is cut
// without any report, and a null source just empties the string.
void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
  if (!SourceString) {
    DestinationString->Length = 0;
    return;
  }
  USHORT n = std::min(SourceString->Length, DestinationString->MaximumLength);
  std::memcpy(DestinationString->Buffer, SourceString->Buffer, n);
  DestinationString->Length = n;
  // The terminator is a courtesy, written only if room is left: 6 bytes copied into a
  // MaximumLength of 6 stay unterminated, so readers must go by Length.
  if (n + sizeof(WCHAR) <= DestinationString->MaximumLength)
    DestinationString->Buffer[n / sizeof(WCHAR)] = 0;
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                             BOOLEAN CaseInSensitive) {
  size_t n1 = String1->Length / sizeof(WCHAR), n2 = String2->Length / sizeof(WCHAR);
  for (size_t i = 0; i < n1 && i < n2; ++i) {
    char16_t a = String1->Buffer[i], b = String2->Buffer[i];
    if (CaseInSensitive) {
      a = winkernel::FoldUpper(a);
      b = winkernel::FoldUpper(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  // With a common prefix the shorter string sorts first, so "ab" comes before "abc".
  return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

// Comparing lengths first settles most unequal pairs without looking at the characters.
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                              BOOLEAN CaseInSensitive) {
  return String1->Length == String2->Length &&
         RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0;
}

// The source bytes are read as UTF-8. With allocation the old Buffer is overwritten, not freed;
// without it the caller's buffer needs room for the text but not for a terminator.
NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  std::u16string text =
      winkernel::FromUtf8(std::string(SourceString->Buffer, SourceString->Length));
  size_t bytes = text.size() * sizeof(WCHAR);
  // Both length fields are 16 bits wide, so the text and its terminator must fit in 0xFFFF bytes
  // before the casts below.
  if (bytes + sizeof(WCHAR) > 0xFFFF) return STATUS_INVALID_PARAMETER;
  if (AllocateDestinationString) {
    DestinationString->Buffer =
        static_cast<PWCH>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), 0x6E727453));
    if (!DestinationString->Buffer) return STATUS_NO_MEMORY;
    DestinationString->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
  } else if (DestinationString->MaximumLength < bytes) {
    return STATUS_BUFFER_OVERFLOW;
  }
  std::memcpy(DestinationString->Buffer, text.data(), bytes);
  DestinationString->Length = static_cast<USHORT>(bytes);
  if (bytes + sizeof(WCHAR) <= DestinationString->MaximumLength)
    DestinationString->Buffer[text.size()] = 0;
  return STATUS_SUCCESS;
}

// Clearing the fields makes a second call harmless. The tag matches the one used at allocation.
void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  if (UnicodeString->Buffer) ExFreePoolWithTag(UnicodeString->Buffer, 0x6E727453);
  UnicodeString->Buffer = nullptr;
  UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

NTSTATUS RtlStringFromGUID(const GUID& Guid, PUNICODE_STRING GuidString) {
  // The braced form takes 38 characters and a NUL.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Guid.Data1,
                Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3],
                Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  ANSI_STRING a;
  RtlInitAnsiString(&a, text);
  return RtlAnsiStringToUnicodeString(GuidString, &a, TRUE);
}

SIZE_T RtlCompareMemory(const void* Source1, const void* Source2, SIZE_T Length) {
  auto* a = static_cast<const unsigned char*>(Source1);
  auto* b = static_cast<const unsigned char*>(Source2);
  SIZE_T i = 0;
  while (i < Length && a[i] == b[i]) ++i;
  return i;
}
