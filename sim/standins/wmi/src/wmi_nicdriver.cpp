// The NIC miniport driver's WMI interface in "root\wmi": the classes OrvkLan_AdapterStop and
// OrvkLan_AdapterStart, one instance per adapter the miniport stand-ins drive (named by the
// adapter's friendly name, or its driver description when it has none), with the methods
// WmiAdapterStop and WmiAdapterStart. A method takes the in-parameters Type, Version and Size
// (CIM unsigned 32-bit; the driver accepts 1, 1 and 4) and stops or starts that miniport.
#include <memory>

#include "sim/machine/ini.h"
#include "sim/standins/miniport.h"
#include "sim/standins/wmi.h"

namespace sim {
namespace {

constexpr char kStopClass[] = "OrvkLan_AdapterStop";
constexpr char kStartClass[] = "OrvkLan_AdapterStart";
constexpr char kStopMethod[] = "WmiAdapterStop";
constexpr char kStartMethod[] = "WmiAdapterStart";

std::string InstanceName(const MiniportDescription& d) {
  return d.friendly_name.empty() ? d.driver_desc : d.friendly_name;
}

class NicDriverProvider : public wmi::Provider {
 public:
  explicit NicDriverProvider(Machine& machine) : machine_(machine) {}

  std::vector<wmi::ClassDefinition> Classes() override {
    return {Definition(kStopClass, kStopMethod), Definition(kStartClass, kStartMethod)};
  }

  std::vector<wmi::Properties> Instances(const std::string&) override {
    std::vector<wmi::Properties> instances;
    for (const auto& miniport : machine_.Get<MiniportSet>().All()) {
      if (miniport->Gone()) continue;
      const std::string name = InstanceName(miniport->Description());
      if (name.empty()) continue;
      instances.push_back(
          {{"InstanceName", wmi::kCimString, name}, {"Active", wmi::kCimBoolean, true}});
    }
    return instances;
  }

  uint32_t ExecMethod(const std::string& class_name, const std::string& key_value,
                      const std::string& method, const wmi::Properties& in,
                      wmi::Properties*) override {
    const bool stop = EqualsNoCase(class_name, kStopClass);
    if (!EqualsNoCase(method, stop ? kStopMethod : kStartMethod)) return wmi::kInvalidMethod;
    for (const auto& [name, expected] :
         {std::pair<const char*, int64_t>{"Type", 1}, {"Version", 1}, {"Size", 4}}) {
      const wmi::Property* parameter = wmi::FindProperty(in, name);
      const int64_t* value = parameter ? std::get_if<int64_t>(&parameter->value) : nullptr;
      if (value == nullptr || *value != expected) return wmi::kInvalidMethodParameters;
    }
    for (const auto& miniport : machine_.Get<MiniportSet>().All()) {
      if (miniport->Gone() || !EqualsNoCase(InstanceName(miniport->Description()), key_value)) {
        continue;
      }
      if (stop) {
        miniport->Stop();
      } else {
        miniport->Start();
      }
      return wmi::kOk;
    }
    return wmi::kNotFound;
  }

 private:
  static wmi::ClassDefinition Definition(const char* name, const char* method) {
    wmi::ClassDefinition definition;
    definition.name = name;
    definition.key = "InstanceName";
    definition.properties = {{"InstanceName", wmi::kCimString, {}},
                             {"Active", wmi::kCimBoolean, {}}};
    definition.methods = {{method,
                           {{"Type", wmi::kCimUint32, {}},
                            {"Version", wmi::kCimUint32, {}},
                            {"Size", wmi::kCimUint32, {}}},
                           {}}};
    return definition;
  }

  Machine& machine_;
};

const bool kNicDriverProviderRegistered = wmi::RegisterProvider(
    "root\\wmi", [](Machine& machine) { return std::make_shared<NicDriverProvider>(machine); });

}  // namespace
}  // namespace sim
