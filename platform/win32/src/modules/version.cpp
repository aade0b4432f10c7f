// Version information: GetFileVersionInfoSize, GetFileVersionInfo and VerQueryValue over the
// VS_VERSIONINFO block of a file's version record.
//
// The block handed to the caller is the version block, then the signature "FE2X", then room of
// the block's size where VerQueryValueA keeps narrow copies of the texts it returns.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "text/ansi.h"
#include "winplat/resource_file.h"
#include "winplat/resources.h"
#include "winplat/strings.h"

namespace {

constexpr unsigned char kSignature[4] = {'F', 'E', '2', 'X'};

size_t Align4(size_t n) {
  return (n + 3) & ~static_cast<size_t>(3);
}

unsigned Read16(const unsigned char* p) {
  return p[0] | (p[1] << 8);
}

// The version block of a file; the last error tells why there is none.
bool LoadVersionBlock(const std::u16string& name, std::vector<unsigned char>* block) {
  winplat::ResolvedPath path;
  if (DWORD error = winplat::ResolvePath(name, &path)) {
    SetLastError(error == ERROR_INVALID_NAME ? error : ERROR_FILE_NOT_FOUND);
    return false;
  }
  struct stat st;
  if (::stat(path.host.c_str(), &st) != 0) {
    SetLastError(winplat::MissingError(path.host));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::vector<winplat::ResourceRecord> records;
  if (!winplat::ReadResourceRecords(path.host, &records)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  for (auto& r : records) {
    // A root node shorter than its own header is no version block: an empty one would leave
    // only the signature, which a query would then read as the block's length.
    if (r.kind == winplat::resources::kVersionKind && r.payload.size() >= 6 &&
        Read16(r.payload.data()) >= 6 && Read16(r.payload.data()) <= r.payload.size()) {
      r.payload.resize(Read16(r.payload.data()));
      *block = std::move(r.payload);
      return true;
    }
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return false;
}

DWORD InfoSize(const std::u16string& name, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<unsigned char> block;
  if (!LoadVersionBlock(name, &block)) return 0;
  return static_cast<DWORD>(Align4(block.size()) + sizeof(kSignature) + block.size());
}

BOOL Info(const std::u16string& name, DWORD length, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<unsigned char> block;
  if (!LoadVersionBlock(name, &block)) return FALSE;
  auto* out = static_cast<unsigned char*>(data);
  size_t n = block.size() < length ? block.size() : length;
  std::memcpy(out, block.data(), n);
  size_t signature_at = Align4(block.size());
  if (length >= signature_at + sizeof(kSignature)) {
    std::memset(out + block.size(), 0, signature_at - block.size());
    std::memcpy(out + signature_at, kSignature, sizeof(kSignature));
  }
  return TRUE;
}

struct VersionNode {
  size_t start = 0;
  size_t length = 0;
  unsigned value_length = 0;
  unsigned type = 0;
  std::u16string key;
  size_t value = 0;     // offset of the value
  size_t children = 0;  // offset of the first child
};

// Reads the node at `at` within [0, limit) of the block; false when it does not fit.
bool ReadNode(const unsigned char* block, size_t limit, size_t at, VersionNode* node) {
  if (at + 6 > limit) return false;
  node->start = at;
  node->length = Read16(block + at);
  node->value_length = Read16(block + at + 2);
  node->type = Read16(block + at + 4);
  if (node->length < 6 || at + node->length > limit) return false;
  size_t end = at + node->length;
  size_t p = at + 6;
  node->key.clear();
  while (true) {
    if (p + 2 > end) return false;
    char16_t c = static_cast<char16_t>(Read16(block + p));
    p += 2;
    if (!c) break;
    node->key += c;
  }
  node->value = Align4(p);
  size_t value_bytes = node->type == 1 ? node->value_length * 2u : node->value_length;
  if (node->value > end || value_bytes > end - node->value) {
    // Some writers count text values in bytes; accept what fits.
    if (node->value > end) node->value = end;
    node->value_length = node->type == 1 ? static_cast<unsigned>((end - node->value) / 2)
                                         : static_cast<unsigned>(end - node->value);
    value_bytes = node->type == 1 ? node->value_length * 2u : node->value_length;
  }
  node->children = Align4(node->value + value_bytes);
  return true;
}

// Finds the node that a path such as "\StringFileInfo\040904B0\FileVersion" names.
bool FindNode(const unsigned char* block, const std::u16string& path, VersionNode* found) {
  VersionNode node;
  if (!ReadNode(block, Read16(block), 0, &node)) return false;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == u'\\' || path[i] == u'/')) ++i;
    if (i >= path.size()) break;
    size_t j = path.find_first_of(u"\\/", i);
    if (j == std::u16string::npos) j = path.size();
    std::u16string part = path.substr(i, j - i);
    i = j;
    size_t end = node.start + node.length;
    bool matched = false;
    for (size_t at = node.children; at < end;) {
      VersionNode child;
      if (!ReadNode(block, end, at, &child)) break;
      if (winplat::EqualsNoCase(child.key, part)) {
        node = child;
        matched = true;
        break;
      }
      at = Align4(child.start + child.length);
    }
    if (!matched) return false;
  }
  *found = node;
  return true;
}

BOOL Query(LPCVOID pBlock, const std::u16string& sub_block, LPVOID* buffer, PUINT length,
           bool narrow) {
  if (!pBlock || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* block = static_cast<const unsigned char*>(pBlock);
  VersionNode node;
  if (!FindNode(block, sub_block, &node)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    *buffer = nullptr;
    if (length) *length = 0;
    return FALSE;
  }
  *buffer = const_cast<unsigned char*>(block + node.value);
  if (length) *length = node.value_length;
  if (narrow && node.type == 1 && node.value_length > 0) {
    // Narrow copy of the text in the room after the block, at half the text's offset.
    size_t block_size = Read16(block);
    size_t signature_at = Align4(block_size);
    auto* room = const_cast<unsigned char*>(block + signature_at + sizeof(kSignature));
    std::u16string text;
    for (unsigned k = 0; k < node.value_length; ++k) {
      char16_t c = static_cast<char16_t>(Read16(block + node.value + 2 * k));
      if (!c) break;
      text += c;
    }
    std::string ansi = winplat::ToAnsi(text);
    char* target;
    if (std::memcmp(block + signature_at, kSignature, sizeof(kSignature)) == 0 &&
        ansi.size() < node.value_length + 1u) {
      target = reinterpret_cast<char*>(room + node.value / 2);
    } else {
      thread_local std::string fallback;  // a block without room: valid until the next query
      fallback.assign(ansi.size() + 1, '\0');
      target = fallback.data();
    }
    std::memcpy(target, ansi.c_str(), ansi.size() + 1);
    *buffer = target;
  }
  if (node.value_length == 0 && node.type == 1)
    *buffer = const_cast<unsigned char*>(block + node.children);
  return TRUE;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  WINPLAT_FAULT_POINT("GetFileVersionInfoSizeW", 0);
  return InfoSize(winplat::WideString(lptstrFilename), lpdwHandle);
}

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  WINPLAT_FAULT_POINT("GetFileVersionInfoSizeA", 0);
  return InfoSize(winplat::FromAnsi(lptstrFilename), lpdwHandle);
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  WINPLAT_FAULT_POINT("GetFileVersionInfoW", FALSE);
  return Info(winplat::WideString(lptstrFilename), dwLen, lpData);
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  WINPLAT_FAULT_POINT("GetFileVersionInfoA", FALSE);
  return Info(winplat::FromAnsi(lptstrFilename), dwLen, lpData);
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  WINPLAT_FAULT_POINT("VerQueryValueW", FALSE);
  return Query(pBlock, winplat::WideString(lpSubBlock), lplpBuffer, puLen, false);
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  WINPLAT_FAULT_POINT("VerQueryValueA", FALSE);
  return Query(pBlock, winplat::FromAnsi(lpSubBlock), lplpBuffer, puLen, true);
}
