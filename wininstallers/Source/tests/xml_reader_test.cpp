// The XML document reader as the installer plug-in builds it: child order (first, last, last but
// one, ...), text chunks, CDATA, attributes, look-ups, load results and Shift-JIS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "utf8_text.h"
#include "winplat/strings.h"
#include "zpkxml.h"

namespace {

// Lists the children in link order, from GetFirstChild along GetNextSibling, which is not the
// order of the document.
std::vector<std::string> ChildNames(const CZpkXMLNode* node) {
  std::vector<std::string> names;
  for (CZpkXMLNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    names.push_back(Utf8(c->GetName()));
  return names;
}

class XmlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("xml-reader", simtest::MachineDescription()); }

  // Returns the document element, which hangs as first child under the reader's own root node. The
  // node belongs to reader_, so a pointer from one call must not be used after the next. The
  // checks are EXPECT because ASSERT needs a function that returns void; a failed load is reported
  // but does not stop the test here.
  CZpkXMLNode* Load(const std::string& text) {
    EXPECT_EQ(reader_.LoadBuffer(text.data(), static_cast<DWORD>(text.size())), ZPKXML_LOADED);
    CZpkXMLNode* root = reader_.GetRoot()->GetFirstChild();
    EXPECT_NE(root, nullptr);
    return root;
  }

  simtest::MachineFolder folder_;
  CZpkXMLReader reader_;
};

TEST_F(XmlReaderTest, ChildrenStandFirstThenLastToSecond) {
  CZpkXMLNode* a = Load("<a><x/><y/><z/></a>");
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"x", "z", "y"}));
  a = Load("<a><p/><q/><r/><s/></a>");
  // Each later child is linked right after the first: p, then p q, then p r q, then p s r q.
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"p", "s", "r", "q"}));
  // Every child knows its parent.
  for (CZpkXMLNode* c = a->GetFirstChild(); c; c = c->GetNextSibling())
    EXPECT_EQ(c->GetParent(), a);
}

TEST_F(XmlReaderTest, TextChunks) {
  struct Case {
    const char* document;
    const char* text;  // of a's first child when it is a text node, else null
  };
  // Expat delivers the text in pieces, cut at entities and line ends. The third document arrives
  // as 'one ', '&' and ' two': the first two are joined, and the last, which begins with a blank,
  // is dropped. In the fifth the line end is a piece of its own, and 'line' after it still makes
  // no node.
  const Case cases[] = {
      {"<a>  word</a>", nullptr},  // the first chunk begins with white space
      {"<a>word</a>", "word"},
      {"<a>one &amp; two</a>", "one &"},  // later chunks that begin with white space go
      {"<a>x&lt;y</a>", "x<y"},           // later chunks that do not are kept
      {"<a>\nline</a>", nullptr},
      // Eleven later pieces: the text outgrows the room that came with its first piece.
      {"<a>x&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;y</a>", "x<<<<<<<<<<y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    CZpkXMLNode* a = Load(c.document);
    CZpkXMLNode* first = a->GetFirstChild();
    if (c.text == nullptr) {
      EXPECT_EQ(first, nullptr);
    } else {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->GetType(), ZPKXML_NODE_TEXT);
      EXPECT_EQ(Utf8(first->GetName()), "#TEXT");
      EXPECT_EQ(Utf8(first->GetText()), c.text);
    }
  }
}

TEST_F(XmlReaderTest, TextAfterAChildIsNotAttached) {
  // The text 'second' comes after b, and it neither makes a node of its own nor is joined to
  // 'first'.
  CZpkXMLNode* a = Load("<a>first<b/>second</a>");
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"#TEXT", "b"}));
  EXPECT_EQ(Utf8(a->GetFirstChild()->GetText()), "first");
}

TEST_F(XmlReaderTest, CdataStaysWhole) {
  // Unlike plain text, CDATA keeps its leading blanks, and tags and entities in it stay literal.
  // The one change here is that the XML parser turns CR LF into LF.
  CZpkXMLNode* d = Load("<d><![CDATA[  leading\r\n  <b>bold</b> &amp;\n]]></d>");
  CZpkXMLNode* cdata = d->FindChild(u"#CDATA");
  ASSERT_NE(cdata, nullptr);
  EXPECT_EQ(cdata->GetType(), ZPKXML_NODE_TEXT);
  EXPECT_EQ(Utf8(cdata->GetText()), "  leading\n  <b>bold</b> &amp;\n");
}

TEST_F(XmlReaderTest, LongTextBuiltFromManyPiecesIsWhole) {
  std::string body;
  // Expat delivers CDATA line by line, so this appends at least 20000 pieces to one text; a lost
  // or misplaced piece shows in the comparison.
  for (int i = 0; i < 20000; ++i) body += "line " + std::to_string(i) + "\n";
  CZpkXMLNode* d = Load("<d><![CDATA[" + body + "]]></d>");
  EXPECT_EQ(Utf8(d->FindChild(u"#CDATA")->GetText()), body);
}

TEST_F(XmlReaderTest, Attributes) {
  CZpkXMLNode* a = Load("<a one='1' two=\"zwei\"><b/></a>");
  EXPECT_EQ(a->GetAttributeCount(), 2);
  EXPECT_EQ(Utf8(a->GetAttribute(u"two")), "zwei");
  // Attribute names are matched with case, and a miss gives null, as does an index outside 0 to
  // count minus one.
  EXPECT_EQ(a->GetAttribute(u"TWO"), nullptr);
  EXPECT_EQ(Utf8(a->GetAttributeByIndex(0)), "1");
  EXPECT_EQ(Utf8(a->GetAttributeByIndex(1)), "zwei");
  EXPECT_EQ(a->GetAttributeByIndex(2), nullptr);
  EXPECT_EQ(a->GetAttributeByIndex(-1), nullptr);
  CZpkXMLNode* b = a->GetFirstChild();
  EXPECT_EQ(b->GetAttributeCount(), 0);
  EXPECT_EQ(b->GetAttribute(u"one"), nullptr);
}

TEST_F(XmlReaderTest, FindChildByAttributeValueIgnoringCase) {
  Load(
      "<name><name_xlate>none</name_xlate><name_xlate lang='ja'>Nihon</name_xlate>"
      "<name_xlate lang='en'>English</name_xlate></name>");
  // A null parent starts the search at the document level, where the document element itself is
  // found.
  CZpkXMLNode* name = reader_.FindChild(nullptr, u"name", nullptr, nullptr);
  ASSERT_NE(name, nullptr);
  // The name_xlate without a lang attribute must be passed over. 'EN' matches the value 'en'
  // because values, unlike attribute names, are compared without case.
  CZpkXMLNode* en = reader_.FindChild(name, u"name_xlate", u"lang", u"EN");
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(Utf8(en->GetFirstChild()->GetText()), "English");
  EXPECT_EQ(reader_.FindChild(name, u"name_xlate", u"lang", u"de"), nullptr);
  // Without an attribute the first of the name in child order.
  EXPECT_EQ(
      Utf8(reader_.FindChild(name, u"name_xlate", nullptr, nullptr)->GetFirstChild()->GetText()),
      "none");
  // Iterating all children of one name.
  int count = 0;
  for (CZpkXMLNode* n = name->FindChild(u"name_xlate"); n; n = n->FindNextSibling(u"name_xlate"))
    ++count;
  EXPECT_EQ(count, 3);
}

TEST_F(XmlReaderTest, NodeOperations) {
  CZpkXMLNode parent(u"p", nullptr, ZPKXML_NODE_ELEMENT);
  auto* first = new CZpkXMLNode(u"first", nullptr, ZPKXML_NODE_ELEMENT);
  auto* second = new CZpkXMLNode(u"second", nullptr, ZPKXML_NODE_ELEMENT);
  auto* third = new CZpkXMLNode(u"third", nullptr, ZPKXML_NODE_ELEMENT);
  EXPECT_TRUE(parent.AddChild(first));
  // AddChild links a first child and refuses when there is one already; the refused node stays
  // unlinked and can go in by InsertSibling.
  EXPECT_FALSE(parent.AddChild(second));
  EXPECT_TRUE(first->InsertSibling(second, false));
  // With false, InsertSibling refuses because second already follows first. With true it puts the
  // node in between, so third lands before second and gets the same parent as first.
  EXPECT_FALSE(first->InsertSibling(third, false));
  EXPECT_TRUE(first->InsertSibling(third, true));
  EXPECT_EQ(ChildNames(&parent), (std::vector<std::string>{"first", "third", "second"}));
  EXPECT_EQ(third->GetParent(), &parent);
  EXPECT_TRUE(first->SetText(u"abcdef", 3));
  EXPECT_EQ(Utf8(first->GetText()), "abc");
  CZpkXMLNode cleared;
  EXPECT_EQ(cleared.GetType(), ZPKXML_NODE_UNSET);
  EXPECT_EQ(cleared.GetName(), nullptr);
}

// A release that recursed once for each of 100000 levels could overflow the stack; the wide
// document puts the same load on the sibling links.
TEST_F(XmlReaderTest, DeepAndLongDocumentsAreReleased) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<e>";
  for (int i = 0; i < 100000; ++i) deep += "</e>";
  std::string wide = "<r>";
  for (int i = 0; i < 100000; ++i) wide += "<c/>";
  wide += "</r>";
  for (const std::string* text : {&deep, &wide}) {
    CZpkXMLReader reader;
    ASSERT_EQ(reader.LoadBuffer(text->data(), static_cast<DWORD>(text->size())), ZPKXML_LOADED);
  }  // the destructors release the trees without recursion
}

TEST_F(XmlReaderTest, ManyNodesAndHugeTextsSurviveReloads) {
  // Thousands of nodes, an attribute value and a first text far larger than 64 KB, loaded
  // twice into one reader: the second load must not see the first document's nodes.
  const std::string big(100000, 'v');
  std::string doc = "<r><h value=\"" + big + "\">" + big + "</h>";
  for (int i = 0; i < 5000; ++i)
    doc += "<c n=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</c>";
  doc += "</r>";
  for (int load = 0; load < 2; ++load) {
    CZpkXMLNode* r = Load(doc);
    CZpkXMLNode* h = r->FindChild(u"h");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Utf8(h->GetAttribute(u"value")), big);
    ASSERT_NE(h->GetFirstChild(), nullptr);
    EXPECT_EQ(Utf8(h->GetFirstChild()->GetText()), big);
    int count = 0;
    // The c nodes come last to first, so each text is compared with its own n attribute and not
    // with a counter.
    for (CZpkXMLNode* c = r->FindChild(u"c"); c != nullptr; c = c->FindNextSibling(u"c")) {
      ++count;
      ASSERT_NE(c->GetFirstChild(), nullptr);
      EXPECT_EQ(Utf8(c->GetFirstChild()->GetText()), "t" + Utf8(c->GetAttribute(u"n")));
    }
    EXPECT_EQ(count, 5000);
  }
}

TEST_F(XmlReaderTest, LoadResults) {
  namespace fs = std::filesystem;
  fs::path dir = folder_.path() / "fs" / "C" / "xml";
  fs::create_directories(dir);
  std::ofstream(dir / "empty.xml").close();
  std::ofstream(dir / "good.xml") << "<zpk_package version='2.0.1.0'/>";
  std::ofstream(dir / "broken.xml") << "<a><b></a>";
  std::ofstream(dir / "odd.xml") << "<?xml version='1.0' encoding='EBCDIC-XYZ'?><a/>";
  struct Case {
    const char16_t* path;
    int result;
  };
  const Case cases[] = {{u"C:\\xml\\good.xml", ZPKXML_LOADED},
                        {u"C:\\xml\\empty.xml", ZPKXML_NOT_WELL_FORMED},
                        {u"C:\\xml\\broken.xml", ZPKXML_NOT_WELL_FORMED},
                        {u"C:\\xml\\odd.xml", ZPKXML_NOT_WELL_FORMED},
                        {u"C:\\xml\\missing.xml", ZPKXML_CANNOT_OPEN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    CZpkXMLReader reader;
    EXPECT_EQ(reader.LoadFile(c.path), c.result);
    EXPECT_EQ(reader.IsLoaded(), c.result == ZPKXML_LOADED);
    if (c.result != ZPKXML_LOADED) {
      // Two of the failing documents do begin an element a, so a partly built tree must stay out
      // of reach.
      EXPECT_EQ(reader.FindChild(nullptr, u"a", nullptr, nullptr), nullptr);
    }
  }
  // A buffer without an element.
  CZpkXMLReader reader;
  EXPECT_EQ(reader.LoadBuffer("", 0), ZPKXML_NOT_WELL_FORMED);
  EXPECT_EQ(reader.LoadBuffer("<?xml version='1.0'?>", 21), ZPKXML_NOT_WELL_FORMED);
}

TEST_F(XmlReaderTest, UnreadableFileAnswersFour) {
  namespace fs = std::filesystem;
  fs::create_directories(folder_.path() / "fs" / "C" / "xml");
  std::ofstream(folder_.path() / "fs" / "C" / "xml" / "a.xml") << "<a/>";
  // The file opens and then fails to read, which has its own result apart from that of a file that
  // cannot be opened.
  sim::FailCall("ReadFile", ERROR_READ_FAULT);
  CZpkXMLReader reader;
  EXPECT_EQ(reader.LoadFile(u"C:\\xml\\a.xml"), ZPKXML_CANNOT_READ);
  sim::ClearFaults();
}

TEST_F(XmlReaderTest, EncodingGivenByTheCaller) {
  const std::string latin1 = "<a>caf\xE9</a>";  // no declaration: expat would take UTF-8
  CZpkXMLReader reader;
  // In UTF-8, 0xE9 starts a three-byte sequence, and the '<' after it cannot continue one, so the
  // parse fails.
  EXPECT_EQ(reader.LoadBuffer(latin1.data(), static_cast<DWORD>(latin1.size())),
            ZPKXML_NOT_WELL_FORMED);
  reader.SetEncoding(u"ISO-8859-1");
  // The same reader loads again after the failure, now with the caller's encoding, and U+00E9
  // comes out as C3 A9 in UTF-8.
  ASSERT_EQ(reader.LoadBuffer(latin1.data(), static_cast<DWORD>(latin1.size())), ZPKXML_LOADED);
  EXPECT_EQ(Utf8(reader.GetRoot()->GetFirstChild()->GetFirstChild()->GetText()), "caf\xC3\xA9");
}

// "<a>" + Shift-JIS text: U+65E5 U+672C (0x93FA 0x967B) and half-width katakana U+FF71 (0xB1).
const std::string kShiftJisText = "\x93\xFA\x96\x7B\xB1";

// The text bytes stay the same whatever encoding name is declared, so the tests vary the name
// alone.
std::string ShiftJisDocument(const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"" + name + "\"?><a>" + kShiftJisText + "</a>";
}

// Holds no machine: each test opens its own, since the locale decides how two-byte characters are
// decoded.
class ShiftJisTest : public ::testing::Test {};

TEST_F(ShiftJisTest, DecodedUnderTheJapaneseCodePage) {
  simtest::MachineFolder folder("xml-sjis", simtest::MachineDescription().Locale(1041));
  for (const char* name : {"Shift_JIS", "shift_jis", "SHIFT_JIS"}) {
    SCOPED_TRACE(name);
    CZpkXMLReader reader;
    std::string document = ShiftJisDocument(name);
    ASSERT_EQ(reader.LoadBuffer(document.data(), static_cast<DWORD>(document.size())),
              ZPKXML_LOADED);
    const WCHAR* text = reader.GetRoot()->GetFirstChild()->GetFirstChild()->GetText();
    EXPECT_EQ(std::u16string(text), std::u16string(u"\u65E5\u672C\uFF71"));
  }
}

TEST_F(ShiftJisTest, TwoByteCharactersNeedCodePage932) {
  simtest::MachineFolder folder("xml-sjis-en", simtest::MachineDescription());
  CZpkXMLReader reader;
  std::string document = ShiftJisDocument("SHIFT_JIS");
  ASSERT_EQ(reader.LoadBuffer(document.data(), static_cast<DWORD>(document.size())), ZPKXML_LOADED);
  std::u16string text = reader.GetRoot()->GetFirstChild()->GetFirstChild()->GetText();
  // Each two-byte pair still gives one character, so the single byte lands at index 2.
  ASSERT_EQ(text.size(), 3u);
  EXPECT_NE(text[0], u'\u65E5');
  EXPECT_EQ(text[2], u'\uFF71');  // single bytes come from the map
}

TEST_F(ShiftJisTest, OtherUnknownEncodingsFail) {
  simtest::MachineFolder folder("xml-enc", simtest::MachineDescription());
  CZpkXMLReader reader;
  std::string document = ShiftJisDocument("X-UNKNOWN");
  // For a name that the reader has no conversion for, the load fails and does not pass the bytes
  // through.
  EXPECT_EQ(reader.LoadBuffer(document.data(), static_cast<DWORD>(document.size())),
            ZPKXML_NOT_WELL_FORMED);
}

}  // namespace
