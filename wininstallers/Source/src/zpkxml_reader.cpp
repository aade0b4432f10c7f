// The XML document reader: loading a document into the tree and finding elements in it.
#include <clocale>
#include <new>
#include "wide_literal.h"

#include "zpkxml_arena.h"
#include "zpkxml_build.h"

// Turns XML bytes into a tree of nodes and looks nodes up in it. LoadFile reads a whole file and
// LoadBuffer takes bytes from memory; both reset the reader and then call Parse, which runs expat
// with handlers that build below root_. loaded_ becomes 1 after a successful parse, and until then
// FindChild returns null. The reader owns the tree, the arena and the encoding name, so a node
// pointer is good only until the next load, Reset or Clear.
CZpkXMLReader::CZpkXMLReader() : root_(nullptr), loaded_(0), encoding_(nullptr), arena_(nullptr) {
  Reset();
}

CZpkXMLReader::~CZpkXMLReader() {
  Clear();
}

void CZpkXMLReader::Reset() {
  if (root_ != nullptr || loaded_) Clear();
  // A failed allocation gives null instead of an exception, and a node that is not valid is
  // dropped too, so the loads need to test only root_ for null.
  root_ = new (std::nothrow) CZpkXMLNode(WSTR("#DOCROOT"), nullptr, ZPKXML_NODE_ELEMENT);
  if (root_ != nullptr && !root_->IsValid()) {
    delete root_;
    root_ = nullptr;
  }
  // The C locale normally belongs to the whole process, so each construction and each load sets it
  // for all other code as well. ConvertShiftJis relies on it through mbstowcs.
  _wsetlocale(LC_ALL, WSTR(""));
}

void CZpkXMLReader::Clear() {
  delete root_;  // destroys the nodes before their arena goes
  root_ = nullptr;
  ArenaRelease(arena_);
  arena_ = nullptr;
  delete[] encoding_;
  encoding_ = nullptr;
  loaded_ = 0;
}

#ifndef ZPK_STUB_BUILD
// The reader keeps its own copy of the name. With null, encoding_ stays null and expat works out
// the encoding from the document itself.
void CZpkXMLReader::SetEncoding(const WCHAR* name) {
  delete[] encoding_;
  encoding_ = nullptr;
  if (name == nullptr) return;
  size_t length = wcslen(name);
  encoding_ = new (std::nothrow) WCHAR[length + 1];
  if (encoding_ != nullptr) wcscpy_s(encoding_, length + 1, name);
}

int CZpkXMLReader::LoadFile(const WCHAR* path) {
  // The encoding survives the reset that every load begins with.
  WCHAR* encoding = encoding_;
  encoding_ = nullptr;
  // Reset may run Clear, which deletes encoding_; the name is held in the local variable meanwhile
  // and put back afterwards.
  Reset();
  encoding_ = encoding;
  if (root_ == nullptr) return ZPKXML_NO_ROOT;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ZPKXML_CANNOT_OPEN;
  int result = ZPKXML_CANNOT_READ;
  // Seeking to the end gives the size, and seeking back readies the read. No high part is passed,
  // so a size that does not fit 32 bits fails here. An empty file is read with 0 bytes and ends as
  // ZPKXML_NOT_WELL_FORMED, because XML needs an element.
  DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
  if (size != INVALID_SET_FILE_POINTER &&
      SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    char* bytes = new (std::nothrow) char[size + 1];
    DWORD read = 0;
    if (bytes != nullptr && ReadFile(file, bytes, size, &read, nullptr) && read == size) {
      result = Parse(bytes, size) ? ZPKXML_LOADED : ZPKXML_NOT_WELL_FORMED;
      if (result == ZPKXML_LOADED) loaded_ = 1;
    }
    delete[] bytes;
  }
  CloseHandle(file);
  return result;
}
#endif

int CZpkXMLReader::LoadBuffer(const char* bytes, DWORD length) {
  WCHAR* encoding = encoding_;
  encoding_ = nullptr;
  Reset();
  encoding_ = encoding;
  if (root_ == nullptr) return ZPKXML_NO_ROOT;
  if (bytes == nullptr && length > 0) return ZPKXML_NOT_WELL_FORMED;
  if (!Parse(bytes != nullptr ? bytes : "", length)) return ZPKXML_NOT_WELL_FORMED;
  loaded_ = 1;
  return ZPKXML_LOADED;
}

bool CZpkXMLReader::Parse(const char* bytes, DWORD size) {
  if (size > 0x7FFFFFFF) return false;  // more than the parser takes in one call
  XML_Parser parser = XML_ParserCreate(reinterpret_cast<const XML_Char*>(encoding_));
  if (parser == nullptr) return false;
  // Without an arena the nodes come from the heap one by one.
  if (arena_ == nullptr) arena_ = ArenaCreate();
  XmlBuildState state = {root_, 1, 0, nullptr, 1, parser, arena_};
  // The handlers reach the state through this pointer. It lives on this stack frame, so the parser
  // must not outlast the call.
  XML_SetUserData(parser, &state);
  InstallTreeHandlers(parser);
  XML_SetUnknownEncodingHandler(parser, OnUnknownEncoding, nullptr);
  // The document goes in as one final piece, so an element left open counts as an error. A failed
  // parse can leave part of a tree below root_; loaded_ stays 0 and keeps FindChild away from it.
  bool parsed = XML_Parse(parser, bytes, static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed;
}

namespace {

bool ValueMatches(const WCHAR* actual, const WCHAR* wanted) {
#ifdef ZPK_STUB_BUILD
  // Both texts lower-cased character by character, then compared exactly.
  for (;; ++actual, ++wanted) {
    if (towlower(*actual) != towlower(*wanted)) return false;
    if (*actual == 0) return true;
  }
#else
  return _wcsicmp(actual, wanted) == 0;
#endif
}

}  // namespace

// Searches the direct children in list order and returns the first match; a null parent means the
// root. Names must agree in case. The attribute counts only when both attribute and value are
// given, and values compare without case: lang='En' matches "EN".
CZpkXMLNode* CZpkXMLReader::FindChild(CZpkXMLNode* parent, const WCHAR* name,
                                      const WCHAR* attribute, const WCHAR* value) const {
  if (!loaded_ || name == nullptr) return nullptr;
  if (parent == nullptr) parent = root_;
  if (parent == nullptr) return nullptr;
  for (CZpkXMLNode* child = parent->GetFirstChild(); child != nullptr;
       child = child->GetNextSibling()) {
    if (child->GetName() == nullptr || wcscmp(child->GetName(), name) != 0) continue;
    if (attribute == nullptr || value == nullptr) return child;
    const WCHAR* actual = child->GetAttribute(attribute);
    if (actual != nullptr && ValueMatches(actual, value)) return child;
  }
  return nullptr;
}
