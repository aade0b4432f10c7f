// The reader's nodes keep names, attributes and first texts in one block: an element with many
// attributes of different lengths, and texts and CDATA that outgrow the block, read back whole
// after loads into the same reader.
#include <gtest/gtest.h>

#include <string>

#include "sim/testing/machine_folder.h"
#include "utf8_text.h"
#include "winplat/strings.h"
#include "zpkxml.h"

namespace {

class XmlReaderNodeBlocks : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("xml-node-blocks", simtest::MachineDescription()); }
  CZpkXMLNode* Load(const std::string& text) {
    EXPECT_EQ(reader_.LoadBuffer(text.data(), static_cast<DWORD>(text.size())), ZPKXML_LOADED);
    return reader_.GetRoot()->GetFirstChild();
  }
  simtest::MachineFolder folder_;
  CZpkXMLReader reader_;
};

TEST_F(XmlReaderNodeBlocks, ManyAttributesOfEveryLength) {
  // 40 attributes: names and values of growing length, so that each lands in its own place.
  std::string doc = "<e";
  for (int i = 0; i < 40; ++i)
    doc += " a" + std::to_string(i) + "='" + std::string(static_cast<size_t>(i), 'x') +
           std::to_string(i) + "'";
  doc += ">text</e>";
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    CZpkXMLNode* e = Load(doc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Utf8(e->GetName()), "e");
    ASSERT_EQ(e->GetAttributeCount(), 40);
    for (int i = 0; i < 40; ++i) {
      const std::string expected = std::string(static_cast<size_t>(i), 'x') + std::to_string(i);
      const std::u16string name = u"a" + winplat::ToUtf16(std::to_string(i));
      EXPECT_EQ(Utf8(e->GetAttribute(name.c_str())), expected) << i;
      EXPECT_EQ(Utf8(e->GetAttributeByIndex(i)), expected) << i;
    }
    ASSERT_NE(e->GetFirstChild(), nullptr);
    EXPECT_EQ(Utf8(e->GetFirstChild()->GetName()), "#TEXT");
    EXPECT_EQ(Utf8(e->GetFirstChild()->GetText()), "text");
  }
}

TEST_F(XmlReaderNodeBlocks, TextsThatOutgrowTheirBlockStayWhole) {
  // Entity references split a text into pieces; CDATA arrives line by line.
  std::string text, cdata;
  std::string doc = "<r><t>";
  for (int i = 0; i < 300; ++i) {
    doc += "piece" + std::to_string(i) + "&amp;";
    text += "piece" + std::to_string(i) + "&";
    cdata += "line " + std::to_string(i) + "\n";
  }
  doc += "</t><![CDATA[" + cdata + "]]><s>short</s></r>";
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    CZpkXMLNode* r = Load(doc);
    ASSERT_NE(r, nullptr);
    CZpkXMLNode* t = r->FindChild(u"t");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetFirstChild(), nullptr);
    EXPECT_EQ(Utf8(t->GetFirstChild()->GetText()), text);
    CZpkXMLNode* c = r->FindChild(u"#CDATA");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Utf8(c->GetText()), cdata);
    CZpkXMLNode* s = r->FindChild(u"s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Utf8(s->GetFirstChild()->GetText()), "short");
  }
}

}  // namespace
