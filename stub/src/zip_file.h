// The package archive: a ZIP archive appended to the program file, its central directory read
// and every member's local header checked against it.
#pragma once
#include <windows.h>

#include "zip_entry.h"

namespace zpkzip {

struct ZipProgress {
  DWORD done;  // entries begun, counting from 1
  DWORD total;
};
// Answers false to stop the extraction.
typedef bool (*ZipProgressCallback)(void* data, const ZipProgress* progress);

class ZIP_File {
 public:
  ZIP_File();
  virtual ~ZIP_File();

  ZIP_File(const ZIP_File&) = delete;
  ZIP_File& operator=(const ZIP_File&) = delete;

  int Open(const WCHAR* path, bool read_only);
  void Close();

  int GetCount() const { return count_; }
  ZIP_FileEntry* GetEntry(int index) const;
  // The first entry whose name equals `name` (in the thread's ANSI code page) ignoring case.
  ZIP_FileEntry* FindEntry(const WCHAR* name) const;

  // Every member into `folder` (or the current folder): 0, or the first failure.
  int ExtractAll(const WCHAR* folder, ZipProgressCallback progress, void* data);

  // A cursor over the entries in order, starting before the first.
  void Rewind() { cursor_ = nullptr, cursor_started_ = false; }
  ZIP_FileEntry* Next();

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  bool IsAppended() const { return appended_ != 0; }
  DWORD GetFirstMemberOffset() const { return first_member_offset_; }
  DWORD GetCentralDirectoryOffset() const { return central_offset_; }
  const char* GetComment() const { return comment_; }

 private:
  struct Node {
    ZIP_FileEntry* entry;
    Node* next;
  };

  int ReadDirectory();
  int FindEndRecord(ULONGLONG size, ULONGLONG* offset);
  int ReadEntry(ULONGLONG file_size, ZIP_FileEntry** out);
  void Append(Node* node);

  Node* entries_;
  HANDLE file_;
  BYTE read_only_;
  BYTE appended_;
  DWORD first_member_offset_;
  DWORD central_offset_;
  char* comment_;
  // Bookkeeping of the list and the cursor.
  Node* last_;
  int count_;
  Node* cursor_;
  bool cursor_started_;
};

// Creates `path` (a drive letter, a colon and a separator first) with every missing level;
// existing folders, "file exists" and "name too long" count as success. 1 on success.
int CreateDirectoryTree(const WCHAR* path);

}  // namespace zpkzip
