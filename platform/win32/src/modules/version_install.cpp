// VerInstallFileW: a version-checking file installation. The new file is copied next to its
// destination first, so that a failed check or replacement never leaves a half-written
// destination, and only then compared with and put in place of the existing file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/platform_internal.h"
#include "files/deferred_moves.h"
#include "files/io_object.h"
#include "files/paths.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace {

struct VersionFacts {
  VS_FIXEDFILEINFO fixed;
  std::optional<WORD> language;
  std::optional<WORD> codepage;
};

// The fixed information and first translation of a file's version resource; nothing for a file
// without one.
std::optional<VersionFacts> ReadVersionFacts(const std::u16string& path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  VersionFacts facts;
  std::memcpy(&facts.fixed, value, sizeof(VS_FIXEDFILEINFO));
  if (VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    const auto* pair = static_cast<const unsigned char*>(value);
    facts.language = static_cast<WORD>(pair[0] | (pair[1] << 8));
    facts.codepage = static_cast<WORD>(pair[2] | (pair[3] << 8));
  }
  return facts;
}

uint64_t FileVersionOf(const VS_FIXEDFILEINFO& fixed) {
  return (static_cast<uint64_t>(fixed.dwFileVersionMS) << 32) | fixed.dwFileVersionLS;
}

// The reasons a new file may not replace the current one, by the version rules.
DWORD CompareVersions(const std::u16string& fresh, const std::u16string& current) {
  std::optional<VersionFacts> n = ReadVersionFacts(fresh);
  std::optional<VersionFacts> c = ReadVersionFacts(current);
  if (!n || !c) return 0;
  DWORD result = 0;
  if (FileVersionOf(n->fixed) < FileVersionOf(c->fixed)) result |= VIF_SRCOLD;
  if (n->language && c->language && *n->language != *c->language) result |= VIF_DIFFLANG;
  if (n->codepage && c->codepage && *n->codepage != *c->codepage) result |= VIF_DIFFCODEPG;
  if (n->fixed.dwFileType != c->fixed.dwFileType ||
      n->fixed.dwFileSubtype != c->fixed.dwFileSubtype || n->fixed.dwFileOS != c->fixed.dwFileOS)
    result |= VIF_DIFFTYPE;
  return result;
}

std::u16string JoinFolder(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  if (folder.back() == u'\\' || folder.back() == u'/') return folder + name;
  return folder + u"\\" + name;
}

bool IsRegular(const std::string& host, struct stat* st) {
  return ::stat(host.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

DWORD CreateFailure(int error) {
  return error == ENOSPC || error == EDQUOT ? VIF_OUTOFSPACE : VIF_CANNOTCREATE;
}

// Copies the source into a new file "VERxxxx.tmp" of the destination folder; its name without
// folder goes to `name`. 0 or the VIF_ bits of the failure.
DWORD CopyToTemporary(const std::string& source_host, const std::string& folder_host,
                      std::u16string* name, std::string* host) {
  static std::atomic<unsigned> counter{0};
  int in = ::open(source_host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return VIF_CANNOTREADSRC;
  int out = -1;
  unsigned start = (static_cast<unsigned>(::getpid()) * 131 + counter.fetch_add(1)) & 0xFFFF;
  for (unsigned i = 0; i < 0x10000 && out < 0; ++i) {
    char text[16];
    std::snprintf(text, sizeof(text), "VER%X.tmp", (start + i) & 0xFFFF);
    *name = winplat::ToUtf16(text);
    *host = folder_host + "/" + text;
    out = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0 && errno != EEXIST) {
      int error = errno;
      ::close(in);
      return CreateFailure(error);
    }
  }
  if (out < 0) {
    ::close(in);
    return VIF_CANNOTCREATE;
  }
  DWORD result = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = VIF_CANNOTREADSRC;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && result == 0;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        result = CreateFailure(errno);
      else
        done += w;
    }
    if (result != 0) break;
  }
  struct stat st;
  if (result == 0 && ::fstat(in, &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};  // the new file keeps its write time
    ::futimens(out, times);
  }
  ::close(in);
  ::close(out);
  if (result != 0) ::unlink(host->c_str());
  return result;
}

// Why the destination cannot be replaced now: 0 or the VIF_ bits.
DWORD ReplacementBlocked(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return VIF_ACCESSVIOLATION | VIF_CANNOTDELETE;
  if (!(st.st_mode & S_IWUSR)) return VIF_WRITEPROT;
  if (winplat::InUseAsImage(host)) return VIF_FILEINUSE;
  if (winplat::CheckSharing(host, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return VIF_SHARINGVIOLATION;
  return 0;
}

// Ends a failed installation: the temporary file stays for the caller when its name fits.
DWORD KeepTemporary(DWORD reasons, const std::u16string& name, const std::string& host,
                    LPWSTR buffer, PUINT capacity) {
  UINT needed = static_cast<UINT>(name.size() + 1);
  if (buffer == nullptr || capacity == nullptr || *capacity < needed) {
    ::unlink(host.c_str());
    if (capacity != nullptr) *capacity = needed;
    return reasons | VIF_BUFFTOOSMALL;
  }
  name.copy(buffer, name.size());
  buffer[name.size()] = 0;
  *capacity = needed;
  return reasons | VIF_TEMPFILE;
}

DWORD Install(DWORD flags, const std::u16string& source_name, const std::u16string& dest_name,
              const std::u16string& source_dir, const std::u16string& dest_dir,
              const std::u16string& current_dir, LPWSTR temp_buffer, PUINT temp_capacity) {
  if (temp_buffer != nullptr && temp_capacity != nullptr && *temp_capacity > 0) temp_buffer[0] = 0;
  if (source_name.empty()) return VIF_CANNOTREADSRC;
  if (dest_name.empty() || dest_dir.empty()) return VIF_CANNOTCREATE;

  winplat::ResolvedPath source, folder, dest, current;
  struct stat st;
  if (winplat::ResolvePath(JoinFolder(source_dir, source_name), &source) != 0 ||
      !IsRegular(source.host, &st) ||
      winplat::CheckSharing(source.host, FILE_READ_DATA, FILE_SHARE_READ) != 0)
    return VIF_CANNOTREADSRC;
  if (winplat::ResolvePath(dest_dir, &folder) != 0 || ::stat(folder.host.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode))
    return VIF_CANNOTCREATE;
  if (winplat::ResolvePath(JoinFolder(dest_dir, dest_name), &dest) != 0) return VIF_CANNOTCREATE;
  const std::u16string& existing_dir = current_dir.empty() ? dest_dir : current_dir;
  if (winplat::ResolvePath(JoinFolder(existing_dir, dest_name), &current) != 0) current = dest;

  std::u16string temp_name;
  std::string temp_host;
  if (DWORD failed = CopyToTemporary(source.host, folder.host, &temp_name, &temp_host))
    return failed;
  std::u16string temp_windows = JoinFolder(folder.windows, temp_name);

  DWORD reasons = 0;
  bool current_exists = IsRegular(current.host, &st);
  if (current_exists && !(flags & VIFF_FORCEINSTALL))
    reasons |= CompareVersions(temp_windows, current.windows);
  reasons |= ReplacementBlocked(dest.host);
  if (reasons != 0) return KeepTemporary(reasons, temp_name, temp_host, temp_buffer, temp_capacity);

  if (::rename(temp_host.c_str(), dest.host.c_str()) != 0)
    return KeepTemporary(VIF_CANNOTRENAME, temp_name, temp_host, temp_buffer, temp_capacity);

  // The old copy in another folder goes, unless the caller keeps it.
  if (current_exists && current.host != dest.host && !(flags & VIFF_DONTDELETEOLD)) {
    if (ReplacementBlocked(current.host) != 0 || ::unlink(current.host.c_str()) != 0)
      return VIF_CANNOTDELETECUR;
  }
  return 0;
}

}  // namespace

DWORD VerInstallFileW(DWORD uFlags, LPCWSTR szSrcFileName, LPCWSTR szDestFileName, LPCWSTR szSrcDir,
                      LPCWSTR szDestDir, LPCWSTR szCurDir, LPWSTR szTmpFile, PUINT puTmpFileLen) {
  // The answer is a set of reasons, not a BOOL: an injected failure reads as a file that could
  // not be created.
  WINPLAT_FAULT_POINT("VerInstallFileW", static_cast<DWORD>(VIF_CANNOTCREATE));
  return Install(uFlags, winplat::WideString(szSrcFileName), winplat::WideString(szDestFileName),
                 winplat::WideString(szSrcDir), winplat::WideString(szDestDir),
                 winplat::WideString(szCurDir), szTmpFile, puTmpFileLen);
}
