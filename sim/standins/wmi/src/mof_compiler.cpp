// The MOF compiler: a tokenizer, a parser that checks the whole text into a list of changes,
// and the store of those changes into the repository under one lock.
#include "sim/standins/mof_compiler.h"

#include <cctype>
#include <map>
#include <stdexcept>

#include "sim/machine/ini.h"
#include "sim/standins/wmi.h"
#include "winplat/strings.h"
#include "wmi_repository.h"

namespace sim {
namespace mof {
namespace {

namespace wmi = sim::wmi;

// Turns MOF text into a list of class and instance changes and applies it to the repository. Lexer
// hands tokens one at a time to Parser, which looks a single token ahead, checks each declaration
// against the stored classes and the changes gathered so far, and appends a Change for it. A parse
// error is thrown as a Failure with its line, which Compile and ReadDataBlockClasses catch.
// Compile applies the list after the whole text has parsed, while ReadDataBlockClasses turns its
// class changes into data block descriptions. Parse must run before GuidOf and DataIdsOf, which
// read what it collected.
enum class Kind { kEnd, kName, kText, kNumber, kReal, kPunct, kAlias, kHash };

// A default Token is the end marker, which Next returns when the input runs out. number is set for
// kNumber; a kReal keeps its spelling in text and leaves number at 0.
struct Token {
  Kind kind = Kind::kEnd;
  std::string text;
  int64_t number = 0;
  int line = 1;
};

struct Failure : std::runtime_error {
  Failure(int line_in, const std::string& what) : std::runtime_error(what), line(line_in) {}
  int line;
};

// Keeps a reference to the text rather than a copy, so the string must outlive the lexer and the
// Parser that owns it.
class Lexer {
 public:
  explicit Lexer(const std::string& text) : text_(text) {}

  Token Next() {
    SkipBlanks();
    Token t;
    t.line = line_;
    if (at_ >= text_.size()) return t;
    char c = text_[at_];
    if (c == '"' || c == '\'') return Quoted(c, t);
    if (c == '#') {
      ++at_;
      t.kind = Kind::kHash;
      t.text = "#";
      return t;
    }
    if (c == '$') {
      ++at_;
      t.kind = Kind::kAlias;
      t.text = Word();
      if (t.text.empty()) throw Failure(line_, "an alias needs a name after '$'");
      return t;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Kind::kName;
      t.text = Word();
      return t;
    }
    // A sign belongs to a number when a digit follows at once: "-5" is one token, while the sign
    // in "- 5" falls through to the unexpected character error.
    if (isdigit(static_cast<unsigned char>(c)) ||
        ((c == '-' || c == '+') && at_ + 1 < text_.size() &&
         isdigit(static_cast<unsigned char>(text_[at_ + 1]))))
      return Number(t);
    if (std::string("{}[]();:=,").find(c) != std::string::npos) {
      ++at_;
      t.kind = Kind::kPunct;
      t.text = std::string(1, c);
      return t;
    }
    throw Failure(line_, std::string("unexpected character '") + c + "'");
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else if (text_.compare(at_, 2, "//") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        size_t end = text_.find("*/", at_ + 2);
        if (end == std::string::npos) throw Failure(line_, "a comment is not closed");
        // The newlines inside the comment are counted before at_ jumps past it; otherwise later
        // errors would name lines that are too small.
        for (size_t i = at_; i < end; ++i)
          if (text_[i] == '\n') ++line_;
        at_ = end + 2;
      } else {
        break;
      }
    }
  }

  std::string Word() {
    size_t start = at_;
    while (at_ < text_.size() &&
           (isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
      ++at_;
    return text_.substr(start, at_ - start);
  }

  Token Quoted(char quote, Token t) {
    t.kind = Kind::kText;
    ++at_;
    while (true) {
      // A raw newline also ends the search for the closing quote, so a forgotten quote is reported
      // at its own line instead of swallowing the declarations that follow.
      if (at_ >= text_.size() || text_[at_] == '\n') throw Failure(t.line, "a text is not closed");
      char c = text_[at_++];
      if (c == quote) break;
      if (c != '\\') {
        t.text += c;
        continue;
      }
      if (at_ >= text_.size()) throw Failure(t.line, "a text is not closed");
      char e = text_[at_++];
      switch (e) {
        case 'n':
          t.text += '\n';
          break;
        case 't':
          t.text += '\t';
          break;
        case 'r':
          t.text += '\r';
          break;
        case 'b':
          t.text += '\b';
          break;
        case 'f':
          t.text += '\f';
          break;
        case 'x':
        case 'X': {
          std::string hex;
          // Takes as many hexadecimal digits as follow, up to four, as one UTF-16 unit: \x41
          // followed by a blank is "A", but \x41BC is the single character U+41BC.
          while (at_ < text_.size() && hex.size() < 4 &&
                 isxdigit(static_cast<unsigned char>(text_[at_])))
            hex += text_[at_++];
          if (hex.empty()) throw Failure(t.line, "\\x needs hexadecimal digits");
          t.text += winplat::ToUtf8(
              std::u16string(1, static_cast<char16_t>(std::stoul(hex, nullptr, 16))));
          break;
        }
        default:
          t.text += e;
      }
    }
    // Single quotes make a character constant, so the token becomes a number: 'A' gives 65 and ''
    // gives 0. The cast keeps a byte of 0x80 or more from turning negative.
    if (quote == '\'')
      t.kind = Kind::kNumber, t.number = t.text.empty() ? 0 : static_cast<unsigned char>(t.text[0]);
    return t;
  }

  Token Number(Token t) {
    size_t start = at_;
    if (text_[at_] == '-' || text_[at_] == '+') ++at_;
    bool hex = text_.compare(at_, 2, "0x") == 0 || text_.compare(at_, 2, "0X") == 0;
    if (hex) at_ += 2;
    bool real = false;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (hex ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c))) {
        ++at_;
      } else if (!hex && (c == '.' || c == 'e' || c == 'E')) {
        real = true;
        ++at_;
        // An exponent's sign is consumed together with its e, so 1.5e-3 is one token and does not
        // break off at the minus.
        if ((c == 'e' || c == 'E') && at_ < text_.size() &&
            (text_[at_] == '-' || text_[at_] == '+'))
          ++at_;
      } else {
        break;
      }
    }
    t.text = text_.substr(start, at_ - start);
    if (real) {
      t.kind = Kind::kReal;
      return t;
    }
    t.kind = Kind::kNumber;
    // The conversions throw for a value beyond 64 bits, and stoull also for "0x" without digits.
    // The handler turns both into a Failure, the one type that the callers of Parser catch.
    try {
      if (hex) {
        bool negative = t.text[0] == '-';
        // The digits start behind the x wherever the sign puts it: in "-0x1F" the x is at index 2,
        // so "1F" is read from index 3 as 31 and then negated to -31.
        size_t digits = t.text.find_first_of("xX") + 1;
        uint64_t value = std::stoull(t.text.substr(digits), nullptr, 16);
        t.number = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
      } else {
        t.number = std::stoll(t.text);
      }
    } catch (const std::exception&) {
      throw Failure(t.line, "the number " + t.text + " is out of range");
    }
    return t;
  }

  const std::string& text_;
  size_t at_ = 0;
  int line_ = 1;
};

// A parsed value before it meets its property's type.
struct RawValue {
  // The literal null leaves this at its default. An alias keeps its name in text until Convert
  // looks up the path, and a real records its type without a value.
  enum class Type { kNull, kNumber, kText, kTruth, kReal, kAlias, kArray } type = Type::kNull;
  int64_t number = 0;
  std::string text;
  bool truth = false;
  std::vector<RawValue> items;
  int line = 0;
};

// The qualifiers that QualifierList records; it parses others and drops them. A data_id of -1
// means that none was given, since numbers below 1 are refused.
struct Qualifiers {
  bool key = false;
  bool dynamic = false;
  bool abstract = false;
  bool in = false, out = false;  // a method's parameter
  std::string provider;          // a dynamic class's provider
  std::string guid;              // a WMI data block's class: its block's GUID
  int64_t data_id = -1;          // a data block's item: its WmiDataId
};

// One step of the store, with just the fields for its kind filled in. Its place in the list
// matters, because FindClass reads the list backwards and Compile applies it forwards.
struct Change {
  enum class What { kDeleteClass, kClass, kInstance } what;
  wmi::StoredClass cls;            // kClass
  wmi::StoredInstance instance;    // kInstance
  std::string name_space, name;    // kDeleteClass
  bool fail_when_missing = false;  // kDeleteClass
  int line = 0;
};

// Maps a type's MOF name, in lower case, to its CIM number. 2 and 16, for sint16 and sint8, have
// no constant in CimType, so Convert uses the bare numbers too.
const std::map<std::string, uint32_t>& DataTypes() {
  static const std::map<std::string, uint32_t> types = {
      {"sint8", 16},   {"uint8", 17},  {"sint16", 2},     {"uint16", 18},  {"sint32", 3},
      {"uint32", 19},  {"sint64", 20}, {"uint64", 21},    {"real32", 4},   {"real64", 5},
      {"boolean", 11}, {"string", 8},  {"datetime", 101}, {"char16", 103}, {"object", 13},
  };
  return types;
}

class Parser {
 public:
  Parser(Machine& machine, const std::string& text, std::string name_space)
      : machine_(machine), lexer_(text), namespace_(std::move(name_space)) {
    // The repository is read once, so every check in this parse sees the same stored classes.
    // Advance then loads the first token, which the other methods expect to find in token_; it can
    // already throw a Failure.
    existing_ = wmi::ReadRepository(machine);
    Advance();
  }

  std::vector<Change> Parse() {
    while (token_.kind != Kind::kEnd) {
      if (token_.kind == Kind::kHash) {
        Pragma();
        continue;
      }
      Qualifiers q;
      if (IsPunct("[")) q = QualifierList();
      if (token_.kind != Kind::kName) throw Failure(token_.line, "expected a declaration");
      std::string word = winplat::ToLowerAscii(token_.text);
      if (word == "class") {
        ClassDeclaration(q);
      } else if (word == "instance") {
        // Qualifiers in front of an instance are parsed above but not passed on, so they have no
        // effect.
        InstanceDeclaration();
      } else if (word == "qualifier") {
        while (token_.kind != Kind::kEnd && !IsPunct(";")) Advance();
        Expect(";");
      } else {
        throw Failure(token_.line, "expected class, instance or qualifier, not " + token_.text);
      }
    }
    // The list is moved out, so Parse is good for one call per parser. guids_ and data_ids_ stay
    // behind for GuidOf and DataIdsOf.
    return std::move(changes_);
  }

  // A class's block GUID and its data items by WmiDataId (after Parse).
  std::string GuidOf(const std::string& class_name) const {
    auto it = guids_.find(winplat::ToLowerAscii(class_name));
    return it == guids_.end() ? std::string() : it->second;
  }
  std::map<int64_t, std::string> DataIdsOf(const std::string& class_name) const {
    auto it = data_ids_.find(winplat::ToLowerAscii(class_name));
    return it == data_ids_.end() ? std::map<int64_t, std::string>() : it->second;
  }

 private:
  void Advance() { token_ = lexer_.Next(); }
  bool IsPunct(const char* p) const { return token_.kind == Kind::kPunct && token_.text == p; }
  // Keywords come from the lexer as plain names and are recognised here by spelling, in any letter
  // case. The same word can therefore still name a class or property where a name is expected.
  bool IsWord(const char* w) const {
    return token_.kind == Kind::kName && EqualsNoCase(token_.text, w);
  }
  void Expect(const char* p) {
    if (!IsPunct(p)) throw Failure(token_.line, std::string("expected '") + p + "'");
    Advance();
  }
  std::string Name(const char* what) {
    if (token_.kind != Kind::kName) throw Failure(token_.line, std::string("expected ") + what);
    std::string name = token_.text;
    Advance();
    return name;
  }
  // Adjacent texts are joined, as in C: "ab" "cd" yields abcd. On return token_ is the first token
  // that is not a text.
  std::string Text(const char* what) {
    if (token_.kind != Kind::kText) throw Failure(token_.line, std::string("expected ") + what);
    std::string text;
    while (token_.kind == Kind::kText) {
      text += token_.text;
      Advance();
    }
    return text;
  }

  void Pragma() {
    int line = token_.line;
    Advance();
    if (!IsWord("pragma")) throw Failure(line, "expected pragma after '#'");
    Advance();
    std::string name = winplat::ToLowerAscii(Name("a pragma name"));
    if (name == "autorecover" && !IsPunct("(")) return;  // takes no arguments
    Expect("(");
    if (name == "namespace") {
      std::string ns = Text("a namespace");
      for (const char* prefix : {"\\\\.\\", "\\\\localhost\\", "//./"})
        if (ns.rfind(prefix, 0) == 0) ns = ns.substr(std::string(prefix).size());
      if (ns.rfind("\\\\", 0) == 0 || ns.rfind("//", 0) == 0)
        throw Failure(line, "namespace " + ns + " is not on this machine");
      if (!machine_.Get<WmiService>().NamespaceExists(ns))
        throw Failure(line, "namespace " + ns + " does not exist");
      // Applies to the declarations and deletions that follow; changes already in the list keep
      // the namespace they were made with.
      namespace_ = Normalize(ns);
    } else if (name == "deleteclass") {
      Change change;
      change.what = Change::What::kDeleteClass;
      change.name = Text("a class name");
      change.name_space = namespace_;
      change.line = line;
      Expect(",");
      std::string mode = winplat::ToLowerAscii(Name("FAIL or NOFAIL"));
      if (mode != "fail" && mode != "nofail") throw Failure(line, "expected FAIL or NOFAIL");
      change.fail_when_missing = mode == "fail";
      if (wmi::FindSystemClass(change.name) != nullptr)
        throw Failure(line, "system class " + change.name + " cannot be deleted");
      bool dynamic = false;
      // FAIL is decided here and not during the store, where a refusal would come too late to
      // leave the repository unchanged. FindClass also sees earlier changes, so deleting the same
      // class twice with FAIL is refused the second time.
      if (change.fail_when_missing && FindClass(change.name, &dynamic) == nullptr)
        throw Failure(line, "class " + change.name + " does not exist");
      changes_.push_back(change);
    } else if (name == "classflags" || name == "instanceflags" || name == "autorecover" ||
               name == "locale") {
      while (token_.kind != Kind::kEnd && !IsPunct(")")) Advance();
    } else {
      throw Failure(line, "pragma " + name + " is not supported");
    }
    Expect(")");
  }

  // Gives one spelling per namespace, so that names can be compared with ==: Root/WMI becomes
  // root\wmi.
  static std::string Normalize(std::string ns) {
    for (char& c : ns)
      c = c == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ns;
  }

  // Reads a bracketed list whose entries may be bare, as in key, or carry values in parentheses or
  // braces, and may end in flavours. token_ must be on the opening bracket, and ends up behind the
  // closing one.
  Qualifiers QualifierList() {
    Qualifiers q;
    Expect("[");
    while (true) {
      std::string name = winplat::ToLowerAscii(Name("a qualifier"));
      if (name == "key") q.key = true;
      if (name == "dynamic") q.dynamic = true;
      if (name == "abstract") q.abstract = true;
      if (name == "in") q.in = true;
      if (name == "out") q.out = true;
      if (IsPunct("(")) {
        Advance();
        // The first value is the one that counts; further ones are parsed so that the closing
        // parenthesis is found, then dropped. A guid or provider whose value is not a text is
        // ignored.
        RawValue first = Value();
        if (name == "guid" && first.type == RawValue::Type::kText) q.guid = first.text;
        if (name == "provider" && first.type == RawValue::Type::kText) q.provider = first.text;
        if (name == "wmidataid" && first.type == RawValue::Type::kNumber) {
          if (first.number < 1) throw Failure(first.line, "a WmiDataId counts from 1");
          q.data_id = first.number;
        }
        while (IsPunct(",")) {
          Advance();
          Value();
        }
        Expect(")");
      } else if (IsPunct("{")) {
        Value();
      }
      if (IsPunct(":")) {  // flavours
        // Flavours after the colon are separated by blanks, not commas, so names are skipped until
        // another kind of token turns up.
        Advance();
        Name("a flavour");
        while (token_.kind == Kind::kName) Advance();
      }
      if (IsPunct(",")) {
        Advance();
        continue;
      }
      break;
    }
    Expect("]");
    return q;
  }

  // Reads a value by its form alone, since the property's type is not known here; Convert does the
  // matching. Arrays recurse, so a nested one parses and is refused later by Convert, while {}
  // gives an array without items.
  RawValue Value() {
    RawValue v;
    v.line = token_.line;
    if (token_.kind == Kind::kText) {
      v.type = RawValue::Type::kText;
      v.text = Text("a text");
    } else if (token_.kind == Kind::kNumber) {
      v.type = RawValue::Type::kNumber;
      v.number = token_.number;
      Advance();
    } else if (token_.kind == Kind::kReal) {
      v.type = RawValue::Type::kReal;
      Advance();
    } else if (token_.kind == Kind::kAlias) {
      v.type = RawValue::Type::kAlias;
      v.text = token_.text;
      Advance();
    } else if (IsWord("true") || IsWord("false")) {
      v.type = RawValue::Type::kTruth;
      v.truth = IsWord("true");
      Advance();
    } else if (IsWord("null")) {
      Advance();
    } else if (IsPunct("{")) {
      v.type = RawValue::Type::kArray;
      Advance();
      if (!IsPunct("}")) {
        v.items.push_back(Value());
        while (IsPunct(",")) {
          Advance();
          v.items.push_back(Value());
        }
      }
      Expect("}");
    } else {
      throw Failure(token_.line, "expected a value");
    }
    return v;
  }

  // A class by name in this namespace: declared earlier in the file, stored, or a system class.
  const wmi::ClassDefinition* FindClass(const std::string& name, bool* dynamic) {
    *dynamic = false;
    // The newest change decides, hence the backward walk. After "class A" and then a deletion of
    // A, the deletion is met first and the answer is null, even if the repository still holds an
    // A. The result may point into changes_, so it must not be used after another change is
    // appended.
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
      if (it->what == Change::What::kClass && it->cls.name_space == namespace_ &&
          EqualsNoCase(it->cls.definition.name, name)) {
        *dynamic = it->cls.dynamic;
        return &it->cls.definition;
      }
      if (it->what == Change::What::kDeleteClass && it->name_space == namespace_ &&
          EqualsNoCase(it->name, name))
        return nullptr;
    }
    for (const wmi::StoredClass& c : existing_.classes) {
      if (c.name_space == namespace_ && EqualsNoCase(c.definition.name, name)) {
        *dynamic = c.dynamic;
        return &c.definition;
      }
    }
    // System classes are looked up without a namespace, so they are found from each one, and
    // dynamic stays false for them.
    return wmi::FindSystemClass(name);
  }

  void ClassDeclaration(const Qualifiers& q) {
    int line = token_.line;
    Advance();
    Change change;
    change.what = Change::What::kClass;
    change.line = line;
    wmi::StoredClass& cls = change.cls;
    cls.name_space = namespace_;
    cls.dynamic = q.dynamic;
    cls.provider = q.provider;
    cls.definition.name = Name("a class name");
    if (!q.guid.empty()) guids_[winplat::ToLowerAscii(cls.definition.name)] = q.guid;
    if (wmi::FindSystemClass(cls.definition.name) != nullptr)
      throw Failure(line, "system class " + cls.definition.name + " cannot be redefined");
    if (IsPunct(":")) {
      Advance();
      cls.superclass = Name("a superclass");
      bool dynamic = false;
      const wmi::ClassDefinition* super = FindClass(cls.superclass, &dynamic);
      if (super != nullptr) {
        // The superclass's members are copied, so a definition is complete by itself and lookups
        // need not climb the hierarchy. Feature then overrides or extends these copies.
        cls.definition.properties = super->properties;
        cls.definition.key = super->key;
        cls.definition.methods = super->methods;
      } else if (!wmi::IsSystemClassName(cls.superclass)) {
        throw Failure(line, "superclass " + cls.superclass + " of " + cls.definition.name +
                                " does not exist");
      }
    }
    Expect("{");
    while (!IsPunct("}")) {
      if (token_.kind == Kind::kEnd)
        throw Failure(line, "class " + cls.definition.name + " is not closed");
      Feature(&cls.definition);
    }
    Expect("}");
    Expect(";");
    // The class joins the list once its body is closed, so a name looked up while parsing the body
    // or superclass still finds the earlier state.
    changes_.push_back(std::move(change));
  }

  uint32_t Type(std::string* class_of_reference) {
    std::string type = Name("a type");
    // The word may be a data type or, when ref follows, the name of a class. That is why an
    // unknown word is refused only after the check for ref. The referenced class itself is not
    // looked up.
    auto known = DataTypes().find(winplat::ToLowerAscii(type));
    if (IsWord("ref")) {
      Advance();
      *class_of_reference = type;
      return wmi::kCimReference;
    }
    if (known == DataTypes().end()) throw Failure(token_.line, "unknown type " + type);
    return known->second;
  }

  void Feature(wmi::ClassDefinition* definition) {
    Qualifiers q;
    if (IsPunct("[")) q = QualifierList();
    int line = token_.line;
    std::string referenced;
    // void is allowed as a method's return type and has no CIM number, so it is handled apart from
    // Type and refused below if no parameter list follows.
    const bool returns_nothing = IsWord("void");
    uint32_t type = 0;
    if (returns_nothing)
      Advance();
    else
      type = Type(&referenced);
    std::string name = Name("a property or method name");
    if (returns_nothing && !IsPunct("(")) throw Failure(line, "property " + name + " has no type");
    if (IsPunct("(")) {  // a method
      Advance();
      wmi::Method method{name, {}, {}};
      if (!IsPunct(")")) {
        while (true) {
          Qualifiers pq;
          if (IsPunct("[")) pq = QualifierList();
          std::string unused;
          uint32_t parameter_type = Type(&unused);
          std::string parameter = Name("a parameter name");
          if (IsPunct("[")) {
            Advance();
            // A size between the brackets is accepted and dropped; the array flag is all that is
            // kept.
            if (token_.kind == Kind::kNumber) Advance();
            Expect("]");
            parameter_type |= wmi::kCimArray;
          }
          // A parameter without a direction is an input, as the MOF compiler of WMI takes it.
          if (pq.in || !pq.out) method.in.push_back({parameter, parameter_type, std::monostate{}});
          // A parameter marked both in and out is added to both lists, with the same name and
          // type.
          if (pq.out) method.out.push_back({parameter, parameter_type, std::monostate{}});
          if (!IsPunct(",")) break;
          Advance();
        }
      }
      Expect(")");
      Expect(";");
      // The return value travels as one more out-parameter, placed after the declared ones; a void
      // method gets none.
      if (!returns_nothing) method.out.push_back({"ReturnValue", type, std::monostate{}});
      // A method whose name is already present, inherited or declared earlier in this class, keeps
      // its first definition, and the new one is dropped.
      for (const wmi::Method& m : definition->methods)
        if (EqualsNoCase(m.name, name)) return;
      definition->methods.push_back(std::move(method));
      return;
    }
    if (IsPunct("[")) {
      Advance();
      if (token_.kind == Kind::kNumber) Advance();
      Expect("]");
      type |= wmi::kCimArray;
    }
    if (IsPunct("=")) {
      Advance();
      Value();  // a default: instances here carry their own values
    }
    Expect(";");
    // Ids are collected per class, apart from the definition, which has no place for them. emplace
    // leaves an existing entry alone and reports it, which is how a repeated id is noticed.
    if (q.data_id > 0) {
      auto& ids = data_ids_[winplat::ToLowerAscii(definition->name)];
      if (!ids.emplace(q.data_id, name).second)
        throw Failure(line,
                      "WmiDataId " + std::to_string(q.data_id) + " repeats in " + definition->name);
    }
    // Redeclaring a property, typically an inherited one, changes its type in place. It keeps its
    // position and its first spelling, and no second entry appears.
    for (wmi::Property& p : definition->properties) {
      if (EqualsNoCase(p.name, name)) {
        p.type = type;
        if (q.key) definition->key = p.name;
        return;
      }
    }
    definition->properties.push_back({name, type, std::monostate{}});
    // A class has a single key, so a new property marked key is refused when another key was
    // inherited or declared before.
    if (q.key) {
      if (!definition->key.empty() && !EqualsNoCase(definition->key, name))
        throw Failure(line, "class " + definition->name + " has a key already: " + definition->key);
      definition->key = name;
    }
  }

  // Checks a parsed value against its property's type and gives the form to store. A null result
  // means null was written, or that the type is accepted without its value being kept.
  wmi::Value Convert(const wmi::Property& property, const RawValue& raw) {
    using T = RawValue::Type;
    const uint32_t type = property.type;
    auto mismatch = [&]() {
      return Failure(raw.line, "the value of " + property.name + " does not fit its type");
    };
    // null fits every type, so it is answered before the type is looked at.
    if (raw.type == T::kNull) return std::monostate{};
    if (type & wmi::kCimArray) {
      if (raw.type != T::kArray) throw mismatch();
      // Items are converted as single values of the element type, with the array flag cleared. So
      // {1, 256} is refused for uint8[], a nested array is a mismatch, and arrays that are not
      // kept are still checked.
      wmi::Property item{property.name, type & ~static_cast<uint32_t>(wmi::kCimArray), {}};
      wmi::Bytes bytes;
      for (const RawValue& v : raw.items) {
        wmi::Value converted = Convert(item, v);
        if (const int64_t* n = std::get_if<int64_t>(&converted))
          bytes.push_back(static_cast<uint8_t>(*n));
      }
      if (type == wmi::kCimUint8Array) return bytes;
      return std::monostate{};
    }
    if (raw.type == T::kArray) throw mismatch();
    switch (type) {
      case wmi::kCimString:
      case wmi::kCimDatetime:
        if (raw.type != T::kText) throw mismatch();
        return raw.text;
      case wmi::kCimReference:
        if (raw.type == T::kText) return raw.text;
        if (raw.type == T::kAlias) {
          // Aliases are entered when their instance is complete, so a reference can use those
          // defined earlier in the text, not later ones nor its own instance's.
          auto alias = aliases_.find(raw.text);
          if (alias == aliases_.end())
            throw Failure(raw.line, "alias $" + raw.text + " is not defined");
          return alias->second;
        }
        throw mismatch();
      case wmi::kCimBoolean:
        if (raw.type != T::kTruth) throw mismatch();
        return raw.truth;
      case wmi::kCimReal32:
      case wmi::kCimReal64:
        // Whole numbers are fine for a real property as well. The value is checked for its form
        // and then dropped.
        if (raw.type != T::kReal && raw.type != T::kNumber) throw mismatch();
        return std::monostate{};
      case wmi::kCimObject:
        throw Failure(raw.line, "embedded objects are not supported");
      default: {  // integers and char16
        if (raw.type != T::kNumber) throw mismatch();
        // The lexer delivers 64-bit numbers, so narrower types need their range checked here: for
        // uint8, 255 passes, and 256 or -1 is refused. A sint64 takes the number as it is.
        int64_t n = raw.number;
        bool fits = true;
        switch (type) {
          case 16:
            fits = n >= -128 && n <= 127;
            break;
          case wmi::kCimUint8:
            fits = n >= 0 && n <= 0xFF;
            break;
          case 2:
            fits = n >= -32768 && n <= 32767;
            break;
          case wmi::kCimUint16:
          case wmi::kCimChar16:
            fits = n >= 0 && n <= 0xFFFF;
            break;
          case wmi::kCimSint32:
            fits = n >= INT32_MIN && n <= INT32_MAX;
            break;
          case wmi::kCimUint32:
            fits = n >= 0 && n <= 0xFFFFFFFFll;
            break;
          case wmi::kCimUint64:
            fits = n >= 0;
            break;
          default:
            break;
        }
        if (!fits) throw Failure(raw.line, "the value of " + property.name + " is out of range");
        return n;
      }
    }
  }

  void InstanceDeclaration() {
    int line = token_.line;
    Advance();
    if (!IsWord("of")) throw Failure(line, "expected 'of' after 'instance'");
    Advance();
    std::string class_name = Name("a class name");
    std::string alias;
    if (IsWord("as")) {
      Advance();
      if (token_.kind != Kind::kAlias) throw Failure(token_.line, "expected an alias");
      alias = token_.text;
      Advance();
    }
    bool dynamic = false;
    const wmi::ClassDefinition* found = FindClass(class_name, &dynamic);
    if (found == nullptr) throw Failure(line, "class " + class_name + " does not exist");
    wmi::ClassDefinition definition = *found;  // later changes may move the original
    if (dynamic)
      throw Failure(line, "class " + class_name + " is dynamic: its provider has the instances");
    // The key is what tells two instances apart when the store looks for one to replace, so a
    // class without one cannot have stored instances.
    if (definition.key.empty())
      throw Failure(line, "class " + class_name + " has no key: its instances cannot be stored");
    Change change;
    change.what = Change::What::kInstance;
    change.line = line;
    change.instance.name_space = namespace_;
    change.instance.class_name = definition.name;
    Expect("{");
    while (!IsPunct("}")) {
      if (token_.kind == Kind::kEnd)
        throw Failure(line, "instance of " + class_name + " is not closed");
      if (IsPunct("[")) QualifierList();
      // Remembered before the name is consumed, because by the time the lookup fails token_ may
      // already be on another line.
      int property_line = token_.line;
      std::string name = Name("a property name");
      const wmi::Property* property = wmi::FindProperty(definition.properties, name);
      if (property == nullptr)
        throw Failure(property_line, name + " is not a property of " + definition.name);
      Expect("=");
      RawValue raw = Value();
      wmi::Value value = Convert(*property, raw);
      Expect(";");
      // When a property is given twice, the later value wins. Properties that are not mentioned do
      // not appear in the values at all.
      bool replaced = false;
      for (wmi::Property& p : change.instance.values) {
        if (EqualsNoCase(p.name, property->name)) {
          p.value = value;
          replaced = true;
        }
      }
      if (!replaced) change.instance.values.push_back({property->name, property->type, value});
    }
    Expect("}");
    Expect(";");
    // Convert answers null for real numbers and for arrays other than uint8[], so a key of such a
    // type is refused here too.
    const wmi::Property* key = wmi::FindProperty(change.instance.values, definition.key);
    if (key == nullptr || std::holds_alternative<std::monostate>(key->value))
      throw Failure(line,
                    "instance of " + class_name + " has no value for its key " + definition.key);
    if (!alias.empty()) {
      if (aliases_.count(alias)) throw Failure(line, "alias $" + alias + " is defined twice");
      // Built after the body, because the path needs the key's value: an instance of Disk with the
      // key Name set to "a" becomes Disk.Name="a". Alias names are compared with their letter
      // case.
      aliases_[alias] = wmi::RelativePath(definition, change.instance.values);
    }
    changes_.push_back(std::move(change));
  }

  Machine& machine_;
  Lexer lexer_;
  Token token_;
  std::string namespace_;
  // The repository as it was when parsing began; this parse's own changes are kept apart in
  // changes_.
  wmi::RepositoryData existing_;
  std::vector<Change> changes_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::string> guids_;                        // by folded class name
  std::map<std::string, std::map<int64_t, std::string>> data_ids_;  // by folded class name
};

// Tells whether two instances are the same object by their key. Without a value entry for the key
// on either side the answer is false, so the new instance is added beside the old.
bool SameKey(const wmi::StoredInstance& a, const wmi::StoredInstance& b, const std::string& key) {
  const wmi::Property* x = wmi::FindProperty(a.values, key);
  const wmi::Property* y = wmi::FindProperty(b.values, key);
  if (x == nullptr || y == nullptr) return false;
  const std::string* tx = std::get_if<std::string>(&x->value);
  const std::string* ty = std::get_if<std::string>(&y->value);
  // Texts are compared without regard to letter case, as key lookups are. Other kinds must be
  // equal exactly, and a text never equals a number, since the variants then hold different
  // alternatives.
  if (tx != nullptr && ty != nullptr) return EqualsNoCase(*tx, *ty);
  return x->value == y->value;
}

}  // namespace

CompileResult Compile(Machine& machine, const std::string& text,
                      const std::string& default_namespace) {
  CompileResult result;
  std::vector<Change> changes;
  try {
    // Constructed inside the try because the constructor reads the first token, so a bad character
    // at the very start already throws.
    Parser parser(machine, text, default_namespace.empty() ? "root\\default" : default_namespace);
    changes = parser.Parse();
  } catch (const Failure& failure) {
    result.line = failure.line;
    result.error = failure.what();
    return result;
  }
  wmi::UpdateRepository(machine, [&](wmi::RepositoryData& data) {
    // Applied in the order of the text: a deletion followed by a new declaration of the same class
    // leaves the new class in place, together with the instances declared after it.
    for (Change& change : changes) {
      switch (change.what) {
        case Change::What::kDeleteClass:
          // NOFAIL, or FAIL on a class that exists: the parse found nothing else to refuse.
          wmi::RemoveClass(data, change.name_space, change.name);
          break;
        case Change::What::kClass: {
          bool replaced = false;
          // A class of the same name is overwritten where it stands, so the others keep their
          // order; a new one goes to the end.
          for (wmi::StoredClass& c : data.classes) {
            if (c.name_space == change.cls.name_space &&
                EqualsNoCase(c.definition.name, change.cls.definition.name)) {
              c = change.cls;
              replaced = true;
            }
          }
          if (!replaced) data.classes.push_back(change.cls);
          ++result.classes;
          break;
        }
        case Change::What::kInstance: {
          // The key's name is looked up in the data being changed, not in the state before the
          // compile, so a class stored a few steps earlier in this loop is found. For a system
          // class, the system's own key is used.
          std::string key;
          for (const wmi::StoredClass& c : data.classes)
            if (c.name_space == change.instance.name_space &&
                EqualsNoCase(c.definition.name, change.instance.class_name))
              key = c.definition.key;
          if (const wmi::ClassDefinition* system = wmi::FindSystemClass(change.instance.class_name))
            key = system->key;
          bool replaced = false;
          // An instance with the same key is replaced as a whole, not merged: a property that the
          // new declaration leaves out is gone afterwards.
          for (wmi::StoredInstance& i : data.instances) {
            if (i.name_space == change.instance.name_space &&
                EqualsNoCase(i.class_name, change.instance.class_name) &&
                SameKey(i, change.instance, key)) {
              i = change.instance;
              replaced = true;
            }
          }
          if (!replaced) data.instances.push_back(change.instance);
          ++result.instances;
          break;
        }
      }
    }
  });
  result.ok = true;
  return result;
}

bool ReadDataBlockClasses(Machine& machine, const std::string& text,
                          std::vector<DataBlockClass>* classes, CompileResult* result) {
  classes->clear();
  *result = CompileResult{};
  try {
    Parser parser(machine, text, "root\\wmi");
    // The returned list lives until the loop ends, so references into it are valid in the body.
    // Instances and deletions are parsed and checked too, then passed over.
    for (Change& change : parser.Parse()) {
      if (change.what != Change::What::kClass) continue;
      const wmi::ClassDefinition& definition = change.cls.definition;
      std::string guid = parser.GuidOf(definition.name);
      // Braces are removed only as a pair, so {ab-12} and ab-12 both end up as AB-12. An empty
      // guid, including one that was just {}, leaves the class out.
      if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}')
        guid = guid.substr(1, guid.size() - 2);
      if (guid.empty()) continue;
      DataBlockClass c;
      c.definition = definition;
      for (char& ch : guid) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      c.guid = guid;
      // The map is ordered by id, so items declared with ids 3, 1 and 2 come out as 1, 2 and 3.
      // Properties without a WmiDataId are not listed.
      for (const auto& [id, name] : parser.DataIdsOf(definition.name))
        c.items.push_back(*wmi::FindProperty(definition.properties, name));
      classes->push_back(std::move(c));
      ++result->classes;
    }
  } catch (const Failure& failure) {
    result->line = failure.line;
    result->error = failure.what();
    classes->clear();
    return false;
  }
  result->ok = true;
  return true;
}

std::string DecodeMofFile(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string wide;
    // Starts behind the mark and joins two bytes, low one first: 41 00 gives 0x0041. The casts to
    // uint8_t prevent sign extension, and an odd byte at the end is left out.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                    (static_cast<uint8_t>(bytes[i + 1]) << 8));
    return winplat::ToUtf8(wide);
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

}  // namespace mof
}  // namespace sim
