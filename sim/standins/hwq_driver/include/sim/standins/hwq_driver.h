// Stand-in for the NIC hardware-access library's kernel driver: the kernel service "HWQ" whose
// device the library opens as "\\.\HWQ". It answers the four I/O control codes of the driver's
// request protocol (sdk/hwq/include/hwq_driver_request.h) with METHOD_NEITHER semantics: the
// request record is the caller's input buffer, read and answered in place; there is no output
// buffer.
//
// Life: the driver is loaded while a kernel service whose image is one of kHwqDriverImages
// runs (RegisterKernelDriver hooks, installed for the four names). The start answers
// ERROR_GEN_FAILURE, as a driver whose entry fails does, when the image file does not carry
// file version 1.3 or a test refused it. Opening the device while the driver is not loaded
// answers ERROR_FILE_NOT_FOUND.
//
// Image files: a machine's description may ask for them (written when the machine is first built):
//   [hwq driver]
//   files = zrtw64e.sys, zrtw64.sys    any of kHwqDriverImages, or "all"
//   version = 1.3.1.0                  (default) another version makes the start fail
//   folder = C:\Windows\System32\Drivers   (default)
// The device is "\Device\HWQ" with the DOS name "HWQ"; only administrators and local system
// open it. sim/tools/hwqdrvshow prints the machine-wide state below.
//
// What is machine-wide and what belongs to a process. The simulated kernel runs inside each
// process, so each process has its own HwqDriver (a machine component); what a real driver
// keeps for all its callers lives in the machine's state (state/hwqdrv.state, a small mapped
// file whose tables change under a file lock): loaded or not, the open handles of every process
// (operation 6 of IOCTL_HWQ_DRIVER_REQUEST counts those of live processes), the adapters' in-use
// marks (operations 7 and 8, per PCI segment, bus, device and function; a mark set by a process
// that has ended no longer counts), the debug switch, the test switches and the request
// counters. Device contexts, mappings and DMA allocations belong to the process that made them.
//
// Memory. Physical ranges are RAM (the machine's shared RAM file) or MMIO regions that device
// models registered with PhysicalMemory in this process. The PCI Express configuration window
// (ECAM, at the base MCFG announces) is one of them in every process that sends a map request:
// the driver registers it (AttachPciEcamWindow) before its first map request in the process.
//  - Driver mode (operations 25/26, 38/39, 13-21, 37, 48-51): the virtual address that a map or
//    DMA allocation answers is a kernel address, meaningful only to the driver; every register
//    and memory operation reaches RAM or the model's MmioHandler at the access's own size, so
//    the models see each access (read-to-clear, write-1-to-clear, completion after N polls).
//  - Direct mode (operations 55-59): RAM is given to the process as a pointer into the shared RAM
//    mapping (RamPointer), so the process and every other reader of PhysicalMemory share the
//    bytes. An MMIO range gets a process-local window: plain memory that the driver brings up to
//    date at the end of every request it answers (and when the window's last mapping goes):
//    for a RegisterFile model with RegisterFile::Sync over the window (the window covers the
//    model's BAR from offset 0, one window per region and process, so a second mapping of the
//    same BAR shares it); for any other handler (the ECAM window, for instance) by writing back
//    the bytes that the process changed since the last update, at their natural sizes, and
//    reading the mapped range again a dword at a time. See sim/hw/regfile.h for what each register
//    behaviour looks like in this mode; every polling loop sends a delay request, which is what
//    lets the models progress.
//  - A map grants the length asked for, shortened to the end of the RAM range or MMIO region
//    that holds the start (and to the test switch's limit); the granted length comes back in
//    the length field and an unmap must name the same address, physical address and granted
//    length. A range that is neither RAM nor MMIO does not map (status HWQ_MMAP_FAILED).
//  - DMA memory comes from the machine's DMA pool (PhysicalMemory::AllocateDma): aligned as
//    asked (0 means byte alignment; otherwise a power of two), at most kMaxDmaAllocation bytes.
//
// Bad requests: a null record, an input length shorter than the one the operation's client
// sends, a payload size field smaller than the operation's payload, an unknown control code or
// operation fail the request (ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_FUNCTION) with the record untouched. The driver trusts the record's header for
// the record's extent, as the protocol requires (the delay request's input length is 4 for a
// 20-byte record), and writes only inside the operation's payload. Requests that name an
// address the process has not mapped, a context it has not created, or another process's id
// in a direct-mode request fail with ERROR_INVALID_PARAMETER and leave the presets, except where
// the record has a status field, which then carries the driver's status.
//
// Operations whose purpose the library does not fix answer as follows: 27 the driver's version
// (0x0001000300010000 for 1.3.1.0); 40, 41 and 42 are not supported (presets kept, the request
// fails with ERROR_NOT_SUPPORTED); 47 records its text (at most 199 characters) in this
// process's debug log and answers status 0; PCI 1 answers the number of present PCI functions;
// PCI 2 fills the list with the present functions' locations (address word only) when the count
// has room for them, else answers HWQ_NOT_ENOUGH_SPACE with the number needed in the count; PCI
// 3 reads 256 configuration bytes from the byte offset in its argument (0xFF past 4096); PCI 6
// writes the value at +280 with the width (1, 2 or 4) at +276 to the byte offset at +272.
//
// The bound device's name (bookkeeping operation 2) is the kernel name of the NIC miniport's
// interface for the bound function ("\??\PCI#VEN_...#{ad498944-...}\{guid}"), or "\??\" and the
// miniport's device name when it has no instance id, or empty when no miniport drives it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"

namespace sim {

// The image file names the driver answers to, and its version.
inline constexpr const char* kHwqDriverImages[] = {"zrtnt4.sys", "zrtw64.sys", "zrtw64e.sys",
                                                   "zrtw32.sys"};
inline constexpr uint16_t kHwqDriverVersion[4] = {1, 3, 1, 0};

// Who sends a request, as the device object knows it.
struct HwqDriverCaller {
  uint32_t process_id = 0;  // 0: this process
};

// A test's view into the driver's requests in this process, and its say in their answers
// (sim/testing/hwq_driver_probe.h builds on it). `record` is the request record (header, then
// payload) in the caller's memory. The driver calls the observer on the requesting thread, Answer
// and Answered while it holds its request lock: an observer must not call the driver.
class HwqDriverObserver {
 public:
  virtual ~HwqDriverObserver() = default;
  // Every request of a known control code whose record header can be read, before its sizes are
  // checked.
  virtual void Received(uint32_t /*code*/, const uint8_t* /*record*/, uint32_t /*in_length*/,
                        uint32_t /*process_id*/) {}
  // A request that passed the checks, before the driver answers it: true when the observer has
  // answered it itself (the driver then leaves the record as the observer left it and does
  // nothing of the operation), with the request's Win32 answer in *result.
  virtual bool Answer(uint32_t /*code*/, uint8_t* /*record*/, uint32_t /*process_id*/,
                      uint32_t* /*result*/) {
    return false;
  }
  // The request as answered, by the driver or by the observer.
  virtual void Answered(uint32_t /*code*/, const uint8_t* /*record*/, uint32_t /*process_id*/,
                        uint32_t /*result*/) {}
  // A handle opened on the device (not a refused one), and one closed.
  virtual void Opened(uint32_t /*process_id*/) {}
  virtual void Closed(uint32_t /*process_id*/) {}
};

class HwqDriver : public MachineComponent {
 public:
  explicit HwqDriver(Machine& machine);
  ~HwqDriver() override;
  HwqDriver(const HwqDriver&) = delete;
  HwqDriver& operator=(const HwqDriver&) = delete;

  // --- Life of the driver (the kernel service's start and stop run these) ---------------------
  // 0, or ERROR_GEN_FAILURE for an image of another version or a refused start.
  uint32_t Start(const std::string& image_host_path);
  void Stop();
  bool Loaded();

  // --- Handles on the device ------------------------------------------------------------------
  // A handle opened (0) or refused (ERROR_FILE_NOT_FOUND while the driver is not loaded), and
  // one closed; both counted for operation 6.
  uint32_t Open(const HwqDriverCaller& caller = {});
  void Close(const HwqDriverCaller& caller = {});

  // --- Requests -------------------------------------------------------------------------------
  // One request with a METHOD_NEITHER record in `in`. Answers a Win32 error code; `*returned`
  // (when given) is 0: nothing goes to the output buffer.
  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned, const HwqDriverCaller& caller = {});

  // Brings this process's direct-mode MMIO windows up to date (what the end of every request
  // does); for models that changed on their own between requests.
  void SyncWindows();

  // --- Machine-wide state, as operations 6 and 8 answer it ------------------------------------
  uint32_t OpenCount();
  bool InUse(const PciLocation& at);

  // --- Test switches: machine-wide, so they reach every process of the machine ---------------
  // Maps grant at most this many bytes; 0 grants what is asked.
  void SetGrantLimit(uint32_t max_length);
  // The next `count` PCI configuration operations (3 to 6) answer HWQ_IO_DRIVER_CALL_FAILED
  // (0xC86A4009); -1 every one from now on; 0 none.
  void FailPciRequests(int32_t count);
  // One interrupt of the function at `at`: the next "interrupt occurred" query of a context
  // bound to it, with interrupts set up, answers 1.
  void RaiseInterrupt(const PciLocation& at);
  // The next starts answer ERROR_GEN_FAILURE, as for an image of another version.
  void RefuseStart(bool refuse);
  // Requests received per control code (the four codes; others count under 0), by every
  // process of the machine, rejected ones included.
  uint64_t RequestCount(uint32_t code);
  void ResetRequestCounts();
  // Whether the driver's debug switch (operation 54) is on.
  bool DebugSwitch();

  // This process's debug output: the texts of operation 47 and, while the debug switch is on,
  // one line per request. The most recent 1000 lines.
  std::vector<std::string> DebugLog();

  // This process's observer of the requests (null: none), in place of the one it had.
  void SetObserver(std::shared_ptr<HwqDriverObserver> observer);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
