// The kernel host: the machine's one kernel, run by the machine host (machine_host.h) as one of
// its services, so that every process of the machine meets the same drivers, devices and pending
// requests.
//
// Processes reach it over a local stream socket of the machine (an abstract name derived from the
// machine's folder). Two uses:
//  - the service control manager of any process starts and stops a kernel service whose image is
//    a driver module (an ELF shared object) and that no simulated driver of the process claims:
//    the host loads the image and calls its DriverEntry (the machine host starts for it);
//  - a process's CreateFile of a name its own device namespace does not know asks the host: one
//    connection per opened file, which carries the caller's account and process, its device
//    controls, reads, writes and cancellations, and the completions back (a request may pend and
//    complete later). Closing the file, or the process's exit, closes the connection: the host
//    cancels the file's pending requests and closes the file.
//
// The kernel library provides the host's side; this side lives in the simulator library, which
// the Win32 layer and the service manager use.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "sim/machine/devices.h"
#include "sim/machine/machine.h"

namespace sim {

namespace kernel_wire {

// Every message: this header, then `length` bytes of payload.
struct Message {
  uint32_t magic;
  uint32_t kind;
  uint32_t id;      // a request's number on its connection (answers carry it back)
  uint32_t code;    // control code / desired access in requests; Win32 error in answers
  uint32_t value;   // account (open), output length (control, read); bytes returned in answers
  uint32_t value2;  // process id (open); I/O requests: kNotePending or 0; in answers: input bytes
                    // appended after the output
  uint32_t length;  // payload bytes that follow
  uint32_t thread;  // requests, cancellations and opens: the calling thread's id
};
static_assert(sizeof(Message) == 32);

constexpr uint32_t kMagic = 0x4B524E31;  // "KRN1"
// Payloads above this are refused (the connection closes).
constexpr uint32_t kMaxPayload = 64u * 1024 * 1024;

enum Kind : uint32_t {
  kStartDriver = 1,  // payload: the image's host path; answer code: Win32 error, value: host pid
  kStopDriver = 2,   // payload: the image's file name; answer code: 0
  kOpen = 3,         // payload: UTF-16 name; answer code: Win32 error
  kIoControl = 4,    // payload: input bytes; answer payload: output bytes, then input bytes
  kRead = 5,         // value: length; answer payload: the bytes read
  kWrite = 6,        // payload: the bytes to write
  kCancel = 7,       // cancels the file's pending requests; no answer of its own
  kAnswer = 8,       // the answer to a request (the open, a driver start or stop, an I/O request)
  kPending = 9,      // an I/O request marked kNotePending pends in the kernel; its answer follows
                     // when it completes (a caller that waits for the answer gets no note)
  kControl = 10,     // payload: a control's words, each ended by '\n' (kernel_controls.h);
                     // answer code: NTSTATUS, payload: the control's data
  // While it serves a request of the connection's process, the host may ask that process to map
  // kernel pages for the driver (a user-mode mapping of locked pages):
  kMapUser = 11,    // host to process, with a memory file descriptor attached; id: the mapping's
                    // number, value: bytes. The process answers kMapped before anything else.
  kMapped = 12,     // process to host; id: the mapping's number, code: Win32 error, value and
                    // value2: the address's low and high 32 bits
  kUnmapUser = 13,  // host to process: drop the mapping at address value | value2 << 32; no answer
  // While it serves a request of the connection's process, the host may reference one of that
  // process's handles for a driver (sim/machine/user_objects.h); the event it names is then set
  // and let go on the host's word, at any time until the connection ends, which lets it go too:
  kReferenceHandle = 14,  // host to process; id: the reference's number, code: desired access,
                          // value and value2: the handle's low and high 32 bits, payload: the
                          // object type ("Event"). The process answers kHandleReferenced.
  kHandleReferenced = 15,  // process to host; id: the reference's number, code: NTSTATUS,
                           // value and value2: the process's token for the object
  kSignalObject = 16,      // host to process: set the object of token value | value2 << 32
  kReleaseObject = 17,     // host to process: let that object go; no answer
};

// An I/O request's value2: its caller goes on while the request pends (overlapped) and wants to
// hear that it does.
constexpr uint32_t kNotePending = 1;

// Whole-message transfer over a stream socket; false once the peer has gone (or on bad framing).
bool SendMessage(int fd, const Message& header, const void* payload);
bool ReceiveMessage(int fd, Message* header, std::string* payload);
// A message with a file descriptor attached to it (a payload-less header).
bool SendMessageWithFd(int fd, const Message& header, int attached);

// The receiving side of one connection, for its one reader at a time: takes whatever has arrived
// in one receive, so a small message costs one system call instead of two, and sleeps only until
// data arrives (not each time the peer reads what this side sent).
class MessageReader {
 public:
  explicit MessageReader(int fd) : fd_(fd) {}
  ~MessageReader();
  bool Receive(Message* header, std::string* payload);
  // The oldest descriptor that arrived with the messages read so far (it came no later than the
  // message that announced it), or -1; the caller owns it.
  int TakeFd();

 private:
  bool Fill(size_t bytes);  // until `bytes` are buffered past start_
  int fd_;
  std::string buffer_;
  size_t start_ = 0, end_ = 0;
  std::deque<int> fds_;
};

}  // namespace kernel_wire

// The socket name of the kernel host of the machine in `dir` (abstract namespace, no leading 0).
std::string KernelHostChannel(const std::string& dir);
// A connection to the machine's kernel host, or -1 when none listens.
int ConnectKernelHost(Machine& machine);

// Starts the machine host when none runs and waits (up to ten seconds) until its kernel listens:
// the connection, or -1.
int ConnectKernelHostStarting(Machine& machine);

// Opens a device of the host's kernel for the caller `request` describes: ERROR_FILE_NOT_FOUND
// when no host runs or its kernel has no such name, else the kernel's answer.
uint32_t OpenKernelHostDevice(Machine& machine, const DeviceOpenRequest& request,
                              std::shared_ptr<DeviceFile>* file);

}  // namespace sim
