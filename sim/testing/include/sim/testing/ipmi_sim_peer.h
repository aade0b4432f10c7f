// An independent controller for tests: ipmi_sim started on free loopback ports with command files
// made from the same description our controller model reads (identity, SDR records, readings of
// the sensors the controller owns itself; its event log starts empty, the management log stays
// with our model), in a state folder of its own, with a password made for this run and a console
// port for changing readings while it runs.
// The peer serves RMCP (ipmitool -I lan -H 127.0.0.1 -p LanPort(), FreeIPMI -h
// 127.0.0.1:LanPort()) and its system interface with the VM codec (SerialPort(), see
// sim/hw/models/ipmi_peer_link.h). It is ended by its process id when the object goes.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/testing/machine_description.h"

namespace simtest {

struct IpmiSimPeerContent {
  std::vector<uint8_t> device_id;          // 15 bytes, as Get Device ID answers
  std::vector<std::vector<uint8_t>> sdr;   // whole records; only controller-owned sensors read
  std::vector<PciFunction::SensorValue> readings;
};

// The server fixture's (mgmt_server_fixture.h) records of sensors the controller owns itself,
// its readings, and an identity of the peer's own (device 0x20, manufacturer 0x004B5A).
IpmiSimPeerContent ServerPeerContent();
// The value of "Name : value" in ipmitool's text ("" when the name is not there).
std::string IpmitoolField(const std::string& text, const std::string& name);

class IpmiSimPeer {
 public:
  // Whether ipmi_sim can be run here.
  static bool Available();
  // Starts the peer; throws std::runtime_error with the reason when it does not come up.
  explicit IpmiSimPeer(const IpmiSimPeerContent& content);
  ~IpmiSimPeer();
  IpmiSimPeer(const IpmiSimPeer&) = delete;
  IpmiSimPeer& operator=(const IpmiSimPeer&) = delete;

  uint16_t LanPort() const { return lan_port_; }
  uint16_t SerialPort() const { return serial_port_; }
  uint16_t ConsolePort() const { return console_port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Folder() const { return folder_; }
  pid_t Pid() const { return pid_; }

  // Runs one emulation command on the console ("sensor_set_value 0x20 0 1 30 0"); false when the
  // console cannot be reached.
  bool Console(const std::string& command);
  // Runs a program (ipmitool, ipmi-sensors ...) and hands back what it wrote; the peer's
  // password reaches it through the environment or a file, never the command line of this
  // process's log.
  std::string Run(const std::vector<std::string>& argv, int* status = nullptr) const;
  // ipmitool over RMCP to the peer with the given arguments ("mc", "info").
  std::string Ipmitool(const std::vector<std::string>& arguments, int* status = nullptr) const;

 private:
  std::string folder_;
  std::string user_ = "admin";
  std::string password_;
  uint16_t lan_port_ = 0, serial_port_ = 0, console_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace simtest
