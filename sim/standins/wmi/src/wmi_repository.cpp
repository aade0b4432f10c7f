// The WMI repository file: one record a line, fields separated by tabs, texts escaped.
//   class <ns> <name> <superclass> <key> <dynamic 0|1> [<provider>]
//   property <type> <name>          (of the class above)
//   method <name>                   (of the class above)
//   param <in|out> <type> <name>    (of the method above)
//   instance <ns> <class>
//   value <type> <name> <kind> <text>   (of the instance above; kind z null, n number,
//                                        s text, b truth, x bytes in hexadecimal)
#include "wmi_repository.h"

#include <fstream>
#include <sstream>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace sim {
namespace wmi {
namespace {

// Turns classes and instances into tab-separated lines of text and back, and keeps them in one
// file guarded by a separate lock file. Saving passes a value through ValueText and then Escape;
// loading splits and unescapes a line in Fields and then calls ParseValue, so the two directions
// have to change together. ReadRepository and UpdateRepository take the lock before they call
// Load, and UpdateRepository holds it until Save is done. EncodeInstances and DecodeInstances use
// the same value lines for text that stays out of the file.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Consumes a backslash together with the character after it, so an escaped backslash followed by a
// plain t comes back as those two characters and not as a tab. A lone backslash at the end is
// kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Splits at raw tabs before unescaping; the other order would split inside a text that holds a
// tab. Empty fields are kept, and an empty line gives one empty field, so callers may read f[0]
// without checking the size.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(Unescape(line.substr(start, tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Reports through kind which alternative the value held, as ParseValue needs it to rebuild the
// value. The text is returned unescaped; a null value matches no test and gives kind z.
std::string ValueText(const Value& value, char* kind) {
  if (const int64_t* n = std::get_if<int64_t>(&value)) {
    *kind = 'n';
    return std::to_string(*n);
  }
  if (const std::string* s = std::get_if<std::string>(&value)) {
    *kind = 's';
    return *s;
  }
  if (const bool* b = std::get_if<bool>(&value)) {
    *kind = 'b';
    return *b ? "1" : "0";
  }
  if (const Bytes* bytes = std::get_if<Bytes>(&value)) {
    *kind = 'x';
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t byte : *bytes) {
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
    return hex;
  }
  *kind = 'z';
  return "";
}

// std::stoll and std::stoul throw on text that is no number or is out of range, so callers wrap
// this in a try block. An unknown kind becomes null.
Value ParseValue(char kind, const std::string& text) {
  switch (kind) {
    case 'n':
      return static_cast<int64_t>(std::stoll(text));
    case 's':
      return text;
    case 'b':
      return text == "1";
    case 'x': {
      Bytes bytes;
      // Two digits make a byte, high digit first: 0A1F gives 0x0A and 0x1F. A single digit left at
      // the end is ignored.
      for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
      return bytes;
    }
    default:
      return std::monostate{};
  }
}

void WriteValues(std::ostream& out, const Properties& values) {
  for (const Property& p : values) {
    char kind = 'z';
    std::string text = ValueText(p.value, &kind);
    out << "value\t" << p.type << '\t' << Escape(p.name) << '\t' << kind << '\t' << Escape(text)
        << '\n';
  }
}

std::string RepositoryFile(Machine& machine) {
  return machine.StatePath("wmi-repository.txt");
}

// cls and instance point at the record that the following lines add to, and at most one of them is
// set. A missing file yields no lines and so empty data. No lock is taken here; the caller must
// hold it.
RepositoryData Load(Machine& machine) {
  RepositoryData data;
  std::ifstream in(RepositoryFile(machine));
  std::string line;
  StoredClass* cls = nullptr;
  StoredInstance* instance = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Fields(line);
    try {
      if (f[0] == "class" && (f.size() == 6 || f.size() == 7)) {
        StoredClass c;
        c.name_space = f[1];
        c.definition.name = f[2];
        c.superclass = f[3];
        c.definition.key = f[4];
        c.dynamic = f[5] == "1";
        if (f.size() == 7) c.provider = f[6];
        data.classes.push_back(std::move(c));
        // The push_back may have moved the vector's elements, so the pointer is taken again after
        // it.
        cls = &data.classes.back();
        instance = nullptr;
      } else if (f[0] == "property" && f.size() == 3 && cls) {
        cls->definition.properties.push_back(
            {f[2], static_cast<uint32_t>(std::stoul(f[1])), std::monostate{}});
      } else if (f[0] == "method" && f.size() == 2 && cls) {
        cls->definition.methods.push_back({f[1], {}, {}});
      } else if (f[0] == "param" && f.size() == 4 && cls && !cls->definition.methods.empty()) {
        wmi::Method& m = cls->definition.methods.back();
        (f[1] == "in" ? m.in : m.out)
            .push_back({f[3], static_cast<uint32_t>(std::stoul(f[2])), std::monostate{}});
      } else if (f[0] == "instance" && f.size() == 3) {
        data.instances.push_back({f[1], f[2], {}});
        instance = &data.instances.back();
        // Ends the class, so that a stray property line after an instance is skipped rather than
        // added to it.
        cls = nullptr;
      } else if (f[0] == "value" && f.size() == 5 && instance && f[3].size() == 1) {
        instance->values.push_back(
            {f[2], static_cast<uint32_t>(std::stoul(f[1])), ParseValue(f[3][0], f[4])});
      }
    } catch (const std::exception&) {
      // A damaged line is skipped; the rest of the repository stays usable.
    }
  }
  return data;
}

// Writes a class's properties and methods directly behind it, the order Load depends on. The
// caller must hold the exclusive lock, since all writers share one temporary file name.
void Save(Machine& machine, const RepositoryData& data) {
  std::ostringstream out;
  for (const StoredClass& c : data.classes) {
    out << "class\t" << Escape(c.name_space) << '\t' << Escape(c.definition.name) << '\t'
        << Escape(c.superclass) << '\t' << Escape(c.definition.key) << '\t'
        << (c.dynamic ? "1" : "0");
    if (!c.provider.empty()) out << '\t' << Escape(c.provider);
    out << '\n';
    for (const Property& p : c.definition.properties)
      out << "property\t" << p.type << '\t' << Escape(p.name) << '\n';
    for (const Method& m : c.definition.methods) {
      out << "method\t" << Escape(m.name) << '\n';
      for (const Property& p : m.in)
        out << "param\tin\t" << p.type << '\t' << Escape(p.name) << '\n';
      for (const Property& p : m.out)
        out << "param\tout\t" << p.type << '\t' << Escape(p.name) << '\n';
    }
  }
  for (const StoredInstance& i : data.instances) {
    out << "instance\t" << Escape(i.name_space) << '\t' << Escape(i.class_name) << '\n';
    WriteValues(out, i.values);
  }
  const std::string file = RepositoryFile(machine);
  {
    // The inner block closes the stream, and so flushes it, before the rename puts the finished
    // text under the real name.
    std::ofstream f(file + ".new", std::ios::trunc);
    f << out.str();
  }
  std::rename((file + ".new").c_str(), file.c_str());
}

std::string LockFile(Machine& machine) {
  return machine.StatePath("wmi-repository.lock");
}

}  // namespace

const std::vector<ClassDefinition>& SystemClasses() {
  // Built on first use and not deleted, so the pointers FindSystemClass returns stay valid until
  // the process ends.
  static const std::vector<ClassDefinition>* classes = [] {
    auto text = [](const char* name) { return Property{name, kCimString, {}}; };
    auto truth = [](const char* name) { return Property{name, kCimBoolean, {}}; };
    Property provider{"provider", kCimReference, {}};
    return new std::vector<ClassDefinition>{
        {"__Win32Provider",
         "Name",
         {text("Name"),
          text("CLSID"),
          text("ClientLoadableCLSID"),
          text("HostingModel"),
          truth("PerUserInitialization"),
          truth("Pure"),
          text("UnloadTimeout"),
          truth("InitializeAsAdminFirst"),
          {"Version", kCimUint32, {}}},
         {}},
        {"__InstanceProviderRegistration",
         "provider",
         {provider,
          truth("SupportsGet"),
          truth("SupportsPut"),
          truth("SupportsDelete"),
          truth("SupportsEnumeration"),
          {"QuerySupportLevels", kCimArray | kCimString, {}}},
         {}},
        {"__MethodProviderRegistration", "provider", {provider}, {}},
        {"__EventProviderRegistration",
         "provider",
         {provider, {"EventQueryList", kCimArray | kCimString, {}}},
         {}},
    };
  }();
  return *classes;
}

const ClassDefinition* FindSystemClass(const std::string& name) {
  for (const ClassDefinition& c : SystemClasses())
    if (EqualsNoCase(c.name, name)) return &c;
  return nullptr;
}

bool IsSystemClassName(const std::string& name) {
  return name.rfind("__", 0) == 0 || EqualsNoCase(name, "WMIEvent");
}

std::string EncodeInstances(const std::vector<Properties>& instances) {
  std::ostringstream out;
  for (const Properties& values : instances) {
    out << "instance\t\t\n";
    WriteValues(out, values);
  }
  return out.str();
}

// A value line ahead of the first instance line has no owner and is skipped. A value that cannot
// be parsed costs the instance that one property.
std::vector<Properties> DecodeInstances(const std::string& text) {
  std::istringstream in(text);
  std::vector<Properties> instances;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Fields(line);
    if (f[0] == "instance") {
      instances.emplace_back();
    } else if (f[0] == "value" && f.size() == 5 && !instances.empty() && f[3].size() == 1) {
      try {
        instances.back().push_back(
            {f[2], static_cast<uint32_t>(std::stoul(f[1])), ParseValue(f[3][0], f[4])});
      } catch (const std::exception&) {
      }
    }
  }
  return instances;
}

RepositoryData ReadRepository(Machine& machine) {
  FileLock lock(LockFile(machine), false);
  return Load(machine);
}

// Loads after taking the lock, so change works on what other processes last saved and does not
// overwrite their updates. If change throws, Save is skipped and the file stays as it was.
void UpdateRepository(Machine& machine, const std::function<void(RepositoryData&)>& change) {
  FileLock lock(LockFile(machine), true);
  RepositoryData data = Load(machine);
  change(data);
  Save(machine, data);
}

// The name must not refer to a string inside data, as the erase would leave it dangling. With B
// derived from A and C from B, removing A calls this for B, and that call does so for C.
bool RemoveClass(RepositoryData& data, const std::string& name_space, const std::string& name) {
  bool found = false;
  for (size_t i = 0; i < data.classes.size(); ++i) {
    if (data.classes[i].name_space == name_space &&
        EqualsNoCase(data.classes[i].definition.name, name)) {
      found = true;
      // Erased before the derived classes are looked up, so each nested call works on a shorter
      // list and the recursion ends even if superclass names form a loop.
      data.classes.erase(data.classes.begin() + static_cast<long>(i));
      break;
    }
  }
  if (!found) return false;
  // Names are copied because the nested calls erase from the vector walked here.
  std::vector<std::string> derived;
  for (const StoredClass& c : data.classes)
    if (c.name_space == name_space && EqualsNoCase(c.superclass, name))
      derived.push_back(c.definition.name);
  for (const std::string& d : derived) RemoveClass(data, name_space, d);
  std::vector<StoredInstance> kept;
  for (StoredInstance& i : data.instances)
    if (!(i.name_space == name_space && EqualsNoCase(i.class_name, name)))
      kept.push_back(std::move(i));
  data.instances = std::move(kept);
  return true;
}

}  // namespace wmi
}  // namespace sim
