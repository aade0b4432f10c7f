// FindFirstFile / FindNextFile over a folder of the machine's file system.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/platform_internal.h"
#include "files/io_object.h"
#include "files/paths.h"
#include "text/ansi.h"
#include "text/case.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winplat/strings.h"

namespace {

// A host entry's Windows name (a long name is stored under a shorter one).
std::u16string WindowsName(const std::string& host_name) {
  return winplat::ToUtf16(sim::LongNameWindowsName(sim::Machine::Current(), host_name));
}

// A snapshot of one match, taken while FindFirst runs. FindNext hands these out without looking at
// the disk again, so later changes to the folder don't show in a running search.
struct FoundEntry {
  std::u16string name;
  DWORD attributes;
  uint64_t size;
  FILETIME created, accessed, written;
};

// The state behind a search handle. The list is complete before the handle exists; after that only
// the position moves.
class FindObject : public winplat::Object {
 public:
  const char* Kind() const override { return "Find"; }
  std::vector<FoundEntry> entries;
  // Index of the entry the next FindNext returns. FindFirst delivers entry 0 itself and sets this
  // to 1.
  size_t next = 0;
};

std::u16string UpperName(const std::u16string& s) {
  std::u16string out = s;
  for (auto& c : out) c = winplat::UpperCase(c);
  return out;
}

// '*' matches any run of characters, '?' exactly one; both sides upper case.
bool Glob(const char16_t* pattern, const char16_t* name) {
  while (*pattern) {
    if (*pattern == u'*') {
      while (*pattern == u'*') ++pattern;
      // A star at the end takes whatever is left, even nothing.
      if (!*pattern) return true;
      // Tries the rest of the pattern at each remaining position: for "*B" and "AB" the tail "AB"
      // fails and "B" matches. The empty tail needs no try, since the pattern still has a
      // character here that must match something.
      for (const char16_t* n = name; *n; ++n)
        if (Glob(pattern, n)) return true;
      return false;
    }
    // The end of the name is tested first, so '?' can't match the terminator and step past it.
    if (!*name || (*pattern != u'?' && *pattern != *name)) return false;
    ++pattern;
    ++name;
  }
  // The pattern is used up, so the name must be too: "AB" doesn't match "ABC".
  return !*name;
}

// File name wildcards as Windows reads them: "*.*" is every name, a pattern ending in "." names
// without an extension.
bool MatchesWildcards(const std::u16string& pattern, const std::u16string& name) {
  std::u16string p = UpperName(pattern), n = UpperName(name);
  // Has to come before Glob, which would insist on a real dot and drop a name such as "README".
  if (p == u"*.*" || p == u"*") return true;
  // "*." becomes "*" plus the rule that the name has no dot, so it finds "MAKEFILE" but not
  // "A.TXT". The names "." and ".." are exempt from that rule.
  if (!p.empty() && p.back() == u'.' && p != u"." && p != u"..") {
    p.pop_back();
    if (n.find(u'.') != std::u16string::npos && n != u"." && n != u"..") return false;
  }
  return Glob(p.c_str(), n.c_str());
}

bool HasWildcards(const std::u16string& s) {
  return s.find_first_of(u"*?") != std::u16string::npos;
}

// The name is passed separately from the host path because "." and ".." are both described through
// the folder's own path. If stat fails, the entry is still returned, with zero size and times.
FoundEntry DescribeFound(const std::string& host, const std::u16string& name) {
  FoundEntry e{name, winplat::HostFileAttributes(host), 0, {}, {}, {}};
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) e.size = static_cast<uint64_t>(st.st_size);
    e.created = winplat::ToFileTime(st.st_ctim);
    e.accessed = winplat::ToFileTime(st.st_atim);
    e.written = winplat::ToFileTime(st.st_mtim);
  }
  return e;
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAW* data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = e.attributes;
  data->ftCreationTime = e.created;
  data->ftLastAccessTime = e.accessed;
  data->ftLastWriteTime = e.written;
  // The size is split into two 32-bit halves: 0x100000005 gives high 1 and low 5.
  data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(e.size);
  // copy() writes no terminator. The cleared structure and the limit of MAX_PATH - 1 leave a zero
  // at the end, and a longer name is cut.
  size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
  e.name.copy(data->cFileName, n);
}

// Goes through the wide form so that both report the same numbers. The name is converted from the
// entry itself, so its limit counts ANSI bytes, not wide characters.
void Fill(const FoundEntry& e, WIN32_FIND_DATAA* data) {
  WIN32_FIND_DATAW wide;
  Fill(e, &wide);
  *data = WIN32_FIND_DATAA{};
  data->dwFileAttributes = wide.dwFileAttributes;
  data->ftCreationTime = wide.ftCreationTime;
  data->ftLastAccessTime = wide.ftLastAccessTime;
  data->ftLastWriteTime = wide.ftLastWriteTime;
  data->nFileSizeHigh = wide.nFileSizeHigh;
  data->nFileSizeLow = wide.nFileSizeLow;
  std::string narrow = winplat::ToAnsi(e.name);
  narrow.copy(data->cFileName, std::min<size_t>(narrow.size(), MAX_PATH - 1));
}

// Reads the whole result before it returns a handle. Data selects the matching Fill overload,
// which is the only difference between the A and W forms here.
template <class Data>
HANDLE FindFirst(const std::u16string& spec, Data* data) {
  if (!data || spec.empty()) {
    SetLastError(spec.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string full = winplat::FullPathName(spec);
  size_t cut = full.rfind(u'\\');
  // The folder keeps its backslash: "C:\DIR\*.TXT" splits into "C:\DIR\" and "*.TXT".
  std::u16string folder = full.substr(0, cut + 1);
  std::u16string pattern = full.substr(cut + 1);
  // FullPathName drops a trailing dot; the pattern keeps what the caller wrote.
  size_t user_cut = spec.find_last_of(u"\\/");
  std::u16string user_pattern = user_cut == std::u16string::npos ? spec : spec.substr(user_cut + 1);
  // Without this "*." would arrive as "*" and match names with extensions too. A name without
  // wildcards stays as FullPathName gave it.
  if (!user_pattern.empty() && user_pattern.back() == u'.' && HasWildcards(user_pattern))
    pattern = user_pattern;
  // A spec that ends in a backslash names a folder but nothing to look for in it.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The folder part must be a plain name; its characters are checked like any path.
  winplat::ResolvedPath dir;
  if (DWORD error = winplat::ResolvePath(folder, &dir)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A missing folder gives a different error from an existing folder with no match, which ends in
  // ERROR_FILE_NOT_FOUND below.
  if (::stat(dir.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  // A drive root such as "C:\" has three characters; it lists no "." or "..".
  bool root = folder.size() <= 3;
  if (!HasWildcards(pattern)) {
    winplat::ResolvedPath one;
    // A plain name is resolved directly, without reading the folder. On failure the list stays
    // empty and the check below reports it.
    if (winplat::ResolvePath(full, &one) == 0 && ::stat(one.host.c_str(), &st) == 0) {
      size_t slash = one.host.rfind('/');
      // The name comes from the resolved host path, not from the caller's spelling.
      find->entries.push_back(DescribeFound(one.host, WindowsName(one.host.substr(slash + 1))));
    }
  } else {
    std::vector<FoundEntry> found;
    if (DIR* d = ::opendir(dir.host.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string host_name = e->d_name;
        // The host's own dot entries are skipped here; they are added below, ahead of the sorted
        // names and only outside a root.
        if (host_name == "." || host_name == "..") continue;
        std::u16string name = WindowsName(host_name);
        if (MatchesWildcards(pattern, name))
          found.push_back(DescribeFound(dir.host + "/" + host_name, name));
      }
      ::closedir(d);
    }
    // In name order without regard to case, as NTFS lists a folder.
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
      return UpperName(a.name) < UpperName(b.name);
    });
    // The dot entries must match the pattern as well: "*" lists them, "*.TXT" doesn't.
    if (!root) {
      for (const char16_t* dots : {u".", u".."})
        if (MatchesWildcards(pattern, dots)) find->entries.push_back(DescribeFound(dir.host, dots));
    }
    find->entries.insert(find->entries.end(), found.begin(), found.end());
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(find->entries[0], data);
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return winplat::InsertHandle(find);
}

template <class Data>
BOOL FindNext(HANDLE handle, Data* data) {
  auto find = winplat::LookupHandleAs<FindObject>(handle);
  if (!find || !data) {
    SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The position doesn't move at the end, so further calls keep getting the same error.
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // The position belongs to the handle, so a search begun with the A form can go on with the W
  // form.
  Fill(find->entries[find->next++], data);
  return TRUE;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  WINPLAT_FAULT_POINT("FindFirstFileW", INVALID_HANDLE_VALUE);
  return FindFirst(winplat::WideString(lpFileName), lpFindFileData);
}

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  WINPLAT_FAULT_POINT("FindFirstFileA", INVALID_HANDLE_VALUE);
  return FindFirst(winplat::FromAnsi(lpFileName), lpFindFileData);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  WINPLAT_FAULT_POINT("FindNextFileW", FALSE);
  return FindNext(hFindFile, lpFindFileData);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  WINPLAT_FAULT_POINT("FindNextFileA", FALSE);
  return FindNext(hFindFile, lpFindFileData);
}

BOOL FindClose(HANDLE hFindFile) {
  WINPLAT_FAULT_POINT("FindClose", FALSE);
  // The type is checked before removal, so a handle of another kind is refused and stays open.
  if (!winplat::LookupHandleAs<FindObject>(hFindFile) || !winplat::RemoveHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
