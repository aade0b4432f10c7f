// What the reader's parser callbacks share while one document is parsed.
#pragma once
#define XML_UNICODE  // the 16-bit build of expat: names and texts arrive as UTF-16
#include <expat.h>

#include "zpkxml.h"

static_assert(sizeof(XML_Char) == sizeof(WCHAR), "expat must be the 16-bit build");

struct XmlBuildState {
  CZpkXMLNode* current;
  BYTE collecting;      // character data may still become text of the current element
  BYTE in_cdata;        // inside a CDATA section
  CZpkXMLNode* text;    // the current text node
  BYTE text_pending;    // the current element has no text node yet
  XML_Parser parser;    // stopped when a node cannot be allocated
  XmlNodeArena* arena;  // where the document's nodes live, or null for the heap
};

inline const WCHAR* Wide(const XML_Char* text) {
  return reinterpret_cast<const WCHAR*>(text);
}

// Installs the element, character-data and CDATA handlers; the user data is the state.
void InstallTreeHandlers(XML_Parser parser);

// expat's handler for encodings it does not know: accepts SHIFT_JIS alone.
int XMLCALL OnUnknownEncoding(void* handler_data, const XML_Char* name, XML_Encoding* info);
