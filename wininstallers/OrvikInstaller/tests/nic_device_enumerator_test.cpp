// The filtered device walk: the LAN interface class and every present device, filters by
// hardware-ID prefix, instance IDs, node status values and the enable/disable requests.
#include <cfgmgr32.h>
#include <ndisguid.h>

#include "device_enumerator.h"
#include "nic_fixture.h"
#include "utf8_text.h"

namespace {

using namespace nictest;

class NicDeviceEnumeratorTest : public NicTest {
 protected:
  void SetUp() override { Open({k10G, k1G, kOther}); }
  bool Disabled(const std::string& instance) {
    return sim::IsDeviceDisabled(sim::Machine::Current(), instance);
  }
};

TEST_F(NicDeviceEnumeratorTest, LanInterfaceWalkFilteredByPrefixes) {
  DeviceEnumerator lan(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
  lan.SetFilter({CStr(u"pci\\ven_8086&dev_10fb")});  // letter case ignored
  ASSERT_EQ(lan.Begin(), 1);
  EXPECT_EQ(Utf8(lan.GetHardwareId()), HardwareId(k10G) + "&REV_01");
  WCHAR instance[DEVICE_INSTANCE_ID_CHARS];
  ASSERT_EQ(lan.GetInstanceId(instance), 1);
  EXPECT_EQ(Utf8(instance), Instances("VEN_8086&DEV_10FB").at(0));
  EXPECT_EQ(lan.Next(), 0);
  EXPECT_EQ(lan.GetHardwareId(), nullptr);
  EXPECT_EQ(lan.GetInstanceId(instance), 0);
  EXPECT_EQ(instance[0], 0);
  lan.End();

  // Without filter: the two adapters that a miniport drives, not the other maker's card.
  DeviceEnumerator all_lan(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
  std::vector<std::string> ids;
  for (int more = all_lan.Begin(); more; more = all_lan.Next())
    ids.push_back(Utf8(all_lan.GetHardwareId()));
  EXPECT_EQ(ids,
            (std::vector<std::string>{HardwareId(k10G) + "&REV_01", HardwareId(k1G) + "&REV_01"}));

  // An empty filter lets nothing through.
  DeviceEnumerator none(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
  none.SetFilter({});
  EXPECT_EQ(none.Begin(), 0);

  // Every present device: the bridges too, and the card without a driver.
  DeviceEnumerator present(nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  int count = 0;
  bool other = false;
  for (int more = present.Begin(); more; more = present.Next()) {
    ++count;
    other = other || Utf8(present.GetHardwareId()).rfind(HardwareId(kOther), 0) == 0;
  }
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(other);
}

TEST_F(NicDeviceEnumeratorTest, StatusFollowsTheNode) {
  DeviceEnumerator present(nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  present.SetFilter({CStr(winplat::ToUtf16(HardwareId(kOther)).c_str())});
  ASSERT_EQ(present.Begin(), 1);
  EXPECT_EQ(present.GetStatus(), NIC_STATUS_PROBLEM);  // no driver: problem 28

  DeviceEnumerator lan(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
  lan.SetFilter({CStr(WideId(k10G).c_str())});
  ASSERT_EQ(lan.Begin(), 1);
  const std::string instance = Instances("VEN_8086&DEV_10FB").at(0);
  EXPECT_EQ(lan.GetStatus(), NIC_STATUS_STARTED);
  EXPECT_EQ(lan.SetState(DICS_DISABLE), 1);
  EXPECT_TRUE(Disabled(instance));
  EXPECT_EQ(lan.GetStatus(), NIC_STATUS_DISABLED);
  EXPECT_EQ(lan.SetState(DICS_ENABLE), 1);
  EXPECT_FALSE(Disabled(instance));
  EXPECT_EQ(lan.GetStatus(), NIC_STATUS_STARTED);
  // The disable is for the current profile only.
  lan.SetState(DICS_DISABLE);
  EXPECT_FALSE(reg()
                   .GetDword("HKLM\\System\\CurrentControlSet\\Enum\\" + instance, "ConfigFlags")
                   .value_or(0) &
               1);
  lan.SetState(DICS_ENABLE);

  // A node status that cannot be read, a class installer that refuses.
  sim::FailCall("CM_Get_DevNode_Status", CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(lan.GetStatus(), NIC_STATUS_NOT_AVAILABLE);
  sim::ClearFaults();
  sim::FailCall("SetupDiCallClassInstaller", ERROR_ACCESS_DENIED);
  EXPECT_EQ(lan.SetState(DICS_DISABLE), 0);
  sim::ClearFaults();
  EXPECT_FALSE(Disabled(instance));

  // At the end nothing is changed or read.
  EXPECT_EQ(lan.Next(), 0);
  EXPECT_EQ(lan.GetStatus(), NIC_STATUS_NOT_AVAILABLE);
  EXPECT_EQ(lan.SetState(DICS_DISABLE), 0);
}

TEST_F(NicDeviceEnumeratorTest, ASetThatDoesNotOpen) {
  sim::FailCall("SetupDiGetClassDevsW", ERROR_INVALID_DATA);
  DeviceEnumerator lan(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
  EXPECT_EQ(lan.Begin(), 0);
  EXPECT_EQ(lan.GetHardwareId(), nullptr);
  EXPECT_EQ(lan.GetStatus(), NIC_STATUS_NOT_AVAILABLE);
  WCHAR instance[DEVICE_INSTANCE_ID_CHARS] = {u'x'};
  EXPECT_EQ(lan.GetInstanceId(instance), 0);
  EXPECT_EQ(instance[0], 0);
  EXPECT_EQ(lan.SetState(DICS_ENABLE), 0);
  lan.End();
  lan.End();
}

TEST_F(NicDeviceEnumeratorTest, UnreadableInstanceId) {
  DeviceEnumerator lan(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
  ASSERT_EQ(lan.Begin(), 1);
  sim::FailCall("SetupDiGetDeviceInstanceIdW", ERROR_INVALID_PARAMETER);
  WCHAR instance[DEVICE_INSTANCE_ID_CHARS] = {u'x'};
  EXPECT_EQ(lan.GetInstanceId(instance), 0);
  EXPECT_EQ(instance[0], 0);
}

}  // namespace
