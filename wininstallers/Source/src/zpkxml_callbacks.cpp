// Building the tree from the parser's callbacks.
#include <cwctype>
#include <new>
#include "wide_literal.h"

#include "zpkxml_build.h"

namespace {

// Turns expat's events into a tree of CZpkXMLNode objects. The shared XmlBuildState holds the
// position: a start handler hangs a new node under current and steps down into it, the matching
// end handler steps back up to the parent. Character data goes to a text node, or to the CDATA
// node while in_cdata is set. A node or text that cannot be allocated stops the parser.
bool IsWhiteSpace(WCHAR c) {
#ifdef ZPK_STUB_BUILD
  return (c >= 9 && c <= 13) || c == 32;
#else
  return iswspace(c) != 0;
#endif
}

XmlBuildState* State(void* user_data) {
  return static_cast<XmlBuildState*>(user_data);
}

// A node that could not be allocated ends the parse as a failure.
bool Usable(XmlBuildState* state, CZpkXMLNode* node) {
  if (node != nullptr && node->IsValid()) return true;
  delete node;
  // XML_FALSE makes the stop final: the parse cannot be resumed and ends with an error.
  XML_StopParser(state->parser, XML_FALSE);
  return false;
}

// Links a new element or CDATA node under the current node.
void Attach(XmlBuildState* state, CZpkXMLNode* node) {
  CZpkXMLNode* parent = state->current;
#ifdef ZPK_STUB_BUILD
  parent->PushChild(node);
#else
  // AddChild refuses once there is a first child, so later nodes go right behind that one: a, b, c
  // are linked as a, c, b. Sibling order is therefore not document order.
  if (!parent->AddChild(node)) parent->GetFirstChild()->InsertSibling(node, true);
#endif
}

void XMLCALL OnStartElement(void* user_data, const XML_Char* name, const XML_Char** attributes) {
  XmlBuildState* state = State(user_data);
  state->collecting = 1;
  state->text_pending = 1;
  auto* node = CZpkXMLNode::Create(Wide(name), reinterpret_cast<const WCHAR**>(attributes),
                                   ZPKXML_NODE_ELEMENT, nullptr, 0, state->arena);
  if (!Usable(state, node)) return;
  Attach(state, node);
  state->current = node;
}

void XMLCALL OnEndElement(void* user_data, const XML_Char*) {
  XmlBuildState* state = State(user_data);
  if (state->current->GetParent() != nullptr) state->current = state->current->GetParent();
}

void Append(XmlBuildState* state, CZpkXMLNode* node, const WCHAR* characters, int count) {
  if (!node->AppendText(characters, count)) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL OnCharacterData(void* user_data, const XML_Char* characters, int count) {
  XmlBuildState* state = State(user_data);
  const WCHAR* text = Wide(characters);
  if (count <= 0) return;
  if (state->in_cdata) {
    Append(state, state->current, text, count);
    return;
  }
  if (state->collecting && state->text_pending) {
    // Only the first character is tested. Indentation before a child element ends up here, and
    // collecting stays off until the next element or CDATA section starts.
    if (IsWhiteSpace(text[0])) {
      state->collecting = 0;  // this element gets no text
      return;
    }
    auto* node =
        CZpkXMLNode::Create(WSTR("#TEXT"), nullptr, ZPKXML_NODE_TEXT, text, count, state->arena);
    if (!Usable(state, node)) return;
#ifdef ZPK_STUB_BUILD
    state->current->PushChild(node);
#else
    // Text after a child element cannot be attached any more: it is dropped.
    if (!state->current->AddChild(node)) {
      delete node;
      node = nullptr;
    }
#endif
    // node is null when the text was dropped; with text_pending cleared, its later pieces then
    // fail the null test below and are dropped too.
    state->text = node;
    state->text_pending = 0;
    return;
  }
  // expat may deliver one text in several pieces. Those that start with white space are left out:
  // "ab", a line break and "cd" give "abcd".
  if (state->collecting && state->text != nullptr && !IsWhiteSpace(text[0])) {
    Append(state, state->text, text, count);
  }
}

void XMLCALL OnStartCdata(void* user_data) {
  XmlBuildState* state = State(user_data);
  state->collecting = 1;
  state->in_cdata = 1;
  auto* node = CZpkXMLNode::Create(WSTR("#CDATA"), nullptr, ZPKXML_NODE_TEXT, nullptr, 0, state->arena);
  if (!Usable(state, node)) return;
  Attach(state, node);
  state->current = node;
}

void XMLCALL OnEndCdata(void* user_data) {
  XmlBuildState* state = State(user_data);
  state->in_cdata = 0;
  // Text that follows the section is ignored until another element or section starts.
  state->collecting = 0;
  if (state->current->GetParent() != nullptr) state->current = state->current->GetParent();
}

}  // namespace

// Before parsing, the state's current must point to a node, since the first element is attached
// under it.
void InstallTreeHandlers(XML_Parser parser) {
  XML_SetElementHandler(parser, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(parser, OnCharacterData);
  XML_SetCdataSectionHandler(parser, OnStartCdata, OnEndCdata);
}
