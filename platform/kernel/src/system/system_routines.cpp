// System items: routines looked up by name, NMI callbacks (an NMI may reach every processor at
// once), bug-check reason callbacks with a simulated crash dump, the kernel debugger switch, and
// the firmware's raw SMBIOS data block read through the kernel's WMI calls.
#include <algorithm>
#include <cstring>
#include <thread>

#include "sim/firmware/tables.h"
#include "wdf_internal.h"
#include "winplat/kernel_sim.h"

// Registers callbacks, replays NMIs and crash dumps through them, and answers WMI queries with
// buffers built on demand. The callback lists and the WMI failure count live in one SystemState
// belonging to the current kernel, under its mutex; the debugger flags and bug-check data are
// plain globals outside it. RaiseNmi and SimulateCrashDump copy their list under the lock and call
// the routines after releasing it. On the WMI side IoWMIOpenBlock comes first, since
// IoWMIQueryAllData needs the object it creates, and DestroyKernelObject deletes that object.
BOOLEAN KdDebuggerEnabled = FALSE;
BOOLEAN KdDebuggerNotPresent = TRUE;
// SimulateCrashDump puts the bug-check code in element 0 and its four parameters in 1 to 4.
ULONG_PTR KiBugCheckData[5] = {};

namespace winkernel {

namespace {

// Allocated on registration; its address is the handle the driver gets back.
struct NmiEntry {
  PNMI_CALLBACK callback;
  PVOID context;
};

// The mutex guards everything here except breakpoints, which is atomic. The nmi entries are owned
// by the list and deleted on deregistration, while the bugcheck records belong to their callers
// and must stay valid as long as they are listed.
struct SystemState : KernelPart {
  std::mutex mutex;
  std::vector<NmiEntry*> nmi;
  std::vector<PKBUGCHECK_REASON_CALLBACK_RECORD> bugcheck;
  std::atomic<int> breakpoints{0};
  int wmi_open_failures_left = 0;
  uint64_t wmi_machine = 0;  // the machine whose description set the count
};

SystemState& System() {
  return Kernel::Current().Part<SystemState>();
}

// {8F680850-A584-11D1-BF38-00A0C9062910}: the firmware's raw SMBIOS tables.
constexpr GUID kSmbiosRawGuid = {
    0x8F680850, 0xA584, 0x11D1, {0xBF, 0x38, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};

constexpr CSHORT kWmiBlockType = 0x5A;
// The type must remain the first member: DestroyKernelObject and IoWMIQueryAllData recognise the
// object by it.
struct WmiBlock {
  CSHORT type = kWmiBlockType;
  GUID guid{};
};

std::string Description(const char* key, const char* fallback) {
  return sim::Machine::Current().Description().Get("kernel", key, fallback);
}

// The all-data answer of the raw SMBIOS block: one instance, two, one of fixed size or a damaged
// one, as the machine's description asks.
std::vector<uint8_t> SmbiosAllData(const std::vector<uint8_t>& instance) {
  // One string selects the variant, so at most one deviation applies; an unrecognised value gives
  // the normal single instance.
  std::string variant = Description("smbios wmi", "normal");
  bool fixed = variant == "fixed-size";
  ULONG count = variant == "two-instances" ? 2 : 1;
  // The fixed header takes 60 bytes. After it comes either one shared instance size (4 bytes) or
  // an offset and length pair (8 bytes) per instance.
  size_t table = 60 + (fixed ? 4 : 8 * count);
  // Data and instances start on 8-byte boundaries. One normal instance has its table end at 68 and
  // data at 72; two have 76 and 80. A 100-byte instance takes a stride of 104, though its recorded
  // length stays 100.
  size_t data_offset = (table + 7) & ~size_t{7};
  size_t stride = (instance.size() + 7) & ~size_t{7};
  std::vector<uint8_t> out(data_offset + stride * count, 0);
  auto put32 = [&](size_t at, ULONG v) { std::memcpy(&out[at], &v, 4); };
  put32(0, static_cast<ULONG>(out.size()));
  std::memcpy(&out[24], &kSmbiosRawGuid, sizeof(GUID));
  // The flag tells the reader how to interpret offset 60: as the common size when set, otherwise
  // as the first offset and length pair.
  put32(44, WNODE_FLAG_ALL_DATA | (fixed ? WNODE_FLAG_FIXED_INSTANCE_SIZE : 0));
  put32(48, static_cast<ULONG>(data_offset));
  put32(52, count);
  put32(56, 0);
  if (fixed) {
    put32(60, static_cast<ULONG>(instance.size()));
  } else {
    for (ULONG i = 0; i < count; ++i) {
      put32(60 + 8 * i, static_cast<ULONG>(data_offset + stride * i));
      put32(64 + 8 * i, static_cast<ULONG>(instance.size()));
    }
  }
  for (ULONG i = 0; i < count; ++i)
    std::memcpy(&out[data_offset + stride * i], instance.data(), instance.size());
  // Damaged answers: the instance placed past the answer's end, or a table size (the u32 after
  // the four version bytes) that runs past the instance.
  if (variant == "instance-outside") put32(60, static_cast<ULONG>(out.size() + 16));
  // The size field describes what follows the 8 leading bytes, so writing the whole instance size
  // there overshoots by 8: a 100-byte instance then claims to end at 108.
  if (variant == "size-overrun" && instance.size() >= 8)
    put32(data_offset + 4, static_cast<ULONG>(instance.size()));
  return out;
}

}  // namespace

// Reads the leading CSHORT of whatever object it is given, so the pointer must be non-null and
// point to at least that much. False means the object is of another kind and was left alone.
bool DestroyKernelObject(PVOID object) {
  if (*static_cast<CSHORT*>(object) != kWmiBlockType) return false;
  delete static_cast<WmiBlock*>(object);
  return true;
}

// Runs every registered callback on one thread per processor and returns, by processor index,
// whether any callback there claimed the NMI.
std::vector<bool> RaiseNmi(int processors) {
  std::vector<NmiEntry> entries;
  {
    std::lock_guard<std::mutex> lock(System().mutex);
    // Entries are copied by value so that the callbacks run without the mutex and do not depend on
    // the list staying unchanged.
    for (NmiEntry* e : System().nmi) entries.push_back(*e);
  }
  // The threads write neighbouring elements at the same time. A vector<bool> would pack them into
  // shared bytes and make that a data race, so the conversion waits until all are joined.
  std::vector<char> claimed(static_cast<size_t>(processors), 0);
  std::vector<std::thread> cpus;
  std::atomic<int> arrived{0};
  for (int p = 0; p < processors; ++p)
    cpus.emplace_back([&, p] {
      // Every processor takes the NMI at once: none starts before all have arrived.
      arrived++;
      while (arrived.load() < processors) std::this_thread::yield();
      IrqlScope high(HIGH_LEVEL);
      BOOLEAN handled = FALSE;
      // Each callback sees whether an earlier one claimed the NMI, and later ones still run after
      // a claim. Results FALSE, TRUE, FALSE mean the third is passed TRUE and the processor counts
      // as handled.
      for (const NmiEntry& e : entries)
        handled = static_cast<BOOLEAN>(handled | e.callback(e.context, handled));
      claimed[static_cast<size_t>(p)] = handled ? 1 : 0;
    });
  {
    sim::Clock::BlockedScope blocked;
    for (auto& t : cpus) t.join();
  }
  PshedRetrieveNmiErrorInfo();  // the platform's error handling reads the NMI sources
  return std::vector<bool>(claimed.begin(), claimed.end());
}

// Plays a dump to the registered dump-I/O callbacks: one header write, data_writes body writes,
// then completion. The records themselves are not copied, only their pointers, so they must stay
// alive until this returns.
void SimulateCrashDump(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4,
                       int data_writes) {
  KiBugCheckData[0] = code;
  KiBugCheckData[1] = p1;
  KiBugCheckData[2] = p2;
  KiBugCheckData[3] = p3;
  KiBugCheckData[4] = p4;
  std::vector<PKBUGCHECK_REASON_CALLBACK_RECORD> records;
  {
    std::lock_guard<std::mutex> lock(System().mutex);
    records = System().bugcheck;
  }
  IrqlScope high(HIGH_LEVEL);
  std::vector<uint8_t> page(4096, 0);
  auto write = [&](KBUGCHECK_DUMP_IO_TYPE type, ULONG64 offset) {
    KBUGCHECK_DUMP_IO io{offset, page.data(), static_cast<ULONG>(page.size()), type};
    // Records registered for another reason are skipped. The callbacks of one write share the same
    // io structure and page.
    for (auto* r : records)
      if (r->Reason == KbCallbackDumpIo) r->CallbackRoutine(KbCallbackDumpIo, r, &io, sizeof io);
  };
  write(KbDumpIoHeader, 0);
  // Body offsets start one page in, after the header at 0: two data writes go to 4096 and 8192. A
  // count of zero or less writes no body.
  for (int i = 0; i < data_writes; ++i) write(KbDumpIoBody, 4096ull * static_cast<ULONG64>(i + 1));
  write(KbDumpIoComplete, 0);
}

// The two flags are opposites and must be changed together.
void SetKernelDebugger(bool present) {
  KdDebuggerEnabled = present ? TRUE : FALSE;
  KdDebuggerNotPresent = present ? FALSE : TRUE;
}

int BreakpointCount() { return System().breakpoints.load(); }

}  // namespace winkernel

// Registering the same routine twice creates two entries with separate handles, and both are
// called. Callbacks run in registration order.
PVOID KeRegisterNmiCallback(PNMI_CALLBACK CallbackRoutine, PVOID Context) {
  if (winkernel::Injected("KeRegisterNmiCallback", nullptr)) return nullptr;
  auto* e = new winkernel::NmiEntry{CallbackRoutine, Context};
  std::lock_guard<std::mutex> lock(winkernel::System().mutex);
  winkernel::System().nmi.push_back(e);
  return e;
}

NTSTATUS KeDeregisterNmiCallback(PVOID Handle) {
  std::lock_guard<std::mutex> lock(winkernel::System().mutex);
  auto& list = winkernel::System().nmi;
  // The handle is compared with the listed pointers before it is dereferenced, so null or an
  // unknown value returns STATUS_INVALID_HANDLE.
  auto it = std::find(list.begin(), list.end(), static_cast<winkernel::NmiEntry*>(Handle));
  if (it == list.end()) return STATUS_INVALID_HANDLE;
  delete *it;
  list.erase(it);
  return STATUS_SUCCESS;
}

BOOLEAN KeRegisterBugCheckReasonCallback(PKBUGCHECK_REASON_CALLBACK_RECORD CallbackRecord,
                                         PKBUGCHECK_REASON_CALLBACK_ROUTINE CallbackRoutine,
                                         KBUGCHECK_CALLBACK_REASON Reason, PUCHAR Component) {
  if (winkernel::Injected("KeRegisterBugCheckReasonCallback", nullptr)) return FALSE;
  std::lock_guard<std::mutex> lock(winkernel::System().mutex);
  auto& list = winkernel::System().bugcheck;
  // A record can be listed only once. This check precedes the assignments so that a refused call
  // leaves the active registration's fields intact.
  if (std::find(list.begin(), list.end(), CallbackRecord) != list.end()) return FALSE;
  CallbackRecord->CallbackRoutine = CallbackRoutine;
  CallbackRecord->Reason = Reason;
  CallbackRecord->Component = Component;
  CallbackRecord->State = 1;
  list.push_back(CallbackRecord);
  return TRUE;
}

BOOLEAN KeDeregisterBugCheckReasonCallback(PKBUGCHECK_REASON_CALLBACK_RECORD CallbackRecord) {
  std::lock_guard<std::mutex> lock(winkernel::System().mutex);
  auto& list = winkernel::System().bugcheck;
  auto it = std::find(list.begin(), list.end(), CallbackRecord);
  if (it == list.end()) return FALSE;
  list.erase(it);
  // The record is only marked unregistered; its memory stays with the caller.
  CallbackRecord->State = 0;
  return TRUE;
}

// Counts the break instead of trapping; BreakpointCount reads the total.
void DbgBreakPoint(void) { winkernel::System().breakpoints++; }

// Output is discarded and the arguments are not read.
ULONG DbgPrint(PCSTR, ...) { return 0; }

PVOID MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName) {
  std::string name = winkernel::ToUtf8(SystemRoutineName);
  // A test makes the system lack a routine with the fault "MmGetSystemRoutineAddress:<name>".
  if (sim::CheckFault(("MmGetSystemRoutineAddress:" + name).c_str())) return nullptr;
  static const std::map<std::string, PVOID> routines = {
      {"KeRegisterNmiCallback", reinterpret_cast<PVOID>(&KeRegisterNmiCallback)},
      {"KeDeregisterNmiCallback", reinterpret_cast<PVOID>(&KeDeregisterNmiCallback)},
      {"KeRegisterBugCheckReasonCallback",
       reinterpret_cast<PVOID>(&KeRegisterBugCheckReasonCallback)},
      {"KeDeregisterBugCheckReasonCallback",
       reinterpret_cast<PVOID>(&KeDeregisterBugCheckReasonCallback)},
      {"IoWMIOpenBlock", reinterpret_cast<PVOID>(&IoWMIOpenBlock)},
      {"IoWMIQueryAllData", reinterpret_cast<PVOID>(&IoWMIQueryAllData)},
      {"KeQueryActiveProcessorCount", reinterpret_cast<PVOID>(&KeQueryActiveProcessorCount)},
  };
  // Names match exactly, including case. A name missing from the table gives null, as does a null
  // name string, which converts to an empty name.
  auto it = routines.find(name);
  return it == routines.end() ? nullptr : it->second;
}

// Creates the object later passed to IoWMIQueryAllData. After an injected failure the output
// pointer is untouched; on the other failures it is null.
NTSTATUS IoWMIOpenBlock(const GUID* Guid, ULONG, PVOID* DataBlockObject) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoWMIOpenBlock");
  NTSTATUS injected;
  if (winkernel::Injected("IoWMIOpenBlock", &injected)) return injected;
  *DataBlockObject = nullptr;
  if (*Guid == winkernel::kSmbiosRawGuid) {
    // "[kernel] smbios wmi open failures = N": the block is not available for the first N opens.
    {
      std::lock_guard<std::mutex> lock(winkernel::System().mutex);
      int& left = winkernel::System().wmi_open_failures_left;
      uint64_t serial = sim::Machine::Current().Serial();
      // The count is reloaded when the machine's serial differs from the remembered one, so each
      // new machine starts with its full number of failures. With N = 2, two opens fail and the
      // third goes on to the check for "absent".
      if (winkernel::System().wmi_machine != serial) {
        winkernel::System().wmi_machine = serial;
        left = std::atoi(winkernel::Description("smbios wmi open failures", "0").c_str());
      }
      if (left > 0) {
        --left;
        return STATUS_WMI_GUID_NOT_FOUND;
      }
    }
    if (winkernel::Description("smbios wmi", "normal") == "absent")
      return STATUS_WMI_GUID_NOT_FOUND;
  } else {
    std::vector<uint8_t> probe;
    // Only an unknown GUID is refused at open. Any other failure of this trial query is ignored
    // here and surfaces when the data is queried.
    if (winkernel::FxQueryWmi(*Guid, &probe) == STATUS_WMI_GUID_NOT_FOUND)
      return STATUS_WMI_GUID_NOT_FOUND;
  }
  auto* block = new winkernel::WmiBlock;
  block->guid = *Guid;
  *DataBlockObject = block;
  return STATUS_SUCCESS;
}

// Callers can ask for the size first: a null or short buffer returns STATUS_BUFFER_TOO_SMALL with
// the required bytes in InOutBufferSize. On success it holds the bytes written.
NTSTATUS IoWMIQueryAllData(PVOID DataBlockObject, PULONG InOutBufferSize, PVOID OutBuffer) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoWMIQueryAllData");
  NTSTATUS injected;
  if (winkernel::Injected("IoWMIQueryAllData", &injected)) return injected;
  auto* block = static_cast<winkernel::WmiBlock*>(DataBlockObject);
  if (!block || block->type != winkernel::kWmiBlockType) return STATUS_INVALID_HANDLE;
  std::vector<uint8_t> answer;
  if (block->guid == winkernel::kSmbiosRawGuid) {
    std::vector<uint8_t> raw;
    if (!sim::ReadRawSmbios(sim::Machine::Current(), &raw)) return STATUS_WMI_GUID_NOT_FOUND;
    answer = winkernel::SmbiosAllData(raw);
  } else {
    std::vector<uint8_t> instance;
    NTSTATUS status = winkernel::FxQueryWmi(block->guid, &instance);
    if (!NT_SUCCESS(status)) return status;
    answer = winkernel::SmbiosAllData(instance);
    // SmbiosAllData stamps its own GUID into the header, so the block's GUID replaces it at the
    // same offset.
    std::memcpy(&answer[24], &block->guid, sizeof(GUID));
  }
  ULONG needed = static_cast<ULONG>(answer.size());
  if (!OutBuffer || *InOutBufferSize < needed) {
    *InOutBufferSize = needed;
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(OutBuffer, answer.data(), needed);
  *InOutBufferSize = needed;
  return STATUS_SUCCESS;
}
