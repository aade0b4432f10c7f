// The management controller model: the PCI function through which the server's health drivers
// reach the controller (an I/O port range, then the register window and a second memory range)
// and the controller's command dispatcher. A request is (NetFn, command, data); the answer is a
// completion code and data, as the controller puts them on its channel. Per command, a test can
// force a completion code, withhold the answer or have it arrive late; every exchange is logged.
//
// Description keys of a function that names the model ("model = mgmt-controller"):
//   device_id = 20 81 02 10 02 BF ...   the 15 bytes Get Device ID answers (hexadecimal bytes)
//   sdr = <record>, <record>, ...       the SDR repository: whole records in hexadecimal bytes
//                                       (record id, version, type, length, body), in order
//   readings = <sensor>:<reading>:<state>, ...   Get Sensor Reading values (hexadecimal bytes)
//   lan_address = 192.168.0.120         the controller's own IPv4 address
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/hw/device_models.h"

namespace sim {

inline constexpr char kMgmtControllerModel[] = "mgmt-controller";

// The controller's answer to one request.
struct IpmiAnswer {
  bool replied = true;        // false: the controller stays silent (the caller times out)
  uint32_t delay_ms = 0;      // how long after the request the answer arrives
  uint8_t completion = 0;     // completion code, 0 success
  std::vector<uint8_t> data;  // answer data after the completion code
};

// What a test forces on one command.
struct IpmiCommandSwitch {
  std::optional<uint8_t> completion;  // answer this code with no data instead of the command's own
  bool no_reply = false;
  uint32_t delay_ms = 0;
};

struct IpmiExchange {
  uint8_t netfn = 0;
  uint8_t command = 0;
  std::vector<uint8_t> request;
  IpmiAnswer answer;
};

struct SensorReadingValue {
  uint8_t reading = 0;
  uint8_t state = 0;
};

struct MgmtControllerSettings {
  std::array<uint8_t, 15> device_id{};
  std::vector<std::vector<uint8_t>> sdr;  // whole records
  std::map<uint8_t, SensorReadingValue> readings;
  std::array<uint8_t, 4> lan_address{192, 168, 0, 120};  // the controller's own IPv4 address
};

// The 15 bytes Get Device ID answers when the description gives none.
std::array<uint8_t, 15> DefaultMgmtDeviceId();

class MgmtController {
 public:
  explicit MgmtController(MgmtControllerSettings settings);

  // Answers one request; thread-safe.
  IpmiAnswer Execute(uint8_t netfn, uint8_t command, const std::vector<uint8_t>& data);

  void SetSwitch(uint8_t netfn, uint8_t command, const IpmiCommandSwitch& what);
  void ClearSwitches();
  void SetReading(uint8_t sensor, SensorReadingValue value);

  // The exchanges so far, oldest first (the most recent kMaxExchanges are kept).
  std::vector<IpmiExchange> Exchanges() const;
  void ClearExchanges();
  static constexpr size_t kMaxExchanges = 4096;

  // Chassis controls received so far (Chassis Control's data byte), oldest first.
  std::vector<uint8_t> ChassisControls() const;
  // The repository's records as they stand now.
  std::vector<std::vector<uint8_t>> SdrRecords() const;

 private:
  IpmiAnswer Dispatch(uint8_t netfn, uint8_t command, const std::vector<uint8_t>& data);
  IpmiAnswer GetSdrRepositoryInfo() const;
  IpmiAnswer ReserveSdrRepository();
  IpmiAnswer GetSdr(const std::vector<uint8_t>& data) const;
  IpmiAnswer AddSdr(const std::vector<uint8_t>& data);
  IpmiAnswer DeleteSdr(const std::vector<uint8_t>& data);
  IpmiAnswer ClearSdrRepository(const std::vector<uint8_t>& data);
  IpmiAnswer GetSensorReading(const std::vector<uint8_t>& data) const;
  IpmiAnswer ChassisControl(const std::vector<uint8_t>& data);
  size_t FindRecord(uint16_t id) const;  // index into sdr_, or sdr_.size()

  mutable std::mutex mutex_;
  std::array<uint8_t, 15> device_id_;
  std::vector<std::vector<uint8_t>> sdr_;
  std::map<uint8_t, SensorReadingValue> readings_;
  std::map<uint16_t, IpmiCommandSwitch> switches_;
  std::vector<IpmiExchange> exchanges_;
  std::vector<uint8_t> chassis_controls_;
  std::array<uint8_t, 4> lan_address_;
  uint8_t global_enables_ = 0x0D;          // event log, event message buffer, receive message queue
  std::array<bool, 8> receive_enabled_{};  // Enable Message Channel Receive, per channel
  uint16_t reservation_ = 0;
  uint16_t next_record_id_ = 1;
};

// The controllers of every function that names the model.
class MgmtControllerModels : public ModelDevices {
 public:
  MgmtControllerModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  bool Attach() override { return true; }
  MgmtController* Find(const PciLocation& at);

 private:
  std::map<PciLocation, std::unique_ptr<MgmtController>> controllers_;
};

// The machine's controllers, or null when its description names none.
MgmtControllerModels* FindMgmtControllerModels(Machine& machine);

// Reads the model's description keys; throws pci::DescriptionError naming the key at fault.
MgmtControllerSettings ReadMgmtControllerSettings(const pci::FunctionDescription& function);

}  // namespace sim
