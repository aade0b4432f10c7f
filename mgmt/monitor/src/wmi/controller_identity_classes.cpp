// BMCDeviceInfo and BMCLanParametersInfo: the controller's Get Device ID answer and LAN address
// as the engine read them before its last start; no instance before the first start.
#include <cstring>

#include "engine_table_copy.h"
#include "health_data_classes.h"

namespace {

// The Get Device ID data bytes, by position.
enum DeviceIdByte {
  kDeviceId = 0,
  kDeviceRevision = 1,
  kFirmwareRevision1 = 2,
  kFirmwareRevision2 = 3,
  kIpmiVersion = 4,
  kDeviceSupport = 5,
  kManufacturerId = 6,      // 3 bytes
  kProductId = 9,           // 2 bytes
  kAuxiliaryRevision = 11,  // 4 bytes
};

// Whether the engine has started at least once, with its identity bytes.
bool CopyIdentity(ControllerIdentity* identity) {
  // The started flag and the identity bytes are copied in one lock hold, and the test below reads
  // the copy, so both come from the same moment. The caller's struct is overwritten even when the
  // answer is false.
  CopyUnderTableLock([&](const HealthEngineState& e) { *identity = e.identity; });
  return identity->started != 0;
}

// Keeps the whole answer for the numeric and flag properties. The three byte-array properties also
// need vectors of their own, since PropertyPutter::Bytes is handed one for each.
struct DeviceRecord : HealthRecord {
  BYTE id[15] = {};
  std::vector<BYTE> manufacturer, product, vendor;
};

// Indexed by bit of the device support byte, so the order is part of the data: entry 2 names bit 2
// and is put as property 12.
const WCHAR* const kSupportNames[8] = {
    WSTR("BmcOptionalDeviceSupportSensor"),        WSTR("BmcOptionalDeviceSupportSDRRep"),
    WSTR("BmcOptionalDeviceSupportSel"),           WSTR("BmcOptionalDeviceSupportFru"),
    WSTR("BmcOptionalDeviceSupportEventReceiver"), WSTR("BmcOptionalDeviceSupportEventGenerator"),
    WSTR("BmcOptionalDeviceSupportBridge"),        WSTR("BmcOptionalDeviceSupportChassis"),
};

class CHealthData_BMCDeviceInfo final : public CHealthDataRecords<DeviceRecord> {
 public:
  CHealthData_BMCDeviceInfo() : CHealthDataRecords(WSTR("BMCDeviceInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<DeviceRecord>* records) override {
    records->clear();
    ControllerIdentity identity;
    // Before the first engine start the list stays empty and the call still succeeds, so a query
    // sees no instance instead of an error.
    if (!CopyIdentity(&identity)) return S_OK;
    DeviceRecord r;
    SetRecordKey(&r, WSTR("KvtHealthWMI:BMCDeviceInfo:%d"), 1);
    memcpy(r.id, identity.deviceId, sizeof r.id);
    const BYTE* id = identity.deviceId;
    // The three ranges adjoin and end exactly at the 15 bytes copied: 6 + 3 = 9, 9 + 2 = 11, 11 +
    // 4 = 15. The bytes keep the order of the answer and are not combined into a number.
    r.manufacturer.assign(id + kManufacturerId, id + kManufacturerId + 3);
    r.product.assign(id + kProductId, id + kProductId + 2);
    r.vendor.assign(id + kAuxiliaryRevision, id + kAuxiliaryRevision + 4);
    // Sets bits 0 to 20, one for each property number put below; a new property needs its bit here
    // too.
    r.flags = (1u << 21) - 1;
    records->push_back(r);
    return S_OK;
  }

  HRESULT PutProperties(DeviceRecord* r, IWbemClassObject* instance) override {
    const BYTE* id = r->id;
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(2, WSTR("BmcDeviceId"), id[kDeviceId]);
    // The byte holds two properties: 0x81 gives revision 1 and, from bit 7, SDR support.
    put.Uint8(3, WSTR("BmcDeviceRevision"), id[kDeviceRevision] & 0x0F);
    put.Bool(4, WSTR("BmcSupportsSDR"), id[kDeviceRevision] >> 7 & 1);
    put.Uint8(5, WSTR("BmcFirmwareRevisionMajor"), id[kFirmwareRevision1] & 0x7F);
    // Bit 7 set means the device is busy (updating or initialising).
    put.Bool(6, WSTR("BmcDeviceAvailable"), (id[kFirmwareRevision1] >> 7 & 1) == 0);
    // The byte goes out unconverted: 0x25 is published as 37.
    put.Uint8(7, WSTR("BmcFirmwareRevisionMinor"), id[kFirmwareRevision2]);
    // The major version is in the low half and the minor in the high half, so 0x51 reads as 1.5.
    put.Uint8(8, WSTR("BmcIPMIRevisionMajor"), id[kIpmiVersion] & 0x0F);
    put.Uint8(9, WSTR("BmcIPMIRevisionMinor"), id[kIpmiVersion] >> 4);
    // Bits 0 to 7 become properties 10 to 17.
    for (int bit = 0; bit < 8; ++bit)
      put.Bool(10 + bit, kSupportNames[bit], id[kDeviceSupport] >> bit & 1);
    put.Bytes(18, WSTR("BmcManufacturerId"), r->manufacturer);
    put.Bytes(19, WSTR("BmcProductId"), r->product);
    put.Bytes(20, WSTR("VendorSpecificId"), r->vendor);
    return put.Result();
  }
};

struct LanRecord : HealthRecord {
  BYTE address[4] = {};
};

class CHealthData_BMCLanParametersInfo final : public CHealthDataRecords<LanRecord> {
 public:
  CHealthData_BMCLanParametersInfo() : CHealthDataRecords(WSTR("BMCLanParametersInfo")) {}

 protected:
  HRESULT CollectRecords(std::vector<LanRecord>* records) override {
    records->clear();
    ControllerIdentity identity;
    if (!CopyIdentity(&identity)) return S_OK;
    LanRecord r;
    SetRecordKey(&r, WSTR("KvtHealthWMI:BMCLanParametersInfo:%d"), 1);
    memcpy(r.address, identity.ipv4, sizeof r.address);
    // Bits 0 to 5: the two common properties and the four address bytes.
    r.flags = (1u << 6) - 1;
    records->push_back(r);
    return S_OK;
  }

  HRESULT PutProperties(LanRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    // The split is fixed at one network byte and three host bytes, whatever the subnet mask is.
    put.Uint8(2, WSTR("BmcNetworkId"), r->address[0]);
    put.Uint8(3, WSTR("BmcHostId0"), r->address[1]);
    put.Uint8(4, WSTR("BmcHostId1"), r->address[2]);
    put.Uint8(5, WSTR("BmcHostId2"), r->address[3]);
    return put.Result();
  }
};

}  // namespace

// The class is local to this file, so other code can create it only through this function. No
// pointer is kept here; the caller holds the only one.
CHealthData* NewBmcDeviceInfo() {
  return new CHealthData_BMCDeviceInfo;
}
CHealthData* NewBmcLanParametersInfo() {
  return new CHealthData_BMCLanParametersInfo;
}
