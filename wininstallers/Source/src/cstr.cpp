// The installer plug-in's string.
#include "cstr.h"

#include <cwctype>
#include <new>

// Extends the standard wide string with trimming, caseless comparison and search, and a writable
// scratch buffer. GetBuffer hands out a copy of the text, and the changes reach the string only
// when ReleaseBuffer takes them back; the case conversions work this way. The scratch buffer
// belongs to one object and is not copied with it.
CStr::CStr() : scratch_(nullptr), scratch_size_(0) {}

CStr::CStr(const WCHAR* text) : scratch_(nullptr), scratch_size_(0) {
  if (text != nullptr) assign(text);
}

CStr::CStr(const CStr& other)
    : std::basic_string<WCHAR>(other), scratch_(nullptr), scratch_size_(0) {}

CStr& CStr::operator=(const CStr& other) {
  Assign(other);
  return *this;
}

CStr::~CStr() {
  delete[] scratch_;
}

void CStr::Assign(const CStr& other) {
  if (this != &other) assign(other);
}

CStr CStr::Mid(size_t start, size_t count) const {
  if (start >= size()) return CStr();
  // Passing through c_str ends the result at an embedded zero; a count beyond the end is clipped.
  return CStr(substr(start, count).c_str());
}

void CStr::TrimLeft() {
  size_t n = 0;
  while (n < size() && iswspace((*this)[n])) ++n;
  erase(0, n);
}

void CStr::TrimRight() {
  size_t n = size();
  while (n > 0 && iswspace((*this)[n - 1])) --n;
  erase(n);
}

WCHAR* CStr::GetBuffer(size_t size_wanted) {
  delete[] scratch_;
  scratch_ = nullptr;
  scratch_size_ = 0;
  size_t buffer_size = size_wanted != 0 ? size_wanted : size() + 1;
  scratch_ = new WCHAR[buffer_size];
  scratch_size_ = buffer_size;
  // Keeps one place for the zero: "abc" with a wanted size of 2 gives "a", and with 0 a buffer of
  // 4 holding it all.
  size_t n = size() < buffer_size ? size() : buffer_size - 1;
  for (size_t i = 0; i < n; ++i) scratch_[i] = (*this)[i];
  scratch_[n] = 0;
  return scratch_;
}

void CStr::ReleaseBuffer(size_t length) {
  if (scratch_ == nullptr) return;
  if (length != 0) {
    // A given length is taken as it is, zeros included, but not beyond the buffer; a length of 0
    // means up to the first zero.
    if (length > scratch_size_) length = static_cast<size_t>(scratch_size_);
    assign(scratch_, length);
  } else {
    size_t n = 0;
    while (n + 1 < scratch_size_ && scratch_[n] != 0) ++n;
    assign(scratch_, n);
  }
  delete[] scratch_;
  scratch_ = nullptr;
  scratch_size_ = 0;
}

void CStr::MakeUpper() {
  WCHAR* buffer = GetBuffer(0);
  for (WCHAR* p = buffer; *p; ++p) *p = towupper(*p);
  ReleaseBuffer(0);
}

void CStr::MakeLower() {
  WCHAR* buffer = GetBuffer(0);
  for (WCHAR* p = buffer; *p; ++p) *p = towlower(*p);
  ReleaseBuffer(0);
}

int CStr::CompareNoCase(const WCHAR* text) const {
  if (text == nullptr) return 1;
  return _wcsicmp(c_str(), text);
}

int CStr::FindNoCase(const WCHAR* text) const {
  if (text == nullptr) return -1;
  CStr haystack(*this), needle(text);
  haystack.MakeLower();
  needle.MakeLower();
  size_t at = haystack.find(needle);
  return at == npos ? -1 : static_cast<int>(at);
}
