// The installer plug-in's string: a wide standard string with a scratch buffer that callers
// write into between GetBuffer and ReleaseBuffer.
#pragma once
#include <windows.h>

#include <string>

class CStr : public std::basic_string<WCHAR> {
 public:
  CStr();
  CStr(const WCHAR* text);  // a null text gives the empty text
  CStr(const CStr& other);
  CStr& operator=(const CStr& other);
  virtual ~CStr();

  void Assign(const CStr& other);
  const WCHAR* GetString() const { return c_str(); }
  CStr Mid(size_t start, size_t count) const;
  // Remove leading or trailing characters of the C runtime's wide white-space class.
  void TrimLeft();
  void TrimRight();

  // A scratch buffer of `size` characters (0: the text's length plus one) holding the text (cut
  // to fit, always terminated); the previous one is freed.
  WCHAR* GetBuffer(size_t size);
  // Takes the scratch buffer back as the text: its first `length` characters, or with 0 up to
  // its terminating zero (the buffer's size less one when there is none). Frees the buffer.
  void ReleaseBuffer(size_t length);

  void MakeUpper();
  void MakeLower();
  // 1 for a null text, else negative, 0 or positive as the texts compare ignoring case.
  int CompareNoCase(const WCHAR* text) const;
  // The position of `text` in lower-cased copies of both, -1 when absent.
  int FindNoCase(const WCHAR* text) const;

 private:
  WCHAR* scratch_;
  uint64_t scratch_size_;
};
