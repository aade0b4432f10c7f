// The XML document reader as the package stub builds it: children in reverse document order, a
// text always attached, white space exactly 9-13 and 32, attribute values compared lower-cased.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include "zpkxml.h"

namespace {

// Checks the tree that CZpkXMLReader builds in the stub's build, by loading small documents from
// memory and walking the nodes. The helpers turn names and texts into UTF-8, with a null shown as
// "(null)", so that tests compare plain strings. Load expects success and returns the document
// element. The nodes belong to the fixture's reader, so a pointer from one Load is dead once the
// next one begins.
std::string Utf8(const WCHAR* text) {
  return text != nullptr ? winplat::ToUtf8(text) : std::string("(null)");
}

// Follows the sibling links, so the result shows the order of the list and not that of the
// document.
std::vector<std::string> ChildNames(const CZpkXMLNode* node) {
  std::vector<std::string> names;
  for (CZpkXMLNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    names.push_back(Utf8(c->GetName()));
  return names;
}

class StubXmlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("xml-stub", simtest::MachineDescription()); }

  CZpkXMLNode* Load(const std::string& text) {
    // EXPECT_EQ records a failed load but does not stop the test.
    EXPECT_EQ(reader_.LoadBuffer(text.data(), static_cast<DWORD>(text.size())), ZPKXML_LOADED);
    return reader_.GetRoot()->GetFirstChild();
  }

  simtest::MachineFolder folder_;
  CZpkXMLReader reader_;
};

TEST_F(StubXmlReaderTest, ChildrenInReverseDocumentOrder) {
  CZpkXMLNode* a = Load("<a><x/><y/><z/></a>");
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(StubXmlReaderTest, TextIsAlwaysAttachedAtTheHead) {
  CZpkXMLNode* a = Load("<a>first<b/>second</a>");
  // Each new child goes in at the head, so the text after <b/> comes first and GetFirstChild gives
  // "second", not "first".
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"#TEXT", "b", "#TEXT"}));
  EXPECT_EQ(Utf8(a->GetFirstChild()->GetText()), "second");
  // Chunks as in the plug-in's build.
  EXPECT_EQ(Load("<a>  word</a>")->GetFirstChild(), nullptr);
  // Expat reports "one ", "&" and " two" as separate pieces. The piece that begins with a blank is
  // left out, just as "  word" above leaves no text at all.
  EXPECT_EQ(Utf8(Load("<a>one &amp; two</a>")->GetFirstChild()->GetText()), "one &");
}

TEST_F(StubXmlReaderTest, WhiteSpaceIsNineToThirteenAndBlank) {
  // A no-break space begins a text here; a tab does not.
  EXPECT_EQ(Utf8(Load("<a>\xC2\xA0word</a>")->GetFirstChild()->GetText()), "\xC2\xA0word");
  EXPECT_EQ(Load("<a>\tword</a>")->GetFirstChild(), nullptr);
}

TEST_F(StubXmlReaderTest, LastOfSeveralMapsIsMetFirst) {
  Load(
      "<cp_pkg_data><installation><install><returncode_map>"
      "<map source='2' dest='1'/><map source='2' dest='4'/>"
      "</returncode_map></install></installation></cp_pkg_data>");
  CZpkXMLNode* root = reader_.FindChild(nullptr, u"cp_pkg_data", nullptr, nullptr);
  CZpkXMLNode* install = reader_.FindChild(
      reader_.FindChild(root, u"installation", nullptr, nullptr), u"install", nullptr, nullptr);
  CZpkXMLNode* maps = reader_.FindChild(install, u"returncode_map", nullptr, nullptr);
  // Both maps have source 2. The later one stands first in the reversed list, so the search
  // returns dest 4 and not 1.
  CZpkXMLNode* map = reader_.FindChild(maps, u"map", u"source", u"2");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(Utf8(map->GetAttribute(u"dest")), "4");
}

TEST_F(StubXmlReaderTest, AttributeValuesCompareLowerCased) {
  Load("<name><name_xlate>x</name_xlate><name_xlate lang='En'>English</name_xlate></name>");
  CZpkXMLNode* name = reader_.FindChild(nullptr, u"name", nullptr, nullptr);
  // "En" in the document and "EN" in the call are both "en" once lower-cased. Element names get no
  // such treatment.
  CZpkXMLNode* en = reader_.FindChild(name, u"name_xlate", u"lang", u"EN");
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(Utf8(en->GetFirstChild()->GetText()), "English");
}

// A CDATA section gets a node of its own instead of joining the text beside it. It comes later in
// the document and so stands first in the list.
TEST_F(StubXmlReaderTest, CdataBesideText) {
  CZpkXMLNode* d = Load("<d>text<![CDATA[cdata text]]></d>");
  EXPECT_EQ(ChildNames(d), (std::vector<std::string>{"#CDATA", "#TEXT"}));
  EXPECT_EQ(Utf8(d->FindChild(u"#CDATA")->GetText()), "cdata text");
}

// A failed load leaves the reader unloaded, and FindChild then returns null even for a plausible
// name. The failure does not stick: the same reader loads the next document.
TEST_F(StubXmlReaderTest, LoadResults) {
  CZpkXMLReader reader;
  EXPECT_EQ(reader.LoadBuffer("", 0), ZPKXML_NOT_WELL_FORMED);
  EXPECT_FALSE(reader.IsLoaded());
  EXPECT_EQ(reader.FindChild(nullptr, u"a", nullptr, nullptr), nullptr);
  EXPECT_EQ(reader.LoadBuffer("<a/>", 4), ZPKXML_LOADED);
  EXPECT_TRUE(reader.IsLoaded());
}

}  // namespace
