// The machine's WMI service: namespaces served by providers, object paths, methods.
#include "sim/standins/wmi.h"

#include <cctype>

#include "sim/machine/ini.h"
#include "sim/machine/services.h"
#include "wmi_channel.h"
#include "wmi_repository.h"
#include "winplat/strings.h"

namespace sim {
namespace wmi {
namespace {

// Answers WMI requests by finding who serves a class and passing the request on. RegisterProvider
// collects factories in a process-wide registry, and a WmiService builds its providers from them
// on first use. A request checks the namespace, then Find takes the first provider that lists the
// class, with the repository tried last. Reads and method calls go to that provider, or through
// CallDecoupled when the stored class names a provider of its own; deletions change the repository
// alone. Namespaces are compared in the form Normalize gives, class and key names without regard
// to case.
struct ProviderRegistry {
  std::mutex mutex;
  std::vector<std::pair<std::string, ProviderFactory>> factories;
};

// Created on the first call, so a provider's static initializer can register no matter which
// source file is initialized first.
ProviderRegistry& ProviderFactories() {
  static ProviderRegistry* registry = new ProviderRegistry;  // used from static initializers
  return *registry;
}

// The cast matters: isalnum has undefined behaviour for a negative char, which bytes above 127 can
// be.
bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

// Returns true so that a namespace-scope constant can be initialized with the call, which makes it
// run at startup. A factory added after a WmiService has copied the list is not picked up by that
// service.
bool RegisterProvider(const std::string& name_space, ProviderFactory factory) {
  ProviderRegistry& registry = ProviderFactories();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.factories.emplace_back(name_space, std::move(factory));
  return true;
}

// Accepts a class alone, or a class with one key: Disk.Name="a" gives Disk, Name and a, while
// Disk.Index=3 gives the key value as the text 3. A class alone succeeds with an empty key name,
// so callers that need an instance must check for that. After a failure the outputs may be partly
// filled.
bool ParseObjectPath(const std::string& path, std::string* class_name, std::string* key_name,
                     std::string* key_value) {
  class_name->clear();
  key_name->clear();
  key_value->clear();
  const size_t dot = path.find('.');
  *class_name = path.substr(0, dot);
  if (!IsName(*class_name)) return false;
  if (dot == std::string::npos) return true;
  const size_t equals = path.find('=', dot);
  if (equals == std::string::npos) return false;
  *key_name = path.substr(dot + 1, equals - dot - 1);
  if (!IsName(*key_name)) return false;
  std::string rest = path.substr(equals + 1);
  if (rest.empty()) return false;
  if (rest[0] != '"' && rest[0] != '\'') {
    // A number.
    for (char c : rest) {
      if (!isdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    *key_value = rest;
    return true;
  }
  const char quote = rest[0];
  size_t i = 1;
  for (; i < rest.size() && rest[i] != quote; ++i) {
    if (rest[i] == '\\') {
      // A backslash makes the next character literal, even a quote; with nothing after it the path
      // is malformed.
      if (++i == rest.size()) return false;
    }
    key_value->push_back(rest[i]);
  }
  // For "ab" with its quotes the size is 4 and the loop stops at 3, which passes. Without a
  // closing quote i reaches 4 or more characters past the last index, and text after the quote
  // leaves i too small.
  return i == rest.size() - 1;  // the closing quote ends the path
}

const Property* FindProperty(const Properties& properties, const std::string& name) {
  for (const Property& property : properties) {
    if (EqualsNoCase(property.name, name)) return &property;
  }
  return nullptr;
}

// The reverse of ParseObjectPath: numbers stand bare, and in quoted text a quote or backslash gets
// a backslash before it. Gives an empty string when the class has no key, or the key is missing or
// neither number nor text.
std::string RelativePath(const ClassDefinition& definition, const Properties& values) {
  if (definition.key.empty()) return "";
  const Property* key = FindProperty(values, definition.key);
  if (key == nullptr) return "";
  std::string path = definition.name + "." + key->name + "=";
  if (const int64_t* number = std::get_if<int64_t>(&key->value))
    return path + std::to_string(*number);
  const std::string* text = std::get_if<std::string>(&key->value);
  if (text == nullptr) return "";
  path += '"';
  for (char c : *text) {
    if (c == '"' || c == '\\') path += '\\';
    path += c;
  }
  return path + '"';
}

namespace {

// What the repository holds for one namespace, served as a provider's classes and instances.
class RepositoryProvider : public Provider {
 public:
  RepositoryProvider(Machine& machine, std::string name_space)
      : machine_(machine), namespace_(std::move(name_space)) {}

  // Reads the repository afresh and rebuilds decoupled_ with it, so a removed class leaves no
  // entry behind. System classes come first and are therefore found before a stored class of the
  // same name.
  std::vector<ClassDefinition> Classes() override {
    std::vector<ClassDefinition> classes = SystemClasses();
    std::lock_guard<std::mutex> lock(mutex_);
    decoupled_.clear();
    for (StoredClass& c : ReadRepository(machine_).classes) {
      if (c.name_space != namespace_) continue;
      // Has to come before the move below, which takes the name away.
      if (c.dynamic && !c.provider.empty())
        decoupled_[winplat::ToLowerAscii(c.definition.name)] = c.provider;
      classes.push_back(std::move(c.definition));
    }
    return classes;
  }

  // The provider of a dynamic class as the last Classes() read it ("" for a static class).
  std::string DecoupledProviderOf(const std::string& class_name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = decoupled_.find(winplat::ToLowerAscii(class_name));
    return it == decoupled_.end() ? std::string() : it->second;
  }

  std::vector<Properties> Instances(const std::string& class_name) override {
    std::vector<Properties> instances;
    for (StoredInstance& i : ReadRepository(machine_).instances)
      if (i.name_space == namespace_ && EqualsNoCase(i.class_name, class_name))
        instances.push_back(std::move(i.values));
    return instances;
  }

  // Stored classes bring no code to run. Methods of a class with its own provider do not get here,
  // because WmiService::ExecMethod hands them to CallDecoupled first.
  uint32_t ExecMethod(const std::string&, const std::string&, const std::string&, const Properties&,
                      Properties*) override {
    return kProviderNotCapable;
  }

 private:
  Machine& machine_;
  std::string namespace_;
  std::mutex mutex_;
  // Lower-case class name to provider name, guarded by mutex_.
  std::map<std::string, std::string> decoupled_;
};

}  // namespace

}  // namespace wmi

WmiService::WmiService(Machine& machine) : machine_(machine) {}
WmiService::~WmiService() = default;

// Strips one local-machine prefix, then unifies slashes and case: //./root/CIMV2 becomes
// root\cimv2. Stored namespaces are compared with plain ==, so names must pass through here first.
std::string WmiService::Normalize(const std::string& name_space) {
  std::string text = name_space;
  for (const char* prefix : {"\\\\.\\", "\\\\localhost\\", "//./", "//localhost/"}) {
    const std::string p = prefix;
    if (text.size() > p.size() && EqualsNoCase(text.substr(0, p.size()), p)) {
      text = text.substr(p.size());
      break;
    }
  }
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return winplat::ToLowerAscii(text);
}

void WmiService::EnsureProviders() {
  std::vector<std::pair<std::string, wmi::ProviderFactory>> factories;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (built_) return;
    // Set before the factories run, so one that calls back into this service returns above instead
    // of building again.
    built_ = true;
    wmi::ProviderRegistry& registry = wmi::ProviderFactories();
    std::lock_guard<std::mutex> registry_lock(registry.mutex);
    factories = registry.factories;
  }
  // Built outside the lock: a provider may get other components of the machine.
  std::map<std::string, std::vector<std::shared_ptr<wmi::Provider>>> built;
  for (auto& [name_space, factory] : factories) {
    // A factory may return null, and then adds nothing to the namespace.
    if (auto provider = factory(machine_)) built[Normalize(name_space)].push_back(provider);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name_space, list] : built) {
    auto& target = providers_[name_space];
    target.insert(target.end(), list.begin(), list.end());
  }
}

// Four namespaces exist even without a provider; others need one registered. Classes stored in the
// repository do not make a namespace exist.
bool WmiService::NamespaceExists(const std::string& name_space) {
  EnsureProviders();
  const std::string key = Normalize(name_space);
  if (key == "root" || key == "root\\cimv2" || key == "root\\wmi" || key == "root\\default")
    return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return providers_.count(key) != 0;
}

// Each call makes a new object whose decoupled_ map is empty, so Classes() must run on it before
// DecoupledProviderOf can answer.
std::shared_ptr<wmi::Provider> WmiService::RepositoryFor(const std::string& name_space) {
  return std::make_shared<wmi::RepositoryProvider>(machine_, Normalize(name_space));
}

bool WmiService::Find(const std::string& name_space, const std::string& class_name,
                      Served* served) {
  EnsureProviders();
  std::vector<std::shared_ptr<wmi::Provider>> candidates;
  {
    // Copies the shared pointers so that Classes() runs without mutex_ held.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = providers_.find(Normalize(name_space));
    if (it != providers_.end()) candidates = it->second;
  }
  candidates.push_back(RepositoryFor(name_space));  // after the providers' own classes
  for (const auto& provider : candidates) {
    for (wmi::ClassDefinition& definition : provider->Classes()) {
      if (EqualsNoCase(definition.name, class_name)) {
        served->provider = provider;
        served->definition = std::move(definition);
        if (auto* repository = dynamic_cast<wmi::RepositoryProvider*>(provider.get()))
          served->decoupled = repository->DecoupledProviderOf(served->definition.name);
        return true;
      }
    }
  }
  return false;
}

uint32_t WmiService::GetClass(const std::string& name_space, const std::string& class_name,
                              wmi::ClassDefinition* out) {
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  Served served;
  if (!Find(name_space, class_name, &served)) return wmi::kNotFound;
  if (out != nullptr) *out = served.definition;
  return wmi::kOk;
}

// Takes one of two routes. A class with a decoupled provider is asked for the instance by its
// path; otherwise all instances are listed and searched for the key. A class that is not found
// gives kInvalidClass here, where GetClass gives kNotFound.
uint32_t WmiService::GetInstance(const std::string& name_space, const std::string& class_name,
                                 const std::string& key_value, wmi::Properties* out) {
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  Served served;
  if (!Find(name_space, class_name, &served)) return wmi::kInvalidClass;
  if (!served.decoupled.empty()) {
    // The provider finds the instance by its path, the key's letter case kept.
    const wmi::Property* key =
        wmi::FindProperty(served.definition.properties, served.definition.key);
    if (key == nullptr) return wmi::kInvalidObjectPath;
    wmi::Property value{key->name, key->type, key_value};
    // A key that is not a string is sent as a number; text such as abc, or a number too large for
    // 64 bits, makes the path invalid.
    if (key->type != wmi::kCimString) {
      try {
        value.value = static_cast<int64_t>(std::stoll(key_value));
      } catch (const std::exception&) {
        return wmi::kInvalidObjectPath;
      }
    }
    std::vector<wmi::Properties> found;
    uint32_t status = CallDecoupled(machine_, Normalize(name_space), served.decoupled,
                                    {"get", wmi::RelativePath(served.definition, {value})}, &found);
    if (status == wmi::kOk && out != nullptr) *out = found.empty() ? wmi::Properties{} : found[0];
    return status;
  }
  for (wmi::Properties& instance : served.provider->Instances(served.definition.name)) {
    const wmi::Property* key = wmi::FindProperty(instance, served.definition.key);
    if (key == nullptr) continue;
    const std::string* text = std::get_if<std::string>(&key->value);
    const int64_t* number = std::get_if<int64_t>(&key->value);
    // Text keys ignore case. Numbers are compared as decimal text, so 7 matches but 007 does not.
    // DeleteInstance applies the same rule, and the two should stay alike.
    if ((text != nullptr && EqualsNoCase(*text, key_value)) ||
        (number != nullptr && std::to_string(*number) == key_value)) {
      if (out != nullptr) *out = std::move(instance);
      return wmi::kOk;
    }
  }
  return wmi::kNotFound;
}

// Both outputs may be null, and they are left untouched on failure. A decoupled provider is called
// even when instances is null, so its error status still reaches the caller.
uint32_t WmiService::EnumerateInstances(const std::string& name_space,
                                        const std::string& class_name,
                                        wmi::ClassDefinition* definition,
                                        std::vector<wmi::Properties>* instances) {
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  Served served;
  if (!Find(name_space, class_name, &served)) return wmi::kInvalidClass;
  if (!served.decoupled.empty()) {
    std::vector<wmi::Properties> found;
    uint32_t status = CallDecoupled(machine_, Normalize(name_space), served.decoupled,
                                    {"enum", served.definition.name}, &found);
    if (status != wmi::kOk) return status;
    if (instances != nullptr) *instances = std::move(found);
  } else if (instances != nullptr) {
    *instances = served.provider->Instances(served.definition.name);
  }
  // Moved last, because the name in served.definition is still needed above.
  if (definition != nullptr) *definition = std::move(served.definition);
  return wmi::kOk;
}

uint32_t WmiService::ExecMethod(const std::string& name_space, const std::string& object_path,
                                const std::string& method, const wmi::Properties& in,
                                wmi::Properties* out) {
  std::string class_name, key_name, key_value;
  if (!wmi::ParseObjectPath(object_path, &class_name, &key_name, &key_value)) {
    return wmi::kInvalidObjectPath;
  }
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  Served served;
  if (!Find(name_space, class_name, &served)) return wmi::kInvalidClass;
  // Points into served.definition, which must stay in place until the method has run.
  const wmi::Method* found = nullptr;
  for (const wmi::Method& m : served.definition.methods) {
    if (EqualsNoCase(m.name, method)) found = &m;
  }
  if (found == nullptr) return wmi::kInvalidMethod;
  // Methods of these classes run on an instance; its key names it.
  if (key_name.empty() || !EqualsNoCase(key_name, served.definition.key)) {
    return wmi::kInvalidObjectPath;
  }
  // Unknown parameter names are rejected here. Missing ones and wrong values are left to the
  // provider, as NicDriverProvider does with Type, Version and Size.
  for (const wmi::Property& parameter : in) {
    if (wmi::FindProperty(found->in, parameter.name) == nullptr) {
      return wmi::kInvalidMethodParameters;
    }
  }
  if (!served.decoupled.empty()) {
    // The provider answers for the instance; its output object comes back whole.
    std::vector<wmi::Properties> results;
    uint32_t status =
        CallDecoupled(machine_, Normalize(name_space), served.decoupled,
                      {"exec", object_path, found->name, wmi::EncodeInstances({in})}, &results);
    if (out != nullptr) *out = results.empty() ? wmi::Properties{} : std::move(results[0]);
    return status;
  }
  // Confirms that the instance exists before the provider is called; the null output means that
  // its properties are not wanted.
  uint32_t status = GetInstance(name_space, class_name, key_value, nullptr);
  if (status != wmi::kOk) return status;
  // Starts from the declared out-parameters, so those the provider leaves alone still come back
  // with their declared values.
  wmi::Properties results = found->out;
  status =
      served.provider->ExecMethod(served.definition.name, key_value, found->name, in, &results);
  if (out != nullptr) *out = std::move(results);
  return status;
}

// Works on instances kept in the repository; a class served by a registered provider gives
// kProviderNotCapable.
uint32_t WmiService::DeleteInstance(const std::string& name_space, const std::string& object_path) {
  std::string class_name, key_name, key_value;
  if (!wmi::ParseObjectPath(object_path, &class_name, &key_name, &key_value) || key_name.empty())
    return wmi::kInvalidObjectPath;
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  Served served;
  if (!Find(name_space, class_name, &served)) return wmi::kInvalidClass;
  if (!dynamic_cast<wmi::RepositoryProvider*>(served.provider.get()))
    return wmi::kProviderNotCapable;
  if (!EqualsNoCase(key_name, served.definition.key)) return wmi::kInvalidObjectPath;
  const std::string ns = Normalize(name_space);
  uint32_t status = wmi::kNotFound;
  wmi::UpdateRepository(machine_, [&](wmi::RepositoryData& data) {
    for (auto it = data.instances.begin(); it != data.instances.end(); ++it) {
      if (it->name_space != ns || !EqualsNoCase(it->class_name, served.definition.name)) continue;
      const wmi::Property* key = wmi::FindProperty(it->values, served.definition.key);
      if (key == nullptr) continue;
      const std::string* text = std::get_if<std::string>(&key->value);
      const int64_t* number = std::get_if<int64_t>(&key->value);
      if ((text != nullptr && EqualsNoCase(*text, key_value)) ||
          (number != nullptr && std::to_string(*number) == key_value)) {
        // The erase invalidates the iterator, so the search ends at once.
        data.instances.erase(it);
        status = wmi::kOk;
        return;
      }
    }
  });
  return status;
}

uint32_t WmiService::DeleteClass(const std::string& name_space, const std::string& class_name) {
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  // Tested before Find, which would report these classes as the repository's own and let them
  // through to removal.
  if (wmi::FindSystemClass(class_name) != nullptr) return wmi::kInvalidOperation;
  Served served;
  if (!Find(name_space, class_name, &served)) return wmi::kNotFound;
  if (!dynamic_cast<wmi::RepositoryProvider*>(served.provider.get()))
    return wmi::kProviderNotCapable;
  const std::string ns = Normalize(name_space);
  // Set under the lock: another process may have removed the class since Find saw it, and the
  // result is then kNotFound.
  bool removed = false;
  wmi::UpdateRepository(machine_, [&](wmi::RepositoryData& data) {
    removed = wmi::RemoveClass(data, ns, served.definition.name);
  });
  return removed ? wmi::kOk : wmi::kNotFound;
}

// QueryStatus returns 0 on success, and the state is read only after that.
bool WmiService::Reachable() {
  ServiceStatus status;
  return machine_.Get<ServiceManager>().QueryStatus("Winmgmt", &status) == 0 &&
         status.state == kServiceRunning;
}

// Keeps one level for the whole service, so the latest call wins.
void WmiService::NoteClientAuthenticationLevel(uint32_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  client_authentication_level_ = level;
}

uint32_t WmiService::LastClientAuthenticationLevel() {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_authentication_level_;
}

}  // namespace sim
