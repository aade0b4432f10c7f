// The version resource, size and time of one file, and comparison of file versions.
#pragma once
#include <windows.h>

#include "cstr.h"

// The plug-in library's own module, kept at process attach; relative file paths are taken
// against its folder. Null: the program's folder.
void SetPluginModule(HMODULE module);
HMODULE GetPluginModule();

class CFileVersion {
 public:
  // Reads the file; a relative path (no drive letter) lies in the plug-in library's folder.
  explicit CFileVersion(const WCHAR* path);
  // A version from numbers (product and file version words, last-write time, company text,
  // spare and size); nothing is read.
  CFileVersion(DWORD product_ms, DWORD product_ls, DWORD file_ms, DWORD file_ls, DWORD time_high,
               DWORD time_low, const WCHAR* company, DWORD spare, DWORD size);
  virtual ~CFileVersion();

  int IsValid() const;
  // "%d.%d.%d.%d" while valid, else the empty text.
  CStr GetFileVersionText() const;
  DWORD GetFileVersionMS() const { return file_ms_; }
  DWORD GetFileVersionLS() const { return file_ls_; }
  DWORD GetProductVersionMS() const { return product_ms_; }
  DWORD GetProductVersionLS() const { return product_ls_; }
  DWORD GetSize() const { return size_; }
  const CStr& GetPath() const { return path_; }
  int IsEqual(const CFileVersion& other) const;
  int IsNewerThan(const CFileVersion& other) const;

 private:
  void Read();

  CStr path_;
  CStr file_version_text_;
  DWORD file_ms_;
  DWORD file_ls_;
  DWORD product_ms_;
  DWORD product_ls_;
  DWORD time_high_;
  DWORD time_low_;
  DWORD size_;
};
