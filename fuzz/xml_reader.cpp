// The installers' XML document reader: a document from a buffer (in the encodings it accepts,
// Shift-JIS among them), and the tree walked as its users walk it: names, texts, attributes
// and the child searches. Built twice, over the installer plug-in's build of the reader and over
// the package stub's.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "zpkxml.h"

namespace {

void Walk(CZpkXMLReader& reader, CZpkXMLNode* node) {
  // Iterative, as deep documents must not exhaust the stack here either.
  size_t visited = 0;
  while (node != nullptr && visited < 100000) {
    ++visited;
    (void)node->GetName();
    (void)node->GetText();
    int count = node->GetAttributeCount();
#ifndef ZPK_STUB_BUILD
    for (int i = 0; i <= count; ++i) (void)node->GetAttributeByIndex(i);
#else
    (void)count;
#endif
    (void)node->GetAttribute(u"name");
    (void)node->FindChild(u"item");
    (void)reader.FindChild(node, u"item", u"name", u"value");
    if (node->GetFirstChild() != nullptr) {
      node = node->GetFirstChild();
      continue;
    }
    while (node != nullptr && node->GetNextSibling() == nullptr) node = node->GetParent();
    if (node != nullptr) node = node->GetNextSibling();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the encoding the reader is told to expect.
  fuzzsupport::Input in(data, size);
  uint8_t encoding = in.U8();
  CZpkXMLReader reader;
#ifndef ZPK_STUB_BUILD
  if (encoding % 3 == 1) reader.SetEncoding(u"Shift_JIS");
  if (encoding % 3 == 2) reader.SetEncoding(u"UTF-8");
#else
  (void)encoding;
#endif
  if (reader.LoadBuffer(reinterpret_cast<const char*>(in.Rest()),
                        static_cast<DWORD>(in.Remaining())) == ZPKXML_LOADED &&
      reader.IsLoaded()) {
    Walk(reader, reader.GetRoot());
  }
  reader.Clear();
  return 0;
}
