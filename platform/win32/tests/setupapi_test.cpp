// SetupAPI over the machine's Plug and Play image: PCI enumeration as the hardware-access library
// does it, the NDIS LAN interfaces as the thermal service binds them, size protocols and errors.
#include <devguid.h>
#include <gtest/gtest.h>
#include <ndisguid.h>
#include <setupapi.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "winplat/strings.h"

namespace {

// A machine of the test's own, opened: a copy of the default server, or from a description.
class MachineDir : public simtest::MachineFolder {
 public:
  // Opening happens in the constructor, so the machine can be used as soon as the object exists.
  // DefaultServer keeps one for its whole suite, the test without a driver has one on the stack.
  explicit MachineDir(const std::string& tag) { OpenDefault("setupapi-" + tag); }
  MachineDir(const std::string& tag, const simtest::MachineDescription& description) {
    Open("setupapi-" + tag, description);
  }
};

// The setup functions compare cbSize with the size they expect and refuse the record otherwise, as
// BadSetsAndRecords shows with 28, so every record starts from here.
SP_DEVINFO_DATA DevInfo() {
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  return d;
}

// The zeroed Reserved field is filled by the enumeration and ties the record to its set;
// InterfaceDetailChecksAsWindows shows that a made-up value is refused.
SP_DEVICE_INTERFACE_DATA InterfaceData() {
  SP_DEVICE_INTERFACE_DATA d{};
  d.cbSize = sizeof d;
  return d;
}

// A failure is recorded without ending the test, and the zeroed buffer then gives an empty id.
std::string InstanceIdA(HDEVINFO set, SP_DEVINFO_DATA* info) {
  char buffer[256] = {};
  EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, info, buffer, sizeof buffer, nullptr))
      << GetLastError();
  return buffer;
}

// True only when the call succeeds and the value has the type REG_DWORD. If the call itself fails,
// its last error is left for the caller, which RemovedMiniportIsNotPresent relies on.
bool DwordProperty(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property, DWORD* value) {
  DWORD type = 0;
  return SetupDiGetDeviceRegistryPropertyW(set, info, property, &type,
                                           reinterpret_cast<BYTE*>(value), 4, nullptr) &&
         type == REG_DWORD;
}

// Asks twice: the first call has no buffer and must fail with the size in bytes, the second
// fetches the text. Failures come back as texts that begin with "<", so callers can tell them by
// the first character.
std::u16string StringPropertyW(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property) {
  DWORD need = 0, type = 0;
  if (SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, nullptr, 0, &need))
    return u"<no size protocol>";
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return u"<error>";
  std::vector<BYTE> buffer(need);
  if (!SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, buffer.data(), need, &need))
    return u"<error>";
  // Copies up to the first zero, so a multi-string would give only its first entry.
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
}

// --- The default server ---------------------------------------------------------------------

class DefaultServer : public ::testing::Test {
 protected:
  // One machine serves all tests of the suite. A test that changes it must put back what others
  // count on, as RemovedMiniportIsNotPresent does.
  static void SetUpTestSuite() { dir_ = new MachineDir("default"); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  sim::Machine& machine() { return sim::Machine::Current(); }
  // Static because SetUpTestSuite runs before any fixture object exists.
  static MachineDir* dir_;
};
MachineDir* DefaultServer::dir_ = nullptr;

// The library's scan: every present PCI device, its instance id and its location information.
TEST_F(DefaultServer, PciEnumerationAsTheLibraryScans) {
  // There is no class to select by, so DIGCF_ALLCLASSES is needed; the enumerator name then limits
  // the set to the PCI bus.
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u);
  auto& pci = machine().Get<sim::PciBus>();
  std::vector<sim::PciLocation> seen;
  SP_DEVINFO_DATA info = DevInfo();
  DWORD index = 0;
  // The list ends with a failing call. Its error is read straight after the loop, which tells the
  // end of the list from a real failure.
  for (; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    std::string id = InstanceIdA(set, &info);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(id.rfind("PCI\\VEN_", 0), 0u) << id;
    char location[256] = {};
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_LOCATION_INFORMATION, nullptr,
                                                  reinterpret_cast<BYTE*>(location),
                                                  sizeof location, nullptr));
    unsigned bus = 99, device = 99, function = 99;
    // All three numbers must be read, which pins down the wording of the location text as well as
    // its values.
    ASSERT_EQ(std::sscanf(location, "PCI bus %u, device %u, function %u", &bus, &device, &function),
              3)
        << location;
    sim::PciLocation at{0, static_cast<uint8_t>(bus), static_cast<uint8_t>(device),
                        static_cast<uint8_t>(function)};
    // The function is looked up in the simulated bus, so the id text is compared with the
    // hardware's own values and not with constants.
    auto f = pci.Find(at);
    ASSERT_TRUE(f) << location;
    char ids[48];
    // The text has a fixed width: 8 for the vendor, 8 for the device, 15 for the subsystem, 6 for
    // the revision and three separators make 40. The subsystem id comes before its vendor.
    std::snprintf(ids, sizeof ids, "VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", f->vendor_id,
                  f->device_id, f->subsystem_id, f->subsystem_vendor_id, f->revision);
    // Skips the four characters of "PCI\" and takes those 40.
    EXPECT_EQ(id.substr(4, 40), ids) << "the library parses the ids at these offsets";
    DWORD value = 0;
    ASSERT_TRUE(DwordProperty(set, &info, SPDRP_BUSNUMBER, &value));
    EXPECT_EQ(value, bus);
    ASSERT_TRUE(DwordProperty(set, &info, SPDRP_ADDRESS, &value));
    // The device number is in the high word and the function in the low one: device 4, function 2
    // gives 0x40002.
    EXPECT_EQ(value, device << 16 | function);
    seen.push_back(at);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // Compares the order too, so a function listed twice, left out or out of place fails here.
  EXPECT_EQ(seen, pci.PresentFunctions()) << "every present function once, in bus order";
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// The thermal service's binding: LAN interfaces with their paths, bus numbers and addresses.
TEST_F(DefaultServer, NdisLanInterfacesAsTheServiceBindsThem) {
  // With DIGCF_DEVICEINTERFACE the GUID names an interface class; without it, it would be taken as
  // a setup class.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  auto& miniports = machine().Get<sim::MiniportSet>();
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  DWORD index = 0;
  // The null device asks for the interfaces of all devices in the set.
  for (; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, index, &iface); ++index) {
    EXPECT_EQ(iface.Flags, static_cast<DWORD>(SPINT_ACTIVE));
    EXPECT_TRUE(iface.InterfaceClassGuid == GUID_NDIS_LAN_CLASS);
    DWORD need = 0;
    // Without a buffer the call has to fail and report the size in bytes.
    ASSERT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &need, nullptr));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Four bytes more than asked for; the reported size itself is checked below.
    std::vector<BYTE> buffer(need + 4);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // This is the size of the fixed structure, not of the buffer, and it must be set before the
    // call.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA info = DevInfo();
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, need + 4, nullptr, &info))
        << GetLastError();
    std::string path = winplat::ToUtf8(detail->DevicePath);
    // The path starts right after the 4-byte cbSize and takes two bytes per character: 10
    // characters need 4 + 22 = 26. Using the UTF-8 length relies on the path being ASCII.
    EXPECT_EQ(need, 4 + 2 * (path.size() + 1));
    EXPECT_TRUE(info.ClassGuid == GUID_DEVCLASS_NET);

    DWORD bus = 0, address = 0;
    ASSERT_TRUE(DwordProperty(set, &info, SPDRP_BUSNUMBER, &bus));
    ASSERT_TRUE(DwordProperty(set, &info, SPDRP_ADDRESS, &address));
    // Splits the address back into device and function, so the miniport is found by its place on
    // the bus and its path can then be compared independently.
    sim::Miniport* m =
        miniports.Find(0, static_cast<uint16_t>(bus), static_cast<uint16_t>(address >> 16),
                       static_cast<uint16_t>(address & 0xFFFF));
    ASSERT_NE(m, nullptr) << "bus " << bus << " address " << address;
    EXPECT_EQ(path, m->InterfacePath());
    // The lookup the other way, from the path, has to reach the same miniport.
    EXPECT_EQ(miniports.FindByPath(path), m);
    EXPECT_EQ(winplat::ToUtf8(StringPropertyW(set, &info, SPDRP_FRIENDLYNAME)),
              m->Description().friendly_name);
    EXPECT_EQ(InstanceIdA(set, &info), m->Description().instance_id);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // The index at which the enumeration stopped is also the number of interfaces.
  EXPECT_EQ(index, 7u);

  // The same set enumerates the devices themselves, whose driver keys hold the registry values
  // the service reads.
  SP_DEVINFO_DATA info = DevInfo();
  DWORD devices = 0;
  for (; SetupDiEnumDeviceInfo(set, devices, &info); ++devices) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    // Failure is INVALID_HANDLE_VALUE, not null, so a test for null would miss it.
    ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) << GetLastError();
    DWORD address = 0;
    ASSERT_TRUE(DwordProperty(set, &info, SPDRP_ADDRESS, &address));
    DWORD bus = 0;
    ASSERT_TRUE(DwordProperty(set, &info, SPDRP_BUSNUMBER, &bus));
    const auto& d = miniports
                        .Find(0, static_cast<uint16_t>(bus), static_cast<uint16_t>(address >> 16),
                              static_cast<uint16_t>(address & 0xFFFF))
                        ->Description();
    // The miniport's description says what its driver key should hold; each pair must be there as
    // a string with the same text.
    for (const auto& [name, value] : d.DriverKeyValues()) {
      WCHAR text[128] = {};
      // The size is in bytes and the query overwrites it, so it starts anew for each value.
      DWORD size = sizeof text, type = 0;
      ASSERT_EQ(RegQueryValueExW(key, winplat::ToUtf16(name).c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(text), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(winplat::ToUtf8(text), value) << name;
    }
    RegCloseKey(key);
  }
  EXPECT_EQ(devices, 7u);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(DefaultServer, ClassAndInstanceFilters) {
  struct Case {
    const GUID* guid;
    const char* enumerator;
    DWORD flags;
    DWORD devices;
  };
  // The counts fit together: 7 network, 6 system and 1 display device make 14, and the controller
  // is the fifteenth.
  const Case cases[] = {
      {&GUID_DEVCLASS_NET, nullptr, DIGCF_PRESENT, 7},
      {&GUID_DEVCLASS_SYSTEM, nullptr, DIGCF_PRESENT, 6},  // with the channel interface driver's root device
      {&GUID_DEVCLASS_NET, "PCI", DIGCF_PRESENT, 7},
      {&GUID_DEVCLASS_DISPLAY, nullptr, DIGCF_PRESENT, 1},  // the integrated video chip
      {nullptr, nullptr, DIGCF_ALLCLASSES, 15},  // the controller, the video chip and the channel driver too
      // and the channel driver, and the core driver (its interfaces stay from its first start)
      {&GUID_NDIS_LAN_CLASS, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES, 9},
  };
  for (const auto& c : cases) {
    HDEVINFO set = SetupDiGetClassDevsA(c.guid, c.enumerator, nullptr, c.flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA info = DevInfo();
    DWORD n = 0;
    while (SetupDiEnumDeviceInfo(set, n, &info)) ++n;
    // n is the first index refused and therefore the count.
    EXPECT_EQ(n, c.devices) << "flags " << c.flags;
    SetupDiDestroyDeviceInfoList(set);
  }

  // With interfaces, the enumerator may name one device instance.
  const std::string instance =
      machine().Get<sim::MiniportSet>().Find(0, 4, 0, 2)->Description().instance_id;
  // The whole instance id stands where an enumerator name would, so the set holds one interface:
  // index 0 works and index 1 does not.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_NDIS_LAN_CLASS, instance.c_str(), nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, 0, &iface));
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, 1, &iface));
  // A class the set was not built for looks like an empty list and is not reported as a bad
  // argument.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_NET, 0, &iface))
      << "another class";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DefaultServer, SizeProtocols) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, u"PCI", nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA info = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  const std::string id = InstanceIdA(set, &info);
  // Instance ids are measured in characters with the terminator, whereas the property sizes
  // further down are in bytes.
  const DWORD chars = static_cast<DWORD>(id.size() + 1);

  // Instance id, in characters with the terminator.
  DWORD need = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &info, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(need, chars);
  std::vector<WCHAR> wide(chars);
  // One character short is refused and still reports the full length; the exact length succeeds
  // just after.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &info, wide.data(), chars - 1, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &info, wide.data(), chars, nullptr));
  EXPECT_EQ(winplat::ToUtf8(wide.data()), id);
  // A null buffer with a size other than 0 is a wrong argument, not a short buffer, and has its
  // own error.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 10, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

  // Properties, in bytes: wide strings take two per character, ANSI one; multi-strings end with
  // an empty string.
  DWORD type = 0, need_w = 0, need_a = 0;
  EXPECT_FALSE(
      SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DEVICEDESC, &type, nullptr, 0, &need_w));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_FALSE(
      SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, &type, nullptr, 0, &need_a));
  // The factor covers the terminator as well: a text of 10 characters needs 11 bytes in ANSI and
  // 22 in wide form.
  EXPECT_EQ(need_w, 2 * need_a);
  std::vector<BYTE> small(need_a - 1);
  // One byte short fails and gives the same size as the call without a buffer.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, &type, small.data(),
                                                 static_cast<DWORD>(small.size()), &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(need, need_a);
  std::vector<BYTE> ids(512);
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_HARDWAREID, &type, ids.data(),
                                                512, &need));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // The first hardware id is the instance id without its last part. The std::string stops at the
  // zero that ends the first entry.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ids.data())), id.substr(0, id.rfind('\\')));
  // The size includes both closing zeros, that of the last string and that of the list.
  EXPECT_EQ(ids[need - 1], 0);
  EXPECT_EQ(ids[need - 2], 0);
  // The library's buffer of 256 bytes holds the compatible ids in ANSI.
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_COMPATIBLEIDS, &type, ids.data(),
                                                256, &need));

  // Every string property a NIC has, and what the registry holds.
  for (DWORD property : {SPDRP_DEVICEDESC, SPDRP_SERVICE, SPDRP_CLASS, SPDRP_CLASSGUID,
                         SPDRP_DRIVER, SPDRP_MFG, SPDRP_FRIENDLYNAME, SPDRP_LOCATION_INFORMATION,
                         SPDRP_ENUMERATOR_NAME, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME}) {
    std::u16string text = StringPropertyW(set, &info, property);
    EXPECT_FALSE(text.empty()) << property;
    // The texts StringPropertyW gives on failure begin with this character, and no property here
    // should.
    EXPECT_NE(text[0], u'<') << property;
  }
  // The GUID is stored as text, in lower case and with braces.
  EXPECT_EQ(StringPropertyW(set, &info, SPDRP_CLASSGUID),
            u"{4d36e972-e325-11ce-bfc1-08002be10318}");
  EXPECT_EQ(StringPropertyW(set, &info, SPDRP_ENUMERATOR_NAME), u"PCI");
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DefaultServer, InterfaceDetailChecksAsWindows) {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, 0, &iface));
  DWORD need = 0;
  SP_DEVINFO_DATA info = DevInfo();
  // The call fails for want of a buffer, but it has a device record to fill, which is checked
  // next.
  ASSERT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &need, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_NE(info.DevInst, 0u) << "the device is given also when the buffer is short";
  // Exactly the size asked for, so the calls below show that no spare room is needed.
  std::vector<BYTE> buffer(need);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  // The 32-bit sizes of the fixed part (5 for ANSI, 6 for wide) are wrong on 64-bit Windows.
  for (DWORD cb : {0u, 5u, 6u, static_cast<DWORD>(need)}) {
    // The buffer is large enough in each round, so only cbSize can be at fault. The last value is
    // the size of the whole buffer, which is refused as well.
    detail->cbSize = cb;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need, nullptr, nullptr))
        << cb;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER)) << cb;
  }
  // 4 bytes of cbSize and one character, padded to a multiple of 4, make 8.
  detail->cbSize = 8;
  // With a correct cbSize a buffer one byte short gives the other error, so the two checks can be
  // told apart.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need - 1, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need, nullptr, nullptr));
  // The ANSI form takes one byte per character after the 4 bytes of cbSize, plus the terminator.
  EXPECT_EQ(need, 4 + std::strlen(detail->DevicePath) + 1);
  EXPECT_EQ(std::string(detail->DevicePath).rfind("\\\\?\\PCI#", 0), 0u) << detail->DevicePath;

  // An interface record that does not come from this set.
  SP_DEVICE_INTERFACE_DATA forged = InterfaceData();
  // The record has the right size, so the made-up Reserved value is what gets refused.
  forged.Reserved = 99;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &forged, detail, need, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DefaultServer, BadSetsAndRecords) {
  // Not a set that any call returned. The records passed with it have the right cbSize, so the
  // handle is the one thing wrong in the calls below.
  HDEVINFO bogus = reinterpret_cast<HDEVINFO>(0x1234);
  SP_DEVINFO_DATA info = DevInfo();
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  char text[64];
  DWORD need = 0;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(bogus, 0, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(bogus, &info, text, sizeof text, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(
      SetupDiGetDeviceRegistryPropertyA(bogus, &info, SPDRP_DRIVER, nullptr, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(bogus, nullptr, &GUID_NDIS_LAN_CLASS, 0, &iface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(bogus, &iface, nullptr, 0, &need, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // This function reports failure by its return value INVALID_HANDLE_VALUE, unlike the calls
  // above, which return FALSE.
  EXPECT_EQ(SetupDiOpenDevRegKey(bogus, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(bogus));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // No class and no DIGCF_ALLCLASSES; an enumerator the machine does not have.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The flags are valid here and only the bus name is unknown, which gives ERROR_INVALID_DATA and
  // not ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, "NOSUCHBUS", nullptr, DIGCF_ALLCLASSES),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA wrong = DevInfo();
  // On 64-bit the record takes 32 bytes, because its last member has the size of a pointer: 4 + 16
  // + 4 + 8.
  wrong.cbSize = 28;  // the 32-bit size
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  // A copy of a record the set itself filled in, so that only the size is wrong.
  wrong = info;
  wrong.cbSize = 28;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &wrong, text, sizeof text, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  SP_DEVINFO_DATA stranger = DevInfo();
  // The size is right, but no device of the set has this number.
  stranger.DevInst = 0xFFFF;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &stranger, text, sizeof text, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The indexes run from 0 to 13. The default server's fifteenth device, the channel driver's root
  // device, is not on the PCI bus.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 14, &info));  // 14 functions: the controller and the video chip too
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  // The host bridge has no friendly name; property numbers end at SPDRP_MAXIMUM_PROPERTY.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  // 21 characters cover "PCI\", the vendor, the separator and the device: 4 + 8 + 1 + 8.
  EXPECT_EQ(InstanceIdA(set, &info).substr(0, 21), "PCI\\VEN_8086&DEV_0E00");
  // A valid property the device does not have gives ERROR_INVALID_DATA; a number outside the range
  // gives ERROR_INVALID_REG_PROPERTY below.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr, nullptr,
                                                 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_MAXIMUM_PROPERTY, nullptr,
                                                 nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));
  // 8 is neither DIREG_DEV nor DIREG_DRV.
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, 8, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set)) << "a set is destroyed once";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DefaultServer, DeviceParametersKey) {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA info = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  // DIREG_DEV opens the key of the device instance, DIREG_DRV that of its driver. Write access is
  // needed for the value set next.
  HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ | KEY_WRITE);
  ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) << GetLastError();
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(key, u"Probe", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string id = InstanceIdA(set, &info);
  // Reads the value from the simulated registry by its full path, which proves where the key lies;
  // reading through the same handle would not.
  EXPECT_EQ(machine().Get<sim::RegistryStore>().GetDword(
                std::string(sim::kPnpEnumKey) + "\\" + id + "\\Device Parameters", "Probe"),
            1u);
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &info, DICS_FLAG_CONFIGSPECIFIC, 0, DIREG_DEV, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_KEY_DOES_NOT_EXIST))
      << "no profile-specific key";
  SetupDiDestroyDeviceInfoList(set);
}

// A removed miniport takes its device out of the present sets; its keys stay (a phantom).
TEST_F(DefaultServer, RemovedMiniportIsNotPresent) {
  sim::Miniport* gone = machine().Get<sim::MiniportSet>().Find(0, 4, 0, 1);
  ASSERT_NE(gone, nullptr);
  // The miniport is only marked as gone, so its description can still be compared below.
  gone->SetGone(true);
  // Counts the interfaces of a new set, since a set made before the removal would not show it. The
  // flags of each interface are collected only when the caller passes a vector.
  auto count = [](DWORD flags, std::vector<DWORD>* iface_flags) {
    HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr, flags | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
    DWORD n = 0;
    while (SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, n, &iface)) {
      if (iface_flags) iface_flags->push_back(iface.Flags);
      ++n;
    }
    SetupDiDestroyDeviceInfoList(set);
    return n;
  };
  // One fewer than the 7 of the whole machine; without DIGCF_PRESENT the count below is 7 again.
  EXPECT_EQ(count(DIGCF_PRESENT, nullptr), 6u);
  std::vector<DWORD> flags;
  EXPECT_EQ(count(0, &flags), 7u);
  // The removed function stays at index 3, in the interface list here and in the device list
  // below.
  EXPECT_EQ(flags[3], 0u) << "the removed function's interface is not active";

  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_NET, nullptr, nullptr, 0);
  SP_DEVINFO_DATA info = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 3, &info));
  EXPECT_EQ(InstanceIdA(set, &info), gone->Description().instance_id);
  DWORD bus = 0;
  // The bus number is asked of a device that is there, so it fails, whereas the friendly name
  // further down is still found.
  EXPECT_FALSE(DwordProperty(set, &info, SPDRP_BUSNUMBER, &bus));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
  EXPECT_EQ(winplat::ToUtf8(StringPropertyW(set, &info, SPDRP_FRIENDLYNAME)),
            gone->Description().friendly_name)
      << "the registry still describes it";
  SetupDiDestroyDeviceInfoList(set);
  // The machine is shared by the suite, and other tests count on 7 present interfaces.
  gone->SetGone(false);
}

TEST_F(DefaultServer, FaultPoints) {
  struct Case {
    // The name under which the fault is set; it has to be the function that call reaches.
    const char* api;
    std::function<bool()> call;
  };
  // The set and both records are obtained before any fault is set, so each case fails only in its
  // own call.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA info = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  SP_DEVICE_INTERFACE_DATA iface = InterfaceData();
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, 0, &iface));
  // One buffer serves as text, as property bytes and as interface detail, because the cases run
  // one after another and none needs an earlier result.
  char text[300];
  DWORD need;
  const Case cases[] = {
      {"SetupDiGetClassDevsW",
       [] {
         return SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                     DIGCF_DEVICEINTERFACE) != INVALID_HANDLE_VALUE;
       }},
      {"SetupDiGetClassDevsA",
       [] {
         return SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_ALLCLASSES) !=
                INVALID_HANDLE_VALUE;
       }},
      {"SetupDiEnumDeviceInfo", [&] { return SetupDiEnumDeviceInfo(set, 0, &info) != FALSE; }},
      {"SetupDiGetDeviceInstanceIdA",
       [&] { return SetupDiGetDeviceInstanceIdA(set, &info, text, 300, &need) != FALSE; }},
      {"SetupDiGetDeviceRegistryPropertyW",
       [&] {
         return SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DRIVER, nullptr, (BYTE*)text,
                                                  300, &need) != FALSE;
       }},
      {"SetupDiEnumDeviceInterfaces",
       [&] {
         return SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, 0, &iface) != FALSE;
       }},
      {"SetupDiGetDeviceInterfaceDetailA",
       [&] {
         auto* d = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(text);
         // The size the detail call insists on; without it the second call would fail with
         // ERROR_INVALID_USER_BUFFER.
         d->cbSize = 8;
         return SetupDiGetDeviceInterfaceDetailA(set, &iface, d, 300, &need, nullptr) != FALSE;
       }},
      {"SetupDiOpenDevRegKey",
       [&] {
         HKEY k = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
         // Turns the handle into success or failure, and closes it when the key was opened.
         if (k == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return false;
         RegCloseKey(k);
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api);
    // Sets one failure for the named function: the first call must return this error and the
    // second must succeed. No other test here expects this error, so it can hardly come from an
    // ordinary check.
    sim::FailCall(c.api, ERROR_NOT_ENOUGH_MEMORY, 1);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(c.call()) << "only the next call fails";
  }
  // Leaves no fault behind for the tests that follow on the shared machine.
  sim::ClearFaults();
  SetupDiDestroyDeviceInfoList(set);
}

// --- A machine with a device that has no driver ---------------------------------------------

TEST(SetupApiSmallMachine, DeviceWithoutDriver) {
  simtest::MachineDescription d;
  // Together with the function added next this gives a machine of two devices, so the bridge is
  // index 0 and the one without a driver index 1.
  simtest::pci::HostBridge(d);
  d.Pci("00:14.0").Vendor(0x8086).Device(0x1E31).Class(0x0C0330).Bar(0, "mem64 64K");
  // The machine is built from the description here, so the description must be complete by now.
  MachineDir dir("nodriver", d);
  // The enumerator is found in lower case too.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"pci", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA info = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &info));
  EXPECT_TRUE(info.ClassGuid == GUID{}) << "no class without a driver";
  DWORD need = 0;
  // Without a driver the property that names the driver key is absent.
  EXPECT_FALSE(
      SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DRIVER, nullptr, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // The same lack shows up with another error here: the property call reports invalid data, the
  // key call a key that does not exist.
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_KEY_DOES_NOT_EXIST));
  DWORD state = 0;
  ASSERT_TRUE(DwordProperty(set, &info, SPDRP_INSTALL_STATE, &state));
  EXPECT_EQ(state, 3u);
  // Two devices, so index 2 is past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 2, &info));
  SetupDiDestroyDeviceInfoList(set);

  HDEVINFO lan = SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // Finding nothing is no failure when the arguments are valid: the call still gives a handle to
  // destroy, and the first enumeration reports the end of the list.
  ASSERT_NE(lan, INVALID_HANDLE_VALUE) << "an empty set is a set";
  EXPECT_FALSE(SetupDiEnumDeviceInfo(lan, 0, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(lan);
}

}  // namespace
