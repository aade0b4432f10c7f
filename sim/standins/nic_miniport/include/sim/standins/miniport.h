// Stand-in for the NIC maker's miniport driver: one model per NIC function. It answers the
// standard statistics query and the private request (layouts in nic_miniport.h, the miniport's
// public header) the way the thermal service and the hardware-access library expect,
// with counters that advance and temperatures that change with machine time, and switches that
// make it fail.
//
// Description (machine.d/miniports.ini), one section per function, PCI location in hex:
//   [miniport 0000:03:00.0]
//   device name = ...          name reported for OID_ORVIK_DEVICE_NAME (opened as "\\.\<name>")
//   guid = {...}               NetCfgInstanceId (the miniport also answers on "\\.\<guid>")
//   instance id = PCI\VEN_...\...   device instance; gives the LAN interface path (on a machine,
//                              its VEN/DEV/SUBSYS/REV are those of the PCI function)
//   friendly name, driver desc, driver key, driver version, network address, enable pme,
//   transmit buffers, receive buffers      the device's properties and driver key values
//   vendor description, ndis version (6; 5 answers only the individual counters)
//   link speed (Mb/s), media connected (yes/no), duplex (full/half), permanent address,
//   current address, maximum total size, packet filter
//   rx unicast rate, rx multicast rate, rx broadcast rate, tx unicast rate, tx multicast rate,
//   tx broadcast rate (frames per second), frame size (octets per frame), rx error rate,
//   tx error rate, rx discard rate, tx discard rate (per second)
//   sensor0, sensor1, sensor2 = location, temperature, caution, maximum (0 = no sensor)
//   temperature swing (degrees), temperature period (seconds): a triangle around each base value
//   fc mode, link status changes, features, vmq queues, sriov functions,
//   pcie errors = six words
//   private status = NTSTATUS for every private request (e.g. 0xC00000BB: not a sensor card)
//   status <code> = NTSTATUS for one private query code; io error <code> = Win32 error the I/O
//   call itself returns for it; query error <oid> = Win32 error of one standard query
//   private on standard path = yes: the maker's codes are also answered through the standard
//   query (by default only the device name is)
//   gone = yes: the device was removed
//
// Time comes from an injectable `now_us` function (microseconds of machine time); the default is
// the host's steady clock, and the simulated machine passes its own clock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nic_miniport.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace sim {

// Win32 errors of the miniport's device requests (values as winerror.h gives them).
inline constexpr uint32_t kMiniportErrorDeviceRemoved = 1617;  // ERROR_DEVICE_REMOVED

inline constexpr const char* kLanInterfaceClassGuid = "{ad498944-762f-11d0-8dcb-00c04fc3358c}";

struct MiniportDescription {
  // Location and identity.
  uint16_t segment = 0, bus = 0, device = 0, function = 0;
  std::string device_name;
  std::string guid;
  std::string instance_id;
  std::string friendly_name;
  std::string driver_desc;
  std::string driver_key;
  std::string driver_version;
  std::optional<std::string> network_address, enable_pme, transmit_buffers, receive_buffers;
  std::string vendor_description;
  uint32_t ndis_version = 6;

  // Link and addresses.
  uint64_t link_speed_mbps = 1000;
  bool media_connected = true;
  bool full_duplex = true;
  uint8_t permanent_address[6] = {};
  uint8_t current_address[6] = {};
  uint32_t maximum_total_size = 1514;
  uint32_t packet_filter = 0x0B;

  // Traffic, per second: unicast, multicast, broadcast.
  uint64_t rx_rate[3] = {}, tx_rate[3] = {};
  uint64_t frame_size = 512;
  uint64_t rx_error_rate = 0, tx_error_rate = 0, rx_discard_rate = 0, tx_discard_rate = 0;

  // Thermal sensors.
  miniport_wire::ThermalSensor sensors[3] = {};
  uint32_t temperature_swing = 0;
  uint32_t temperature_period_s = 600;

  // The maker's private answers.
  uint8_t fc_mode = 3;
  uint32_t link_status_changes = 0;
  uint32_t features = 0;
  uint16_t vmq_queues = 0;
  uint8_t sriov_functions = 0;
  uint32_t pcie_errors[6] = {};

  // Switches.
  std::optional<uint32_t> private_status;      // every private request
  std::map<uint32_t, uint32_t> code_status;    // per private code
  std::map<uint32_t, uint32_t> code_io_error;  // per private code
  std::map<uint32_t, uint32_t> query_error;    // per standard OID
  bool private_on_standard_path = false;
  bool gone = false;

  uint32_t Address() const { return (static_cast<uint32_t>(device) << 16) | function; }
  // "0000:03:00.0"
  std::string Location() const;
  // The LAN interface path: "\\?\" + instance id with '\' turned into '#', then
  // "#{ad498944-...}\" + guid. Empty without instance id.
  std::string InterfacePath() const;
  // String values of the driver key that the device's registry carries: NetCfgInstanceId,
  // DriverDesc, DriverVersion and those given of NetworkAddress, EnablePME, *TransmitBuffers,
  // *ReceiveBuffers.
  std::vector<std::pair<std::string, std::string>> DriverKeyValues() const;
};

// Parses one "[miniport <location>]" section; false with an error text naming the section and key.
bool ParseMiniportSection(const IniSection& section, MiniportDescription* out, std::string* error);
// Every miniport section of a description; bad sections are reported and left out.
std::vector<MiniportDescription> ParseMiniports(const Ini& description,
                                                std::vector<std::string>* errors);

// Counters at one moment: [0] unicast, [1] multicast, [2] broadcast.
struct MiniportCounters {
  uint64_t rx_frames[3] = {}, rx_octets[3] = {}, tx_frames[3] = {}, tx_octets[3] = {};
  uint64_t rx_errors = 0, tx_errors = 0, rx_discards = 0, tx_discards = 0;

  uint64_t RxOk() const { return rx_frames[0] + rx_frames[1] + rx_frames[2]; }
  uint64_t TxOk() const { return tx_frames[0] + tx_frames[1] + tx_frames[2]; }
  uint64_t RxOctets() const { return rx_octets[0] + rx_octets[1] + rx_octets[2]; }
  uint64_t TxOctets() const { return tx_octets[0] + tx_octets[1] + tx_octets[2]; }
};

class Miniport {
 public:
  using Clock = std::function<uint64_t()>;

  explicit Miniport(MiniportDescription description, Clock now_us = {});
  // The temperature of the function's first sensor as its device model's registers hold it: where
  // it gives one, the first sensor reports it instead of the description's changing value.
  using ModelTemperature = std::function<std::optional<uint8_t>()>;
  void SetModelTemperature(ModelTemperature source);

  const MiniportDescription& Description() const { return d_; }
  std::string DevicePath() const { return "\\\\.\\" + d_.device_name; }
  std::string GuidPath() const { return "\\\\.\\" + d_.guid; }
  std::string InterfacePath() const { return d_.InterfacePath(); }

  // A device request, as a device object forwards it: the I/O control code, the input and output
  // buffers (they may be the same buffer) and the bytes written to the output. Returns a Win32
  // error (0 on success).
  //  - 0x00170002: input the 32-bit OID, output its value. Unknown OIDs answer 87, a short output
  //    122 (ERROR_INSUFFICIENT_BUFFER) with nothing written. 64-bit counters and the link speed
  //    answer 8 bytes when the output holds 8, else the low 4.
  //  - 0x00172800: header + data area in, the same out. The I/O call succeeds and the header
  //    carries the status: 0 with the answer, 0xC00000BB for unknown or switched-off codes,
  //    0xC0000023 with the size needed when the data area is too small.
  //  - A removed device fails every request with 1617 (ERROR_DEVICE_REMOVED).
  uint32_t IoControl(uint32_t code, const void* in, uint32_t in_len, void* out, uint32_t out_len,
                     uint32_t* returned);
  // What opening one of the miniport's names answers: 0, or 2 (ERROR_FILE_NOT_FOUND) when gone.
  uint32_t OpenError() const;

  // Switches (tests and the machine's description).
  void SetPrivateStatus(uint32_t query_code, uint32_t ntstatus, uint32_t io_error = 0);
  void ClearPrivateStatus(uint32_t query_code);
  void SetAllPrivateStatus(std::optional<uint32_t> ntstatus);
  void SetQueryError(uint32_t oid, uint32_t win32_error);
  void ClearQueryError(uint32_t oid);
  void SetGone(bool gone);
  bool Gone() const;
  void SetMediaConnected(bool connected);  // a change counts as a link status change
  void SetSensor(int index, miniport_wire::ThermalSensor sensor);
  // The driver stopped or started by another way than its private request (its WMI methods);
  // counted as the private request counts them.
  void Stop();
  void Start();

  // State as the model has it now.
  MiniportCounters Counters() const;
  miniport_wire::ThermalData Thermal() const;
  bool MediaConnected() const;
  uint32_t LinkStatusChanges() const;
  bool Stopped() const;
  uint32_t StopCount() const;
  uint32_t StartCount() const;

  // The requests received (the most recent few thousand): I/O control code, query code, Win32
  // result and (private requests) the status put into the header.
  struct Request {
    uint32_t ioctl;
    uint32_t query_code;
    uint32_t result;
    uint32_t status;
  };
  std::vector<Request> Requests() const;
  void ClearRequests();

 private:
  uint32_t Query(const void* in, uint32_t in_len, void* out, uint32_t out_len, uint32_t* returned,
                 uint32_t* oid);
  uint32_t Private(const void* in, uint32_t in_len, void* out, uint32_t out_len, uint32_t* returned,
                   uint32_t* query_code, uint32_t* status);
  uint32_t AnswerStandard(uint32_t oid, uint32_t out_len, std::vector<uint8_t>* answer) const;
  uint32_t AnswerPrivate(uint32_t code, std::vector<uint8_t>* answer) const;  // NTSTATUS
  void ApplyPrivateEffect(uint32_t code);
  uint64_t RunningUs() const;
  uint64_t ElapsedUs() const;
  MiniportCounters CountersLocked() const;
  // Reads the model's temperature without holding `mutex_`: the source reaches into the machine's
  // device models, whose locks are never taken while a miniport holds its own.
  std::optional<uint8_t> ReadModelTemperature() const;
  miniport_wire::ThermalData ThermalLocked() const;
  bool MediaConnectedLocked() const { return media_connected_ && !stopped_; }

  MiniportDescription d_;
  Clock now_us_;
  mutable std::mutex source_mutex_;  // guards model_temperature_ only; never held while calling out
  ModelTemperature model_temperature_;
  mutable std::mutex mutex_;
  // The model's temperature as read just before the request (or state read) under way.
  mutable std::optional<uint8_t> model_celsius_;
  uint64_t start_us_ = 0;
  bool media_connected_ = true;
  uint32_t link_changes_ = 0;
  bool stopped_ = false;
  uint64_t stopped_since_us_ = 0;
  uint64_t stopped_total_us_ = 0;
  uint32_t stop_count_ = 0, start_count_ = 0;
  std::vector<Request> requests_;
};

// Gives a miniport description the PCI ids of the function it drives: the instance id's
// VEN/DEV/SUBSYS/REV part comes from the PCI model (keeping the description's instance part, or
// the bus driver's instance part when it gives none). A description for a function the machine
// lacks is left as it is.
void CompleteMiniportIdentity(Machine& machine, MiniportDescription* description);

// The machine's miniports, built from its description's miniport sections. They are the function
// driver that Plug and Play binds to the functions they name (miniport_pnp.cpp); a [pnp <location>]
// section of such a function may also set
//   connection name = text     the NIC's network connection name (default "Ethernet", "Ethernet 2",
//                              ... in location order)
class MiniportSet : public MachineComponent {
 public:
  // On a machine, each description's instance id takes its PCI ids from the machine's PCI model
  // (CompleteMiniportIdentity).
  explicit MiniportSet(Machine& machine);
  // `complete` may fill in what a description leaves to the machine.
  MiniportSet(const Ini& description, Miniport::Clock now_us,
              const std::function<void(MiniportDescription&)>& complete = {});

  const std::vector<std::unique_ptr<Miniport>>& All() const { return miniports_; }
  Miniport* Find(uint16_t segment, uint16_t bus, uint16_t device, uint16_t function) const;
  // A name a client opens: "\\.\<device name>", "\\.\<guid>" or the LAN interface path, in any
  // letter case; null when no miniport has it.
  Miniport* FindByPath(const std::string& path) const;
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  std::vector<std::unique_ptr<Miniport>> miniports_;
  std::vector<std::string> errors_;
};

}  // namespace sim
