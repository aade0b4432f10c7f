// The management controller model: the PCI function through which the server's health drivers
// reach the controller (an I/O port range, then the register window and a second memory range)
// and the controller's command dispatcher. A request is (NetFn, command, data); the answer is a
// completion code and data, as the controller puts them on its channel. Per command, a test can
// force a completion code, withhold the answer, have it arrive late or have the channel frame it
// badly (stale sequence numbers first, fewer bytes than its length field with or without the
// 0xFFFF marker, a length field below 11, another NetFn, LUN or command in its header); every
// exchange is logged.
//
// Description keys of a function that names the model ("model = mgmt-controller"):
//   device_id = 20 81 02 10 02 BF ...   the 15 bytes Get Device ID answers (hexadecimal bytes)
//   sdr = <record>, <record>, ...       the SDR repository: whole records in hexadecimal bytes
//                                       (record id, version, type, length, body), in order
//   readings = <sensor>:<reading>:<state>, ...   Get Sensor Reading values (hexadecimal; the
//                                       state bits are 15 bits wide)
//   lan_address = 192.168.0.120         the controller's own IPv4 address
//   reading_steps = <ms>@<sensor>:<reading>:<state>, ...   a reading that changes at that
//                                       machine time (milliseconds since the machine's start)
//   extensions = <record id>: <64 bytes>, ...   the OEM SDR extension of a record (hexadecimal)
//   satellites = <channel>:<address>[:<sensor>:<reading>:<state>], ...   controllers on the IPMB
//                                       behind the controller (8-bit slave addresses) and the
//                                       readings they answer; a bare channel:address names one
//                                       without readings
//   supply_registers = <bus id>:<address>:<register>:<value>, ...   16-bit registers Master
//                                       Write-Read reaches (bus id as the request carries it)
//   rom_variables = <name>: <bytes>, ...   the system ROM's named variables
//   log = <entry>, ...                  management log entries, each starting with its own
//                                       16-bit length (the controller numbers them from 1)
//   spd = <board>:<module>: <bytes>, ...   a memory module's SPD image (256 bytes, zero-filled)
//   load_reply = 0x40                   the 32-bit answer to the load notification
//   log_read_length = entry_and_number  what the u16 at bytes 2-3 of a management-log read
//                                       (OEM command 2, sub-operation 8) counts: the entry and
//                                       its 4-byte record number before it (the monitor's
//                                       reading, the default), or the entry alone ("entry", the
//                                       core driver's)
//
// The function's first memory BAR is the register window: the recovery timer's count at offset
// 88 (16 bits in 128 ms units, written and read as two byte accesses to 88, low byte first; the
// high byte's write reloads and starts the timer), its control at 91 (writing 0 stops it) and the
// NMI control at 92. The timer counts on the machine clock; an expiry is recorded.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <deque>
#include <functional>
#include <string>

#include "sim/hw/device_models.h"
#include "sim/machine/clock.h"

namespace sim {

inline constexpr char kMgmtControllerModel[] = "mgmt-controller";

// How the channel frames a reply packet ({u16 length, u16 sequence, u16 marker, u16, NetFn << 2 |
// LUN, command, ...}): faults a test asks for, which the channel stand-in carrying the answer
// applies.
struct IpmiReplyFraming {
  unsigned stale_replies = 0;           // replies with other sequence numbers delivered first
  uint16_t missing_bytes = 0;           // the reply arrives this much shorter than its length
  bool short_marker = false;            // ... and says so with 0xFFFF at offset 4
  std::optional<uint16_t> length_field; // the length field says this (below 11: no room even
                                        // for the completion code)
  std::optional<uint8_t> netfn_lun;     // byte 8 says this, not the response NetFn << 2 | LUN
  std::optional<uint8_t> command;       // byte 9 says this, not the request's command
  bool operator==(const IpmiReplyFraming&) const = default;
};

// The controller's answer to one request.
struct IpmiAnswer {
  bool replied = true;        // false: the controller stays silent (the caller times out)
  uint32_t delay_ms = 0;      // how long after the request the answer arrives
  uint8_t completion = 0;     // completion code, 0 success
  std::vector<uint8_t> data;  // answer data after the completion code
  IpmiReplyFraming framing;
};

// What a test forces on one command.
struct IpmiCommandSwitch {
  std::optional<uint8_t> completion;  // answer this code with no data instead of the command's own
  bool no_reply = false;
  uint32_t delay_ms = 0;
  IpmiReplyFraming framing;
};

struct IpmiExchange {
  uint8_t netfn = 0;
  uint8_t command = 0;
  std::vector<uint8_t> request;
  IpmiAnswer answer;
};

// Get Sensor Reading answers {reading, 0xC0, state bits 0-7, 0x80 | state bits 8-14}.
struct SensorReadingValue {
  uint8_t reading = 0;
  uint16_t state = 0;
};

// A reading that takes a new value at a machine time.
struct ReadingStep {
  uint64_t at_ms = 0;  // machine time, milliseconds since the machine's start
  uint8_t sensor = 0;
  SensorReadingValue value;
};

// A controller on the IPMB behind the management controller, reached with Send Message.
struct IpmbSatellite {
  uint8_t channel = 0;
  uint8_t address = 0;  // 8-bit slave address
  std::map<uint8_t, SensorReadingValue> readings;
};

// An alert the controller queues on channel 7 (little-endian fields after the channel byte: type
// 1 at 0, class at 1, code at 3, log record at 5-8, three class-specific words at 7, 9 and 11
// (a non-zero first word replaces the log record's bytes 7-8), severity at 13, data from 14).
struct ControllerAlert {
  uint8_t type = 1;  // 1 alert; any other value is a message the host must refuse
  uint16_t alert_class = 0;
  uint16_t code = 0;
  uint32_t log_record = 0;
  std::array<uint16_t, 3> words{};  // message bytes 7-8, 9-10 and 11-12
  uint8_t severity = 0;
  std::vector<uint8_t> data;  // from message byte 14 on
};

// Supply registers are keyed by (bus id, slave address, register).
constexpr uint32_t SupplyRegisterKey(uint8_t bus_id, uint8_t address, uint8_t reg) {
  return static_cast<uint32_t>(bus_id) << 16 | static_cast<uint32_t>(address) << 8 | reg;
}
// SPD images are keyed by (board, module).
constexpr uint16_t SpdKey(uint8_t board, uint8_t module) {
  return static_cast<uint16_t>(board << 8 | module);
}

// What the u16 at bytes 2-3 of a management-log read (sub-operation 8) counts: the entry and the
// 4 bytes of record number before it (the monitor's reading), or the entry alone (the core
// driver's).
enum class MgmtLogReadLength { kEntryAndNumber, kEntry };

struct MgmtControllerSettings {
  std::array<uint8_t, 15> device_id{};
  std::vector<std::vector<uint8_t>> sdr;  // whole records
  std::map<uint8_t, SensorReadingValue> readings;
  std::vector<ReadingStep> reading_steps;
  std::array<uint8_t, 4> lan_address{192, 168, 0, 120};  // the controller's own IPv4 address
  std::map<uint16_t, std::array<uint8_t, 64>> extensions;  // by SDR record id
  std::vector<IpmbSatellite> satellites;
  std::map<uint32_t, uint16_t> supply_registers;  // SupplyRegisterKey -> value
  std::map<std::string, std::vector<uint8_t>> rom_variables;
  std::vector<std::vector<uint8_t>> log;            // entries, each with its own u16 length first
  std::map<uint16_t, std::vector<uint8_t>> spd;     // SpdKey -> 256 bytes
  uint32_t load_reply = 0x40;                       // bit 6: memory protection present
  MgmtLogReadLength log_read_length = MgmtLogReadLength::kEntryAndNumber;
};

// The recovery timer as the controller holds it.
struct RecoveryTimerState {
  bool running = false;
  uint16_t count = 0;  // 128 ms units left now
  uint8_t control = 0;
  uint8_t nmi_control = 0;
  std::vector<uint64_t> expiries_us;  // machine time of every expiry, oldest first
};

class IpmiPeerLink;

// The 15 bytes Get Device ID answers when the description gives none.
std::array<uint8_t, 15> DefaultMgmtDeviceId();

class MgmtController {
 public:
  // `now_us` is machine time in microseconds (the host's steady clock when empty).
  explicit MgmtController(MgmtControllerSettings settings, MicrosecondClock now_us = {});

  // Answers one request; thread-safe.
  IpmiAnswer Execute(uint8_t netfn, uint8_t command, const std::vector<uint8_t>& data);

  void SetSwitch(uint8_t netfn, uint8_t command, const IpmiCommandSwitch& what);
  void ClearSwitches();
  void SetReading(uint8_t sensor, SensorReadingValue value);

  // Satellites: what one answers (completion code forced, silent, late) and its readings.
  void SetSatelliteSwitch(uint8_t channel, uint8_t address, const IpmiCommandSwitch& what);
  void SetSatelliteReading(uint8_t channel, uint8_t address, uint8_t sensor,
                           SensorReadingValue value);
  // Queues an alert on channel 7.
  void RaiseAlert(const ControllerAlert& alert);
  // Messages waiting for Get Message (available now or later), and those lost to a full queue.
  size_t QueuedMessages() const;
  size_t DroppedMessages() const;
  static constexpr size_t kMaxQueuedMessages = 64;

  // The next `times` ROM-variable or log commands of a sub-operation (4-10) answer this status
  // byte: 0, or 1 (entry added with a flag), after doing their work; any other (0x8A busy, 0x88
  // failure...) alone, changing nothing. `times` 0 drops the switch.
  void ForceRomStatus(uint8_t sub_operation, uint8_t status, unsigned times);
  // What a management-log read's length counts (the description's log_read_length, at first).
  using LogReadLength = MgmtLogReadLength;
  void SetLogReadLength(LogReadLength form);
  std::map<std::string, std::vector<uint8_t>> RomVariables() const;
  std::vector<std::vector<uint8_t>> LogEntries() const;
  uint8_t UidState() const;
  unsigned LoadNotifications() const;

  // The register window (byte registers; other offsets are plain storage).
  uint8_t ReadRegister(uint64_t offset);
  void WriteRegister(uint64_t offset, uint8_t value);
  RecoveryTimerState RecoveryTimer();

  // The exchanges so far, oldest first (the most recent kMaxExchanges are kept).
  std::vector<IpmiExchange> Exchanges() const;
  void ClearExchanges();
  static constexpr size_t kMaxExchanges = 4096;

  // Where the controller's NMI goes (Chassis Control 4, a diagnostic interrupt): whoever runs the
  // machine's kernel installs it; called after the request, outside the controller's lock. Without
  // one the NMI is only counted.
  void SetNmiSink(std::function<void()> sink);
  unsigned NmisRaised() const;

  // Peer mode: the standard commands go to an independent controller through `peer` (null: back
  // to this model alone). The model keeps its own commands (NetFn 0x36), chassis control (its
  // NMI reaches the machine's kernel), the message commands of its receive queue and channel-7
  // alerts, Send Message to its satellites and Master Write-Read. Switches and the exchange log
  // apply to both. The peer numbers the repository's records itself: an SDR extension request
  // names the peer's record id, which the model maps to its own record of the same content
  // (the map is made at the first such request and again after the peer's repository changed).
  void SetPeer(std::shared_ptr<IpmiPeerLink> peer);
  static bool PeerServes(uint8_t netfn, uint8_t command);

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
  IpmiAnswer GetSensorReading(const std::vector<uint8_t>& data);
  IpmiAnswer ChassisControl(const std::vector<uint8_t>& data);
  size_t FindRecord(uint16_t id) const;  // index into sdr_, or sdr_.size()
  SensorReadingValue* CurrentReading(uint8_t sensor);
  // Messages (mgmt_controller_messages.cpp).
  IpmiAnswer GetMessageFlags();
  IpmiAnswer GetMessage();
  IpmiAnswer ClearMessageFlags(const std::vector<uint8_t>& data);
  IpmiAnswer SendMessage(const std::vector<uint8_t>& data);
  IpmiAnswer MasterWriteRead(const std::vector<uint8_t>& data) const;
  void QueueMessage(std::vector<uint8_t> message, uint64_t available_us);
  // OEM commands (mgmt_controller_oem.cpp, mgmt_controller_rom_store.cpp).
  IpmiAnswer Oem(uint8_t command, const std::vector<uint8_t>& data);
  IpmiAnswer RomStore(const std::vector<uint8_t>& data);
  IpmiAnswer RomVariableCommand(uint8_t sub, const std::vector<uint8_t>& data);
  IpmiAnswer LogCommand(uint8_t sub, const std::vector<uint8_t>& data);
  IpmiAnswer SdrExtension(const std::vector<uint8_t>& data);
  // Peer mode (mgmt_controller_peer.cpp): the model's record id for a record id a caller has
  // from the peer's repository (the same id without a peer; none when no record matches).
  void MapPeerRecords(const std::vector<std::vector<uint8_t>>& peer_records);
  std::optional<uint16_t> ModelRecordId(uint16_t id) const;
  // Recovery timer (mgmt_controller_window.cpp).
  void AdvanceRecoveryTimer(uint64_t now);

  struct QueuedMessage {
    uint64_t available_us;
    std::vector<uint8_t> bytes;
  };
  struct SatelliteState {
    std::map<uint8_t, SensorReadingValue> readings;
    IpmiCommandSwitch what;
  };

  mutable std::mutex mutex_;
  MicrosecondClock now_us_;
  std::array<uint8_t, 15> device_id_;
  std::vector<std::vector<uint8_t>> sdr_;
  std::map<uint8_t, SensorReadingValue> readings_;
  std::map<uint16_t, IpmiCommandSwitch> switches_;
  std::deque<IpmiExchange> exchanges_;  // oldest first; dropped from the front when full
  std::vector<uint8_t> chassis_controls_;
  std::function<void()> nmi_sink_;
  unsigned nmis_raised_ = 0;
  bool nmi_pending_ = false;  // raised by the request under way
  std::array<uint8_t, 4> lan_address_;
  uint8_t global_enables_ = 0x0D;          // event log, event message buffer, receive message queue
  std::array<bool, 8> receive_enabled_{};  // Enable Message Channel Receive, per channel
  uint16_t reservation_ = 0;
  uint16_t next_record_id_ = 1;
  std::vector<ReadingStep> reading_steps_;
  std::map<uint16_t, std::array<uint8_t, 64>> extensions_;
  std::map<uint16_t, SatelliteState> satellites_;  // channel << 8 | address
  std::map<uint32_t, uint16_t> supply_registers_;
  std::deque<QueuedMessage> messages_;
  size_t dropped_messages_ = 0;
  std::map<std::string, std::vector<uint8_t>> rom_variables_;
  std::vector<std::vector<uint8_t>> log_;
  uint32_t next_log_record_ = 1;
  std::map<uint8_t, std::pair<uint8_t, unsigned>> forced_rom_status_;  // sub-op -> status, times
  LogReadLength log_read_length_;
  std::map<uint16_t, std::vector<uint8_t>> spd_;
  std::shared_ptr<IpmiPeerLink> peer_;
  std::optional<std::map<uint16_t, uint16_t>> peer_record_ids_;  // peer's id -> the model's
  uint32_t load_reply_;
  unsigned load_notifications_ = 0;
  uint8_t uid_state_ = 0;
  uint8_t uid_second_ = 0;
  // Recovery timer: count loaded at `timer_start_us_` while running.
  bool timer_running_ = false;
  uint16_t timer_count_ = 0;
  uint64_t timer_start_us_ = 0;
  uint8_t timer_low_written_ = 0;
  bool timer_high_next_write_ = false;
  bool timer_high_next_read_ = false;
  uint8_t timer_latched_high_ = 0;
  std::vector<uint64_t> timer_expiries_us_;
  std::map<uint64_t, uint8_t> window_bytes_;  // offsets 91, 92 and plain storage
};

// The controllers of every function that names the model.
class MgmtControllerModels : public ModelDevices {
 public:
  MgmtControllerModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~MgmtControllerModels() override;
  // Maps each controller's register window at its first memory BAR.
  bool Attach() override;
  MgmtController* Find(const PciLocation& at);
  // The first controller in location order (the one the machine's channel driver serves), or null.
  MgmtController* First();

 private:
  class Window;
  Machine& machine_;
  std::mutex mutex_;
  bool attached_ = false;
  std::map<PciLocation, std::unique_ptr<MgmtController>> controllers_;
  std::map<PciLocation, std::unique_ptr<Window>> windows_;
};

// The machine's controllers, or null when its description names none.
MgmtControllerModels* FindMgmtControllerModels(Machine& machine);

// Reads the model's description keys; throws pci::DescriptionError naming the key at fault.
MgmtControllerSettings ReadMgmtControllerSettings(const pci::FunctionDescription& function);

}  // namespace sim
