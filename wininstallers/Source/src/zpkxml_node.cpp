// Nodes of the XML document reader's tree: names, attributes and texts they own, and the links
// to their first child and next sibling, which they own too.
#include <cstring>
#include <new>
#include <string>
#include "wide_literal.h"

#include "zpkxml.h"
#include "zpkxml_arena.h"

namespace {

WCHAR* CopyText(const WCHAR* text, size_t length) {
  WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) copy[i] = text[i];
  copy[length] = 0;
  return copy;
}

WCHAR* CopyText(const WCHAR* text) {
  return text != nullptr ? CopyText(text, wcslen(text)) : nullptr;
}

// The names of text and CDATA nodes are shared, not copied (most nodes of a document are texts).
const WCHAR kTextName[] = WSTR("#TEXT");
const WCHAR kCdataName[] = WSTR("#CDATA");

bool IsSharedName(const WCHAR* name) {
  return name == kTextName || name == kCdataName;
}

bool SameText(const WCHAR* a, const WCHAR* b) {
  for (; *a == *b; ++a, ++b)
    if (*a == 0) return true;
  return false;
}

// The shared name equal to `name`, else null.
WCHAR* SharedName(const WCHAR* name) {
  if (name[0] != WSTR('#')) return nullptr;  // cannot be either
  if (SameText(name, kTextName)) return const_cast<WCHAR*>(kTextName);
  if (SameText(name, kCdataName)) return const_cast<WCHAR*>(kCdataName);
  return nullptr;
}

// Bits of CZpkXMLNode::embedded_: what lives in the node's own block and is not freed apart.
const BYTE kEmbeddedName = 1;  // the name and the attribute array with its texts
const BYTE kEmbeddedText = 2;  // the text, until it outgrows its room
const BYTE kArenaBlock = 4;    // the node's block belongs to an arena

size_t TextLength(const WCHAR* text) {
  return std::char_traits<WCHAR>::length(text);
}

WCHAR* Place(WCHAR*& at, const WCHAR* from, size_t length) {
  WCHAR* start = at;
  memcpy(start, from, length * sizeof(WCHAR));
  start[length] = 0;
  at += length + 1;
  return start;
}

}  // namespace

CZpkXMLNode::CZpkXMLNode() {
  Init();
}

CZpkXMLNode::CZpkXMLNode(const WCHAR* name, const WCHAR** attributes, int type) {
  Init();
  type_ = type;
  if (name == nullptr) name = WSTR("");
  if (attributes == nullptr || attributes[0] == nullptr) {
    name_ = SharedName(name);
    if (name_ == nullptr) name_ = CopyText(name);
    return;
  }
  // A node with attributes keeps its attribute pointers, its name and the attribute texts in
  // one block (the pointers first): a document of many small elements costs few allocations.
  size_t count = 0, characters = wcslen(name) + 1;
  while (attributes[count] != nullptr) characters += wcslen(attributes[count++]) + 1;
  const size_t pointers = (count + 1) * sizeof(WCHAR*);
  char* block = new (std::nothrow) char[pointers + characters * sizeof(WCHAR)];
  if (block == nullptr) return;  // not valid
  attributes_ = reinterpret_cast<WCHAR**>(block);
  WCHAR* text = reinterpret_cast<WCHAR*>(block + pointers);
  auto place = [&text](const WCHAR* from) {
    WCHAR* start = text;
    while ((*text++ = *from++) != 0) {
    }
    return start;
  };
  name_ = place(name);
  for (size_t i = 0; i < count; ++i) attributes_[i] = place(attributes[i]);
  attributes_[count] = nullptr;
}

CZpkXMLNode* CZpkXMLNode::Create(const WCHAR* name, const WCHAR** attributes, int type,
                                 const WCHAR* text, int count, XmlNodeArena* arena) {
  if (count < 0 || (text == nullptr && count > 0)) return nullptr;
  if (name == nullptr) name = WSTR("");
  static_assert(sizeof(CZpkXMLNode) % alignof(WCHAR*) == 0, "attribute array follows the node");
  static_assert(alignof(CZpkXMLNode) <= alignof(void*), "the arena aligns blocks for pointers");
  // The lengths of the first attributes are kept for the copy (elements rarely have more).
  const size_t kKept = 16;
  size_t lengths[kKept];
  size_t attribute_count = 0, characters = 0;
  if (attributes != nullptr) {
    for (; attributes[attribute_count] != nullptr; ++attribute_count) {
      const size_t length = TextLength(attributes[attribute_count]);
      if (attribute_count < kKept) lengths[attribute_count] = length;
      characters += length + 1;
    }
  }
  WCHAR* shared = attribute_count == 0 ? SharedName(name) : nullptr;
  const size_t name_length = shared == nullptr ? TextLength(name) : 0;
  if (shared == nullptr) characters += name_length + 1;
  // A first text gets the rest of its allocation unit as room for later pieces.
  const size_t text_capacity = text != nullptr ? static_cast<size_t>(count) | 7 : 0;
  if (text != nullptr) characters += text_capacity + 1;
  const size_t pointers = attribute_count > 0 ? (attribute_count + 1) * sizeof(WCHAR*) : 0;
  const size_t size = sizeof(CZpkXMLNode) + pointers + characters * sizeof(WCHAR);
  void* block = arena != nullptr ? ArenaAllocate(arena, size) : ::operator new(size, std::nothrow);
  if (block == nullptr) return nullptr;
  auto* node = new (block) CZpkXMLNode();
  node->type_ = type;
  node->embedded_ = arena != nullptr ? kEmbeddedName | kArenaBlock : kEmbeddedName;
  char* tail = static_cast<char*>(block) + sizeof(CZpkXMLNode);
  WCHAR* at = reinterpret_cast<WCHAR*>(tail + pointers);
  node->name_ = shared != nullptr ? shared : Place(at, name, name_length);
  if (attribute_count > 0) {
    node->attributes_ = reinterpret_cast<WCHAR**>(tail);
    for (size_t i = 0; i < attribute_count; ++i) {
      const size_t length = i < kKept ? lengths[i] : TextLength(attributes[i]);
      node->attributes_[i] = Place(at, attributes[i], length);
    }
    node->attributes_[attribute_count] = nullptr;
  }
  if (text != nullptr) {
    node->text_ = Place(at, text, static_cast<size_t>(count));
    node->text_length_ = static_cast<size_t>(count);
    node->text_capacity_ = text_capacity;
    node->embedded_ |= kEmbeddedText;
  }
  return node;
}

void CZpkXMLNode::operator delete(CZpkXMLNode* node, std::destroying_delete_t) {
  const bool in_arena = (node->embedded_ & kArenaBlock) != 0;
  node->~CZpkXMLNode();
  if (!in_arena) ::operator delete(node);
}

void CZpkXMLNode::Init() {
  type_ = ZPKXML_NODE_UNSET;
  name_ = nullptr;
  attributes_ = nullptr;
  text_ = nullptr;
  next_sibling_ = nullptr;
  first_child_ = nullptr;
  parent_ = nullptr;
  text_length_ = 0;
  text_capacity_ = 0;
  embedded_ = 0;
}

CZpkXMLNode::~CZpkXMLNode() {
  // The nodes still to free form a stack linked through their parent field, which no longer
  // matters once a node is being destroyed. Each popped node hands over its own links first, so
  // its destructor finds nothing more to free.
  CZpkXMLNode* pending = nullptr;
  auto push = [&pending](CZpkXMLNode* node) {
    if (node == nullptr) return;
    node->parent_ = pending;
    pending = node;
  };
  push(first_child_);
  push(next_sibling_);
  first_child_ = next_sibling_ = nullptr;
  while (pending != nullptr) {
    CZpkXMLNode* node = pending;
    pending = node->parent_;
    push(node->first_child_);
    push(node->next_sibling_);
    node->first_child_ = node->next_sibling_ = nullptr;
    // A node in an arena block (always made by Create) that kept its text in the block owns
    // nothing more: the arena frees it with the document.
    const BYTE in_block = kArenaBlock | kEmbeddedName;
    const bool owns_nothing = (node->embedded_ & in_block) == in_block &&
                              (node->text_ == nullptr || (node->embedded_ & kEmbeddedText) != 0);
    if (!owns_nothing) delete node;
  }
  ReleaseText();
  if (embedded_ & kEmbeddedName) return;
  if (attributes_ != nullptr)
    delete[] reinterpret_cast<char*>(attributes_);  // the name lives in the same block
  else if (!IsSharedName(name_))
    delete[] name_;
}

void CZpkXMLNode::ReleaseText() {
  if (!(embedded_ & kEmbeddedText)) delete[] text_;
  embedded_ &= static_cast<BYTE>(~kEmbeddedText);
  text_ = nullptr;
}

CZpkXMLNode* CZpkXMLNode::FindChild(const WCHAR* name) const {
  if (name == nullptr) return nullptr;
  for (CZpkXMLNode* child = first_child_; child != nullptr; child = child->next_sibling_) {
    if (child->name_ != nullptr && wcscmp(child->name_, name) == 0) return child;
  }
  return nullptr;
}

CZpkXMLNode* CZpkXMLNode::FindNextSibling(const WCHAR* name) const {
  if (name == nullptr) return nullptr;
  for (CZpkXMLNode* node = next_sibling_; node != nullptr; node = node->next_sibling_) {
    if (node->name_ != nullptr && wcscmp(node->name_, name) == 0) return node;
  }
  return nullptr;
}

const WCHAR* CZpkXMLNode::GetAttribute(const WCHAR* name) const {
  if (attributes_ == nullptr || name == nullptr) return nullptr;
  for (WCHAR** a = attributes_; a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (wcscmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}

int CZpkXMLNode::GetAttributeCount() const {
  if (attributes_ == nullptr) return 0;
  int count = 0;
  while (attributes_[count] != nullptr) ++count;
  return count / 2;
}

#ifndef ZPK_STUB_BUILD
const WCHAR* CZpkXMLNode::GetAttributeByIndex(int index) const {
  if (index < 0 || index >= GetAttributeCount()) return nullptr;
  return attributes_[2 * index + 1];
}
#endif

bool CZpkXMLNode::SetText(const WCHAR* characters, int count) {
  if (count < 0 || (characters == nullptr && count > 0)) return false;
  WCHAR* copy = CopyText(characters != nullptr ? characters : WSTR(""), static_cast<size_t>(count));
  if (copy == nullptr) return false;
  ReleaseText();
  text_ = copy;
  text_length_ = static_cast<size_t>(count);
  text_capacity_ = text_length_;
  return true;
}

bool CZpkXMLNode::AppendText(const WCHAR* characters, int count) {
  if (count < 0 || (characters == nullptr && count > 0)) return false;
  size_t needed = text_length_ + static_cast<size_t>(count);
  if (text_ == nullptr || needed > text_capacity_) {
    size_t capacity = text_capacity_ * 2 > needed ? text_capacity_ * 2 : needed;
    if (capacity < 64) capacity = 64;
    WCHAR* grown = new (std::nothrow) WCHAR[capacity + 1];
    if (grown == nullptr) return false;
    for (size_t i = 0; i < text_length_; ++i) grown[i] = text_[i];
    ReleaseText();
    text_ = grown;
    text_capacity_ = capacity;
  }
  for (int i = 0; i < count; ++i) text_[text_length_ + static_cast<size_t>(i)] = characters[i];
  text_length_ = needed;
  text_[text_length_] = 0;
  return true;
}

bool CZpkXMLNode::AddChild(CZpkXMLNode* node) {
  if (node == nullptr || first_child_ != nullptr) return false;
  first_child_ = node;
  node->parent_ = this;
  return true;
}

#ifndef ZPK_STUB_BUILD
bool CZpkXMLNode::InsertSibling(CZpkXMLNode* node, bool force) {
  if (node == nullptr || (!force && next_sibling_ != nullptr)) return false;
  node->next_sibling_ = next_sibling_;
  next_sibling_ = node;
  node->parent_ = parent_;
  return true;
}
#else
void CZpkXMLNode::PushChild(CZpkXMLNode* node) {
  if (node == nullptr) return;
  node->next_sibling_ = first_child_;
  first_child_ = node;
  node->parent_ = this;
}
#endif
