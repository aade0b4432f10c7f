// The MOF compiler over the machine's WMI repository: what it stores, and texts it refuses
// without storing anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/standins/mof_compiler.h"
#include "sim/standins/wmi.h"
#include "sim/testing/machine_folder.h"

namespace {

namespace wmi = sim::wmi;

// The tests compile MOF texts on a machine opened for each test and then ask that machine's WMI
// service what arrived. Compile and Wmi both go through Machine::Current(), so the folder has to
// be open before either is used. Most checks read back classes and instances from the repository;
// the refusal tests also compare the reported line, and the driver MOF test calls
// ReadDataBlockClasses, which hands its result back in a vector.
class MofCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("mofcomp", simtest::MachineDescription()); }

  sim::mof::CompileResult Compile(const std::string& text, const std::string& ns = "") {
    return sim::mof::Compile(sim::Machine::Current(), text, ns);
  }
  sim::WmiService& Wmi() { return sim::Machine::Current().Get<sim::WmiService>(); }
  std::vector<wmi::Properties> Instances(const char* ns, const char* cls) {
    std::vector<wmi::Properties> out;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed enumeration still
    // returns the list; callers check its size before they index it.
    EXPECT_EQ(Wmi().EnumerateInstances(ns, cls, nullptr, &out), wmi::kOk) << cls;
    return out;
  }
  static const wmi::Value& ValueOf(const wmi::Properties& p, const char* name) {
    // Static, because the function returns a reference that must outlive the call. A found value
    // refers into `p`, so callers must keep the instance alive while they use it.
    static const wmi::Value kNone;
    const wmi::Property* found = wmi::FindProperty(p, name);
    return found ? found->value : kNone;
  }

  simtest::MachineFolder folder_;
};

TEST_F(MofCompilerTest, ClassesInstancesAliasesAndValuesAreStored) {
  // In this raw string the backslashes are MOF escapes, so the namespace reads \\.\root\wmi, the
  // local machine's root\wmi. The texts cover both comments and qualifiers, a base class, a
  // forward use of aliases through $P, and instances with and without each property.
  auto r = Compile(R"(
    /* a block comment */
    #pragma namespace("\\\\.\\root\\wmi")
    #pragma classflags("forceupdate")
    qualifier Description : ToInstance;
    [abstract] class Test_Base { [key] string Id; uint8 Raw[]; sint32 Level = -3; };
    class Test_Item : Test_Base {
      uint16 Port; boolean On; datetime When; real64 Ratio; string Names[];
      void Reset([in] uint32 How, [out] string Text[]);
    };
    instance of Test_Item as $I {
      Id = "one" "-" "1"; Raw = {1, 0x7F, 255}; Level = -2147483648; Port = 0xFFFF; On = true;
      When = "20240101000000.000000+000"; Ratio = 1.5; Names = {"a", "b"};
    };
    instance of __Win32Provider as $P { Name = "Test\"Prov"; };
    instance of __MethodProviderRegistration { provider = $P; };
    instance of Test_Item { Id = "two"; Port = 'A'; };
  )");
  ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  EXPECT_EQ(r.classes, 2);
  // Two of Test_Item, one __Win32Provider and one __MethodProviderRegistration.
  EXPECT_EQ(r.instances, 4);

  wmi::ClassDefinition item;
  ASSERT_EQ(Wmi().GetClass("root\\wmi", "Test_Item", &item), wmi::kOk);
  EXPECT_EQ(item.key, "Id");  // inherited
  std::vector<std::string> names;
  for (const auto& p : item.properties) names.push_back(p.name);
  // Inherited properties come first, in the order of the base class, followed by the class's own.
  EXPECT_EQ(names, (std::vector<std::string>{"Id", "Raw", "Level", "Port", "On", "When", "Ratio",
                                             "Names"}));
  ASSERT_EQ(item.methods.size(), 1u);
  EXPECT_EQ(item.methods[0].name, "Reset");

  auto items = Instances("root\\wmi", "Test_Item");
  ASSERT_EQ(items.size(), 2u);
  // Adjacent texts are joined: "one" "-" "1" is a single value.
  EXPECT_EQ(std::get<std::string>(ValueOf(items[0], "Id")), "one-1");
  EXPECT_EQ(std::get<wmi::Bytes>(ValueOf(items[0], "Raw")), (wmi::Bytes{1, 0x7F, 255}));
  // The lowest sint32: its magnitude 2147483648 is one more than the highest positive value, so
  // the sign has to count in the range check.
  EXPECT_EQ(std::get<int64_t>(ValueOf(items[0], "Level")), -2147483648ll);
  EXPECT_EQ(std::get<int64_t>(ValueOf(items[0], "Port")), 0xFFFF);
  EXPECT_EQ(std::get<bool>(ValueOf(items[0], "On")), true);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ValueOf(items[0], "Ratio")));  // not kept
  // A character literal is stored as its code, 'A' as 65.
  EXPECT_EQ(std::get<int64_t>(ValueOf(items[1], "Port")), 65);
  // A reference holds the relative path, with the quote escaped.
  auto registrations = Instances("root\\wmi", "__MethodProviderRegistration");
  ASSERT_EQ(registrations.size(), 1u);
  // Each level of quoting escapes quotes and backslashes once more. The name Test"Prov is written
  // Test\"Prov inside this path; when the whole path becomes a quoted key value in the deletion
  // below, the same piece is written Test\\\"Prov.
  EXPECT_EQ(std::get<std::string>(ValueOf(registrations[0], "provider")),
            "__Win32Provider.Name=\"Test\\\"Prov\"");
  // Deleting by that path finds the instance.
  EXPECT_EQ(Wmi().DeleteInstance("root\\wmi",
                                 "__MethodProviderRegistration.provider="
                                 "\"__Win32Provider.Name=\\\"Test\\\\\\\"Prov\\\"\""),
            wmi::kOk);
  EXPECT_TRUE(Instances("root\\wmi", "__MethodProviderRegistration").empty());
}

TEST_F(MofCompilerTest, RecompilingReplacesByKeyAndDeleteClassTakesSubclassesAndInstances) {
  const char* text = R"(#pragma namespace("root\\default")
    class A { [key] uint32 N; string S; };
    class B : A { };
    instance of A { N = 1; S = "first"; };
    instance of B { N = 2; };)";
  ASSERT_TRUE(Compile(text).ok);
  ASSERT_TRUE(Compile("instance of A { N = 1; S = \"again\"; };", "root\\default").ok);
  auto a = Instances("root\\default", "A");
  // One, although the B instance with N = 2 is stored too: enumerating a class does not return the
  // instances of its subclasses.
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(std::get<std::string>(ValueOf(a[0], "S")), "again");

  EXPECT_EQ(Wmi().DeleteClass("root\\default", "A"), wmi::kOk);
  // A null output pointer makes GetClass a plain test of existence.
  EXPECT_EQ(Wmi().GetClass("root\\default", "B", nullptr), wmi::kNotFound);
  EXPECT_EQ(Wmi().DeleteClass("root\\default", "A"), wmi::kNotFound);
  EXPECT_EQ(Wmi().DeleteClass("root\\default", "__Win32Provider"), wmi::kInvalidOperation);
  // A provider's class is not the repository's to delete.
  EXPECT_EQ(Wmi().DeleteClass("root\\wmi", "MSSmBios_RawSMBiosTables"), wmi::kProviderNotCapable);

  ASSERT_TRUE(Compile(text).ok);
  ASSERT_TRUE(Compile("#pragma deleteclass(\"B\", FAIL)", "root\\default").ok);
  EXPECT_EQ(Wmi().GetClass("root\\default", "B", nullptr), wmi::kNotFound);
  // Deletion goes down to subclasses, not up: the superclass of B stays.
  EXPECT_EQ(Wmi().GetClass("root\\default", "A", nullptr), wmi::kOk);
}

TEST_F(MofCompilerTest, ABadTextChangesNothingAndSaysWhere) {
  // Compiled without a namespace, the class lands in root\default, where the loop below looks for
  // it.
  ASSERT_TRUE(Compile("class Keep { [key] string K; }; instance of Keep { K = \"x\"; };").ok);
  struct Case {
    const char* text;
    int line;
    const char* error;
  } cases[] = {
      {"class T { [key] string K; };\ninstance of T { K = 5; };", 2,
       "the value of K does not fit its type"},
      {"class T { [key] string K; };\ninstance of T { Other = \"a\"; };", 2,
       "Other is not a property of T"},
      {"instance of Missing { K = 1; };", 1, "class Missing does not exist"},
      {"class T : Nowhere { };", 1, "superclass Nowhere of T does not exist"},
      {"class T { uint8 U; [key] string K; };\ninstance of T { K = \"k\"; U = 256; };", 2,
       "the value of U is out of range"},
      {"instance of __MethodProviderRegistration { provider = $Q; };", 1,
       "alias $Q is not defined"},
      {"class T { string S; };\ninstance of T { S = \"a\"; };", 2,
       "class T has no key: its instances cannot be stored"},
      {"[dynamic] class T { [key] string K; };\ninstance of T { K = \"a\"; };", 2,
       "class T is dynamic: its provider has the instances"},
      {"class T { [key] string K; };\ninstance of T { };", 2,
       "instance of T has no value for its key K"},
      {"#pragma namespace(\"root\\\\nowhere\")", 1, "namespace root\\nowhere does not exist"},
      {"#pragma include(\"other.mof\")", 1, "pragma include is not supported"},
      {"#pragma deleteclass(\"Gone\", FAIL)", 1, "class Gone does not exist"},
      {"class T { [key] string K; }", 1, "expected ';'"},
      {"class T {\n [key] string K;\n", 1, "class T is not closed"},
      {"instance of Keep { K = \"open", 1, "a text is not closed"},
      {"/* open", 1, "a comment is not closed"},
      {"class T { widget W; };", 1, "unknown type widget"},
      {"class T { [key] uint64 K; };\ninstance of T { K = 99999999999999999999; };", 2,
       "the number 99999999999999999999 is out of range"},
      {"class @", 1, "unexpected character '@'"},
      {"class __Win32Provider { };", 1, "system class __Win32Provider cannot be redefined"},
  };
  // All cases run on one machine, so anything that a refused text left behind would still be there
  // for the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Compile(std::string("#pragma namespace(\"root\\\\default\")\n") + c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, c.line + 1);
    EXPECT_EQ(r.error, c.error);
    // Nothing was stored: the earlier class and instance are all there is.
    EXPECT_EQ(Wmi().GetClass("root\\default", "T", nullptr), wmi::kNotFound);
    // This also shows that the Keep instance with the unclosed text was not added beside the first
    // one.
    EXPECT_EQ(Instances("root\\default", "Keep").size(), 1u);
  }
}

TEST_F(MofCompilerTest, FilesInUtf16AndUtf8AreRead) {
  // The literal is split after the byte order mark because a hex escape takes every hex digit that
  // follows: "\xBFc" would swallow the c of "class".
  const std::string utf8 =
      "\xEF\xBB\xBF"
      "class U8 { [key] string K; };";
  EXPECT_EQ(sim::mof::DecodeMofFile(utf8), "class U8 { [key] string K; };");
  // FF FE is the little-endian byte order mark; each ASCII character then becomes its own byte
  // followed by a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("class U16 { [key] string K; };")) {
    utf16 += c;
    utf16 += '\0';
  }
  auto r = Compile(sim::mof::DecodeMofFile(utf16), "root\\wmi");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Wmi().GetClass("root\\wmi", "U16", nullptr), wmi::kOk);
}

}  // namespace

namespace {

// A driver's MOF: the classes with a guid qualifier, their GUID without braces in upper case and
// the items that carry a WmiDataId in its order; nothing reaches the repository.
TEST_F(MofCompilerTest, DataBlockClassesKeepTheirGuidAndItemOrder) {
  std::vector<sim::mof::DataBlockClass> classes;
  sim::mof::CompileResult r;
  ASSERT_TRUE(sim::mof::ReadDataBlockClasses(sim::Machine::Current(), R"(
    [WMI, Dynamic, Provider("WMIProv"), Locale("MS\\0x409"),
     guid("{6217ab43-9b82-4174-8f56-b49002fd796b}")]
    class Drv_Version {
      [key, read] string InstanceName;
      [read] boolean Active;
      [WmiDataId(2), read, MaxLen(256)] string Text;
      [WmiDataId(1), read] uint32 Major;
    };
    [WMI] class Drv_NoBlock { [key] string InstanceName; [WmiDataId(1)] uint8 Value; };
  )",
                                             &classes, &r))
      << r.line << ": " << r.error;
  // Drv_NoBlock is left out for want of a guid, even though its Value carries a WmiDataId.
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].definition.name, "Drv_Version");
  EXPECT_EQ(classes[0].definition.key, "InstanceName");
  EXPECT_EQ(classes[0].guid, "6217AB43-9B82-4174-8F56-B49002FD796B");
  // InstanceName and Active have no WmiDataId: they remain properties of the class but are not
  // items of the block.
  ASSERT_EQ(classes[0].items.size(), 2u);
  // Major has id 1 and Text id 2, so the ids and not the order of declaration decide.
  EXPECT_EQ(classes[0].items[0].name, "Major");
  EXPECT_EQ(classes[0].items[0].type, wmi::kCimUint32);
  EXPECT_EQ(classes[0].items[1].name, "Text");
  EXPECT_EQ(classes[0].items[1].type, wmi::kCimString);
  wmi::ClassDefinition stored;
  EXPECT_EQ(Wmi().GetClass("root\\wmi", "Drv_Version", &stored), wmi::kNotFound);

  // A repeated id is reported at its second use, id 0 is refused, and so is a missing semicolon.
  // The expected lines lie after the one with the guid, so it is the items that are refused and
  // not the short guid.
  struct Case {
    const char* text;
    int line;
  } refused[] = {
      {"[guid(\"{1-2}\")] class A {\n [WmiDataId(1)] uint8 X;\n [WmiDataId(1)] uint8 Y; };", 3},
      {"[guid(\"{1-2}\")] class A {\n [WmiDataId(0)] uint8 X; };", 2},
      {"[guid(\"{1-2}\")] class A {\n uint8 X };", 2},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(sim::mof::ReadDataBlockClasses(sim::Machine::Current(), c.text, &classes, &r));
    EXPECT_EQ(r.line, c.line);
    EXPECT_FALSE(r.error.empty());
    // The vector still held Drv_Version before the first refused text, so a failed read has to
    // empty it as well as add nothing.
    EXPECT_TRUE(classes.empty());
  }
}

}  // namespace

namespace {

TEST_F(MofCompilerTest, MethodParametersAndTheProviderOfADynamicClassAreStored) {
  auto r = Compile(R"(#pragma namespace("\\\\.\\root\\wmi")
[dynamic, provider("SomeProvider")]
class Mc_Base { [key] string InstanceName;
  [implemented] uint32 Set([in] uint32 State, [in, out] uint8 Bytes[], [out] string Note);
  [implemented] void Clear(string Note); };
class Mc_Derived : Mc_Base { uint16 Level; };
)");
  ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  // The second name is a derived class in lower case: lookup ignores case, and the methods of the
  // base class are expected there unchanged.
  for (const char* name : {"Mc_Base", "mc_derived"}) {
    SCOPED_TRACE(name);
    wmi::ClassDefinition c;
    ASSERT_EQ(Wmi().GetClass("root\\wmi", name, &c), wmi::kOk);
    ASSERT_EQ(c.methods.size(), 2u);
    const wmi::Method& set = c.methods[0];
    // An [in, out] parameter such as Bytes stands in both lists, so three declared parameters give
    // two inputs and, with the return value, three outputs.
    ASSERT_EQ(set.in.size(), 2u);
    EXPECT_EQ(set.in[0].name, "State");
    EXPECT_EQ(set.in[0].type, 19u);  // uint32
    EXPECT_EQ(set.in[1].name, "Bytes");
    EXPECT_EQ(set.in[1].type, 0x2000u | 17u);  // uint8 array
    ASSERT_EQ(set.out.size(), 3u);
    EXPECT_EQ(set.out[0].name, "Bytes");
    EXPECT_EQ(set.out[1].name, "Note");
    // The return value of a non-void method is added after the declared outputs, under the name
    // ReturnValue.
    EXPECT_EQ(set.out[2].name, "ReturnValue");
    EXPECT_EQ(set.out[2].type, 19u);
    // A parameter without a direction is an input; a void method returns nothing.
    ASSERT_EQ(c.methods[1].in.size(), 1u);
    EXPECT_TRUE(c.methods[1].out.empty());
  }
  // Instances of the dynamic classes come from the provider it names, which no process holds.
  std::vector<wmi::Properties> out;
  EXPECT_EQ(Wmi().EnumerateInstances("root\\wmi", "mc_base", nullptr, &out),
            0x80041013u);  // WBEM_E_PROVIDER_LOAD_FAILURE
  // Fetching one instance by path gives the load failure too, not kNotFound: compiling the class
  // succeeds without its provider, and the error appears only when instances are asked for.
  EXPECT_EQ(Wmi().GetInstance("root\\wmi", "Mc_Base", "x", nullptr), 0x80041013u);
}

}  // namespace
