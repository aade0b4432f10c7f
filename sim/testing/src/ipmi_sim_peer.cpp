/*
 * Runs ipmi_sim as a child process on the loopback address, loaded with a test controller's
 * identity, sensor records and readings, so that client tools can be run against it. The
 * constructor picks ports, writes the configuration and command files to a temporary folder,
 * starts the process and returns once its console answers. After that, Console() changes the
 * running peer over TCP, while Ipmitool() builds a command line that Run() executes and captures.
 * The destructor stops the process and then deletes the folder.
 */
#include "sim/testing/ipmi_sim_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "sim/testing/mgmt_server_fixture.h"

extern char** environ;

namespace simtest {

namespace {

// A port nobody uses on the loopback address now (the peer binds it a moment later).
uint16_t PeerFreePort(int type) {
  // Binding to port 0 makes the kernel choose a free port, and getsockname reads back which. The
  // type matters because UDP and TCP ports are separate: a port free for one may be taken for the
  // other.
  const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    if (s >= 0) ::close(s);
    throw std::runtime_error("ipmi_sim peer: no free loopback port");
  }
  ::close(s);
  return ntohs(at.sin_port);
}

// Each byte brings its own leading space, so the result can be appended straight to a command:
// {0x01, 0xAB} gives " 0x01 0xAB". The end index is exclusive and limited to the size.
std::string PeerHex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t to = SIZE_MAX) {
  std::string text;
  char one[8];
  for (size_t i = from; i < bytes.size() && i < to; ++i) {
    std::snprintf(one, sizeof one, " 0x%02X", bytes[i]);
    text += one;
  }
  return text;
}

// Reads what the console writes until its prompt ("> ") or a time-out: a console closed before
// the peer wrote its prompt would end the peer (its write to the closed connection).
std::string PeerUntilPrompt(int s, int timeout_ms) {
  std::string seen;
  // One deadline covers the whole wait, so output that trickles in cannot extend it; each poll
  // gets only the time left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches all text so far, not just the last chunk, because the two prompt characters may
  // arrive in separate reads.
  while (seen.find("> ") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{s, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    // Closed or failed: the text so far is returned without a prompt, and a caller that cares must
    // look for it.
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

// Writes *out only on success; the caller then owns the descriptor and must close it.
bool PeerConnectTcp(uint16_t port, int* out) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    if (s >= 0) ::close(s);
    return false;
  }
  *out = s;
  return true;
}

// The emulation commands that give the peer our controller's identity, records and readings.
std::string PeerCommands(const IpmiSimPeerContent& c) {
  // Padded to 15 bytes so that the fixed indexes below exist even for a short device id.
  std::vector<uint8_t> id = c.device_id;
  id.resize(15, 0);
  char line[256];
  // Multi-byte fields of the id are stored low byte first. With the id from ServerPeerContent,
  // bytes 5A 4B 00 give manufacturer 0x004B5A, bytes 01 20 give product 0x2001, and 0x81 splits
  // into has-device-sdrs and revision 1.
  std::string out = "mc_setbmc 0x20\n";
  // IPMB address, device id, device SDRs, revision, firmware major and minor, additional device
  // support, manufacturer, product.
  std::snprintf(line, sizeof line,
                "mc_add 0x20 0x%02X %s 0x%02X 0x%02X 0x%02X 0x%02X 0x%06X 0x%04X\n", id[0],
                (id[1] & 0x80) ? "has-device-sdrs" : "no-device-sdrs", id[1] & 0x0F, id[2] & 0x7F,
                id[3], id[5], static_cast<unsigned>(id[6] | id[7] << 8 | (id[8] & 0x0F) << 16),
                static_cast<unsigned>(id[9] | id[10] << 8));
  out += line;
  out += "sel_enable 0x20 1000 0x0a\n";
  for (const auto& r : c.sdr) out += "main_sdr_add 0x20" + PeerHex(r) + "\n";
  // The controller's own full sensors, with their readings.
  for (const auto& r : c.sdr) {
    // Index 3 is the record type (0x01, full sensor), 5 the owner, 7 the sensor number, 12 the
    // sensor type and 13 the event/reading type. The size check covers the highest index used.
    if (r.size() < 14 || r[3] != 0x01 || r[5] != 0x20) continue;
    std::snprintf(line, sizeof line, "sensor_add 0x20 0 0x%02X 0x%02X 0x%02X\n", r[7], r[12],
                  r[13]);
    out += line;
    for (const auto& v : c.readings) {
      if (v.sensor != r[7]) continue;
      // Type 0x01 is a threshold sensor and takes an analog reading. Other types are discrete and
      // report state bits instead.
      if (r[13] == 0x01) {
        std::snprintf(line, sizeof line, "sensor_set_value 0x20 0 0x%02X %u 0\n", v.sensor,
                      v.reading);
        out += line;
      } else {
        // Zeros are written too, so that the whole state is defined: state 0x0004 sends bit 2 as 1
        // and the other fourteen as 0.
        for (int bit = 0; bit < 15; ++bit) {
          std::snprintf(line, sizeof line, "sensor_set_bit 0x20 0 0x%02X %d %d 0\n", v.sensor, bit,
                        (v.state >> bit) & 1);
          out += line;
        }
      }
    }
  }
  // Enabled last, so that the controller comes up with its records and readings already in place.
  out += "mc_enable 0x20\n";
  return out;
}

}  // namespace

IpmiSimPeerContent ServerPeerContent() {
  const ServerControllerContent c = ServerControllerFixture();
  IpmiSimPeerContent p;
  p.device_id = {0x20, 0x81, 0x02, 0x10, 0x02, 0x3F, 0x5A, 0x4B,
                 0x00, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00};
  // Bit 7 of the entity instance, at index 9, marks a logical container; such records are left
  // out.
  for (const auto& r : c.sdr)
    if (r[3] == 0x01 && r[5] == 0x20 && !(r[9] & 0x80))
      p.sdr.push_back(r);  // full records, owner 0x20
  // Copied unfiltered: PeerCommands uses just the readings whose sensor number matches a sensor it
  // adds.
  p.readings = c.readings;
  return p;
}

// Takes the first place where the name occurs, then the text from the next colon to the line's
// end, trimmed: "Device ID   : 32" gives "32". Further colons stay in the value. A missing name or
// colon gives an empty string, as does a blank value.
std::string IpmitoolField(const std::string& text, const std::string& name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return "";
  const size_t colon = text.find(':', at);
  if (colon == std::string::npos) return "";
  const size_t end = text.find('\n', colon);
  std::string v =
      text.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
  v.erase(0, v.find_first_not_of(' '));
  v.erase(v.find_last_not_of(" \r") + 1);
  return v;
}

// Only looks for an executable file and starts nothing, so a test can ask before it constructs a
// peer.
bool IpmiSimPeer::Available() {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/ipmi_sim").c_str(), X_OK) == 0) return true;
  return false;
}

IpmiSimPeer::IpmiSimPeer(const IpmiSimPeerContent& content) {
  std::random_device random;
  char pw[24];
  // At most 13 characters, which fits the 16-byte password field of IPMI 1.5.
  std::snprintf(pw, sizeof pw, "p%08x%04x", random(), random() & 0xFFFF);
  password_ = pw;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "ipmisim-peer.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("ipmi_sim peer: no state folder");
  folder_ = buffer.data();
  std::filesystem::create_directories(folder_ + "/state");

  // The LAN interface speaks UDP; the serial and console ports are TCP.
  lan_port_ = PeerFreePort(SOCK_DGRAM);
  serial_port_ = PeerFreePort(SOCK_STREAM);
  console_port_ = PeerFreePort(SOCK_STREAM);
  {
    // The streams live in this block so that they are flushed and closed before the child process
    // opens the files.
    std::ofstream conf(folder_ + "/lan.conf");
    conf << "name \"peer\"\n"
         << "set_working_mc 0x20\n"
         << "  startlan 1\n"
         << "    addr 127.0.0.1 " << lan_port_ << "\n"
         << "    priv_limit admin\n"
         << "    allowed_auths_callback none md2 md5 straight\n"
         << "    allowed_auths_user none md2 md5 straight\n"
         << "    allowed_auths_operator none md2 md5 straight\n"
         << "    allowed_auths_admin none md2 md5 straight\n"
         << "    guid a123456789abcdefa123456789abcdef\n"
         << "  endlan\n"
         << "  serial 15 127.0.0.1 " << serial_port_ << " codec VM\n"
         << "  user 2 true \"" << user_ << "\" \"" << password_
         << "\" admin 10 none md2 md5 straight\n"
         << "  console 127.0.0.1 " << console_port_ << "\n";
    std::ofstream commands(folder_ + "/peer.emu");
    commands << PeerCommands(content);
    // FreeIPMI reads the user and password from a file of its own.
    std::ofstream freeipmi(folder_ + "/freeipmi.conf");
    freeipmi << "username " << user_ << "\npassword " << password_ << "\n";
  }
  ::chmod((folder_ + "/lan.conf").c_str(), 0600);
  ::chmod((folder_ + "/freeipmi.conf").c_str(), 0600);

  const std::string conf = folder_ + "/lan.conf", emu = folder_ + "/peer.emu",
                    state = folder_ + "/state", log = folder_ + "/ipmi_sim.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must come after the open of descriptor 1: the actions run in order, and this one sends stderr
  // to the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {"ipmi_sim", "-c", conf, "-f", emu, "-s", state, "-n"};
  // These pointers refer to the strings in args, which must stay alive and unchanged until the
  // spawn returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, "ipmi_sim", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("ipmi_sim peer: cannot start ipmi_sim");
  }
  // Up once its console accepts a connection (not its system interface: that one serves one
  // connection and listens again only a while after it closed).
  for (int i = 0; i < 100; ++i) {
    // Up to 100 tries with 50 ms between them, so refused connections are tolerated for about five
    // seconds.
    int s = -1;
    if (PeerConnectTcp(console_port_, &s)) {
      PeerUntilPrompt(s, 2000);
      ::close(s);
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped here, so its number no longer belongs to us.
      pid_ = -1;
      throw std::runtime_error("ipmi_sim peer: ipmi_sim ended at start (see " + log + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("ipmi_sim peer: its system interface did not come up");
}

IpmiSimPeer::~IpmiSimPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Gives the process about a second (40 times 25 ms) to end by itself after SIGTERM.
    for (int i = 0; i < 40 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // waitpid returns 0 only while the child still runs. If the loop already reaped it, the call
    // returns -1, and no SIGKILL goes to a number that may have been reused.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// Uses a new connection for each command. True means that the prompt came back, not that the peer
// accepted the command.
bool IpmiSimPeer::Console(const std::string& command) {
  int s = -1;
  if (!PeerConnectTcp(console_port_, &s)) return false;
  // The greeting prompt has to be consumed first, or the check below would mistake it for the end
  // of the command.
  PeerUntilPrompt(s, 2000);
  const std::string line = command + "\n";
  // With MSG_NOSIGNAL a closed connection is an error return here instead of a SIGPIPE that ends
  // the test process.
  bool ok = ::send(s, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  // The next prompt says the command ran.
  ok = ok && PeerUntilPrompt(s, 2000).find("> ") != std::string::npos;
  ::close(s);
  return ok;
}

// The first argument names the program, which is looked up along PATH. Its stdout and stderr come
// back as one text. The status is the exit code, or -1 if the program did not start or was ended
// by a signal.
std::string IpmiSimPeer::Run(const std::vector<std::string>& arguments, int* status) const {
  int pipe_fds[2];
  // Both ends close on exec; the child keeps just the copies on descriptors 1 and 2, which do not
  // inherit that flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The password travels in the environment (ipmitool -E), not on a command line.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("IPMI_PASSWORD=" + password_);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  const int rc = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    // Reading comes before waitpid, since a child that fills the pipe would otherwise block while
    // we wait for it. End of file is reached because our own write end was closed above.
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    int st = 0;
    ::waitpid(child, &st, 0);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  } else if (status) {
    *status = -1;
  }
  ::close(pipe_fds[0]);
  return out;
}

std::string IpmiSimPeer::Ipmitool(const std::vector<std::string>& arguments, int* status) const {
  std::vector<std::string> argv = {"ipmitool", "-I", "lan", "-H", "127.0.0.1", "-p",
                                   std::to_string(lan_port_), "-U", user_, "-E"};
  // The caller's words follow the connection options: {"mc", "info"} ends the command line with
  // "-E mc info".
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv, status);
}

}  // namespace simtest
