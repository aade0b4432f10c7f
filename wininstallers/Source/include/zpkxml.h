// The installers' XML document reader: one small document (package definition, install,
// dependency or package data file) read into a tree of nodes over the expat parser, whose names,
// attributes and texts arrive as 16-bit characters.
//
// Two builds come from this source. The installer plug-in's build keeps an element's children in
// the order first, last, last but one, ..., second, attaches a text only to an element without
// children, and loads files. The package stub's build (ZPK_STUB_BUILD) keeps children in reverse
// document order, always attaches a text, and loads from memory only.
#pragma once
#include <windows.h>

#include <new>

// Memory of one loaded document's nodes, released whole when the document is cleared.
struct XmlNodeArena;

// CZpkXMLNode types.
#define ZPKXML_NODE_UNSET (-1)
#define ZPKXML_NODE_ELEMENT 0
#define ZPKXML_NODE_TEXT 1

// Results of CZpkXMLReader::LoadFile and CZpkXMLReader::LoadBuffer.
#define ZPKXML_LOADED 0
#define ZPKXML_NO_ROOT 1
#define ZPKXML_CANNOT_OPEN 3
#define ZPKXML_CANNOT_READ 4
#define ZPKXML_NOT_WELL_FORMED 5

class CZpkXMLNode {
 public:
  // A node with every field cleared and type -1.
  CZpkXMLNode();
  // Copies the name and the null-terminated name/value array (an empty array leaves the node
  // without attributes). IsValid tells whether every copy could be allocated.
  CZpkXMLNode(const WCHAR* name, const WCHAR** attributes, int type);
  // Frees the node's texts, its first child and its next sibling with their whole subtrees
  // (without recursion, so that deep or long documents cannot exhaust the stack).
  virtual ~CZpkXMLNode();

  // The same node as the constructor makes, with the name, the attributes and a first text of
  // `count` characters copied into the node's own block, taken from `arena` when given (the
  // block then lives until the arena is released). Null when out of memory. Release it with
  // delete, as any node.
  static CZpkXMLNode* Create(const WCHAR* name, const WCHAR** attributes, int type,
                             const WCHAR* text = nullptr, int count = 0,
                             XmlNodeArena* arena = nullptr);
  // Destroys the node and frees its block unless an arena holds it.
  void operator delete(CZpkXMLNode* node, std::destroying_delete_t);

  CZpkXMLNode(const CZpkXMLNode&) = delete;
  CZpkXMLNode& operator=(const CZpkXMLNode&) = delete;

  void Init();
  bool IsValid() const { return name_ != nullptr; }

  const WCHAR* GetName() const { return name_; }
  int GetType() const { return type_; }
  const WCHAR* GetText() const { return text_; }
  CZpkXMLNode* GetFirstChild() const { return first_child_; }
  CZpkXMLNode* GetNextSibling() const { return next_sibling_; }
  CZpkXMLNode* GetParent() const { return parent_; }

  // The first child, or the first later sibling, whose name equals `name` exactly.
  CZpkXMLNode* FindChild(const WCHAR* name) const;
  CZpkXMLNode* FindNextSibling(const WCHAR* name) const;

  const WCHAR* GetAttribute(const WCHAR* name) const;
  int GetAttributeCount() const;
#ifndef ZPK_STUB_BUILD
  const WCHAR* GetAttributeByIndex(int index) const;
#endif

  // Replaces the text by exactly `count` characters and a terminating zero; false when out of
  // memory (the old text stays).
  bool SetText(const WCHAR* characters, int count);
  // Adds `count` characters to the end of the text; false when out of memory. The text grows
  // geometrically, so text built from many pieces costs time linear in its length.
  bool AppendText(const WCHAR* characters, int count);

  // Makes `node` the first child, only while this node has none.
  bool AddChild(CZpkXMLNode* node);
#ifndef ZPK_STUB_BUILD
  // Links `node` directly after this node; without `force` only while there is no next sibling.
  bool InsertSibling(CZpkXMLNode* node, bool force);
#else
  // Puts `node` at the head of the child list.
  void PushChild(CZpkXMLNode* node);
#endif

 private:
  void ReleaseText();

  int type_;
  WCHAR* name_;
  WCHAR** attributes_;
  WCHAR* text_;
  CZpkXMLNode* next_sibling_;
  CZpkXMLNode* first_child_;
  CZpkXMLNode* parent_;
  size_t text_length_;
  size_t text_capacity_;
  BYTE embedded_;  // which of name/attributes and text live in the node's own block
};

class CZpkXMLReader {
 public:
  CZpkXMLReader();
  virtual ~CZpkXMLReader();

  CZpkXMLReader(const CZpkXMLReader&) = delete;
  CZpkXMLReader& operator=(const CZpkXMLReader&) = delete;

  // Clears what was loaded, makes a new empty "#DOCROOT" and sets the C runtime's locale to the
  // user's default (the Shift-JIS conversion depends on it).
  void Reset();
  void Clear();

#ifndef ZPK_STUB_BUILD
  // The encoding handed to the parser on the next load; null lets the document declare it.
  void SetEncoding(const WCHAR* name);
  // ZPKXML_LOADED, ZPKXML_NO_ROOT, ZPKXML_CANNOT_OPEN, ZPKXML_CANNOT_READ or
  // ZPKXML_NOT_WELL_FORMED.
  int LoadFile(const WCHAR* path);
#endif
  // ZPKXML_LOADED, ZPKXML_NO_ROOT or ZPKXML_NOT_WELL_FORMED.
  int LoadBuffer(const char* bytes, DWORD length);

  CZpkXMLNode* GetRoot() const {
    return root_;
  }
  bool IsLoaded() const {
    return loaded_ != 0;
  }

  // The first child of `parent` (the root when null) named `name` and, when both `attribute` and
  // `value` are given, whose attribute has that value (compared without regard to case); null
  // while nothing is loaded.
  CZpkXMLNode* FindChild(CZpkXMLNode* parent, const WCHAR* name, const WCHAR* attribute,
                         const WCHAR* value) const;

 private:
  bool Parse(const char* bytes, DWORD size);

  CZpkXMLNode* root_;
  BYTE loaded_;
  WCHAR* encoding_;
  XmlNodeArena* arena_;  // the loaded document's nodes
};
