// The machine's WMI service, as far as the system uses it so far: namespaces whose classes and
// instances come from providers, class and instance lookup by object path, and method calls.
// The platform's COM objects (IWbemLocator, IWbemServices, IWbemClassObject) are its clients.
//
// Providers register process-wide (usually from a static initializer) for a namespace; each
// machine's service builds them on first use. A decoupled provider instead registers by name from
// the process that holds it (RegisterDecoupled) and serves, from that process, the dynamic classes
// of the repository whose provider qualifier names it, to every process of the machine; without a
// registration their requests answer kProviderLoadFailure. Events that a provider raises reach
// the subscribers of their class, or of a class it derives from, in any process. Names of namespaces, classes, properties and
// methods match without regard to letter case, as WMI's do; so do string key values.
//
// Object paths: "Class" names a class, "Class.Key=\"value\"" (or 'value', or a number) one of its
// instances; inside quotes a backslash escapes the next character.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {
namespace wmi {

// CIM types of properties and parameters (the values of the CIM_* constants).
enum CimType : uint32_t {
  kCimSint32 = 3,
  kCimString = 8,
  kCimBoolean = 11,
  kCimUint8 = 17,
  kCimUint16 = 18,
  kCimUint32 = 19,
  kCimSint64 = 20,
  kCimUint64 = 21,
  kCimUint8Array = 0x2000 | 17,  // CIM_FLAG_ARRAY | CIM_UINT8
  kCimReal32 = 4,
  kCimReal64 = 5,
  kCimObject = 13,
  kCimDatetime = 101,
  kCimReference = 102,  // an object path, held as its text
  kCimChar16 = 103,
  kCimArray = 0x2000,  // CIM_FLAG_ARRAY
};

using Bytes = std::vector<uint8_t>;
// No value (null), a number, a text, a truth value or an array of bytes.
using Value = std::variant<std::monostate, int64_t, std::string, bool, Bytes>;

struct Property {
  std::string name;
  uint32_t type = kCimString;
  Value value;
};
using Properties = std::vector<Property>;

struct Method {
  std::string name;
  Properties in;   // the in-parameters, with their types
  Properties out;  // the out-parameters
};

struct ClassDefinition {
  std::string name;
  std::string key;  // the key property's name
  Properties properties;
  std::vector<Method> methods;
};

// WBEM status values.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kFailed = 0x80041001;
inline constexpr uint32_t kNotFound = 0x80041002;
inline constexpr uint32_t kTypeMismatch = 0x80041005;
inline constexpr uint32_t kInvalidParameter = 0x80041008;
inline constexpr uint32_t kNotSupported = 0x8004100C;
inline constexpr uint32_t kInvalidNamespace = 0x8004100E;
inline constexpr uint32_t kInvalidClass = 0x80041010;
inline constexpr uint32_t kInvalidMethod = 0x8004102E;
inline constexpr uint32_t kInvalidMethodParameters = 0x8004102F;
inline constexpr uint32_t kInvalidObjectPath = 0x8004103A;
inline constexpr uint32_t kInvalidOperation = 0x80041016;
inline constexpr uint32_t kProviderNotCapable = 0x80041024;
inline constexpr uint32_t kNotAvailable = 0x80041009;
inline constexpr uint32_t kProviderLoadFailure = 0x80041013;
inline constexpr uint32_t kAlreadyExists = 0x80041019;
inline constexpr uint32_t kServerUnavailable = 0x800706BA;  // HRESULT of RPC_S_SERVER_UNAVAILABLE

class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::vector<ClassDefinition> Classes() = 0;
  // The instances of one of its classes as they are now, each with its key property.
  virtual std::vector<Properties> Instances(const std::string& class_name) = 0;
  // Runs a method on the instance with that key value; `in` holds the parameters the caller
  // set. Answers a WBEM status.
  virtual uint32_t ExecMethod(const std::string& class_name, const std::string& key_value,
                              const std::string& method, const Properties& in, Properties* out) = 0;
};

// A decoupled provider: registered under a name by the process that holds it, and reached by the
// WMI service of any process of the machine for the dynamic classes whose provider qualifier
// names it. Its requests arrive on the service's own threads, several at once; each answers a
// WBEM status.
class DecoupledProvider {
 public:
  virtual ~DecoupledProvider() = default;
  virtual uint32_t Enumerate(const std::string& class_name, std::vector<Properties>* out) = 0;
  // `object_path` names an instance ("Class.Key=\"value\"").
  virtual uint32_t Get(const std::string& object_path, Properties* out) = 0;
  // `out` holds the output object the method indicated (empty without one).
  virtual uint32_t Exec(const std::string& object_path, const std::string& method,
                        const Properties& in, Properties* out) = 0;
};

// An event delivered to a subscriber: its class and values.
using EventHandler = std::function<void(const std::string& class_name, const Properties& values)>;

using ProviderFactory = std::function<std::shared_ptr<Provider>(Machine&)>;
// Registers a provider of a namespace for every machine of this process. Returns true, for
// static initializers.
bool RegisterProvider(const std::string& name_space, ProviderFactory factory);

// "Class" or "Class.Key=value": false for anything else.
bool ParseObjectPath(const std::string& path, std::string* class_name, std::string* key_name,
                     std::string* key_value);
// A property by name, or null.
const Property* FindProperty(const Properties& properties, const std::string& name);
// An instance's relative path ("Class.Key=\"value\"", a number unquoted; backslashes and quotes
// of a text escaped), as its __RELPATH reads; "" when the class has no key or the key no value.
std::string RelativePath(const ClassDefinition& definition, const Properties& values);

}  // namespace wmi

class WmiService : public MachineComponent {
 public:
  explicit WmiService(Machine& machine);
  ~WmiService() override;

  // "root", "root\cimv2", "root\wmi", "root\default" and every namespace a provider serves ("\\.\"
  // and
  // "\\localhost\" prefixes allowed).
  bool NamespaceExists(const std::string& name_space);
  uint32_t GetClass(const std::string& name_space, const std::string& class_name,
                    wmi::ClassDefinition* out);
  uint32_t GetInstance(const std::string& name_space, const std::string& class_name,
                       const std::string& key_value, wmi::Properties* out);
  // Every instance of a class as the provider lists them (a query "SELECT * FROM class").
  uint32_t EnumerateInstances(const std::string& name_space, const std::string& class_name,
                              wmi::ClassDefinition* definition,
                              std::vector<wmi::Properties>* instances);
  uint32_t ExecMethod(const std::string& name_space, const std::string& object_path,
                      const std::string& method, const wmi::Properties& in, wmi::Properties* out);

  // Classes and instances that a MOF compile stored in the machine's repository
  // (state/wmi-repository.txt) are served beside the providers' (a provider's class of the same
  // name comes first), in every namespace with the system's provider registration classes
  // (__Win32Provider keyed by Name; __InstanceProviderRegistration,
  // __MethodProviderRegistration and __EventProviderRegistration keyed by the reference
  // "provider"). Only what the repository holds can be deleted: an instance by its path, a class
  // with its subclasses and all their instances. kNotFound when there is no such instance or
  // class, kProviderNotCapable for one a provider serves, kInvalidOperation for a system class.
  uint32_t DeleteInstance(const std::string& name_space, const std::string& object_path);
  uint32_t DeleteClass(const std::string& name_space, const std::string& class_name);

  // Whether a client can reach the service: the "Winmgmt" service runs (the description's
  // [wmi] service). A client that cannot gets RPC_S_SERVER_UNAVAILABLE.
  bool Reachable();

  // The authentication level (RPC_C_AUTHN_LEVEL_*) of the last client that connected or compiled,
  // as its process's call security set it (0: the default).
  void NoteClientAuthenticationLevel(uint32_t level);

  // Decoupled providers. Register answers kServerUnavailable while the service does not run and
  // kAlreadyExists when another registration holds the name; the registration lasts until
  // UnregisterDecoupled or the process's end.
  uint32_t RegisterDecoupled(const std::string& name_space, const std::string& provider_name,
                             std::shared_ptr<wmi::DecoupledProvider> provider);
  void UnregisterDecoupled(const std::string& name_space, const std::string& provider_name);

  // Event subscriptions ("SELECT * FROM class"): `handler` runs on a thread of the service for
  // each event of the class or of a class derived from it, raised by any process of the
  // machine, until Unsubscribe. Answers kInvalidClass for a class the namespace lacks.
  uint32_t Subscribe(const std::string& name_space, const std::string& class_name,
                     wmi::EventHandler handler, uint64_t* id);
  void Unsubscribe(uint64_t id);
  // Delivers an event to every current subscriber of its class; answers how many got it.
  size_t RaiseEvent(const std::string& name_space, const std::string& class_name,
                    const wmi::Properties& values);
  uint32_t LastClientAuthenticationLevel();

 private:
  struct Served {
    std::shared_ptr<wmi::Provider> provider;
    wmi::ClassDefinition definition;
    std::string decoupled;  // a dynamic class's provider, by its registration name
  };
  std::string Normalize(const std::string& name_space);
  void EnsureProviders();
  bool Find(const std::string& name_space, const std::string& class_name, Served* served);

  std::shared_ptr<wmi::Provider> RepositoryFor(const std::string& name_space);

  Machine& machine_;
  std::mutex mutex_;
  bool built_ = false;
  uint32_t client_authentication_level_ = 0;
  std::map<std::string, std::vector<std::shared_ptr<wmi::Provider>>> providers_;  // by namespace
  struct Decoupled;
  std::map<std::string, std::unique_ptr<Decoupled>> decoupled_;  // by "namespace|name"
  struct Subscriptions;
  std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace sim
