// System items: routines looked up by name, NMIs on several processors at once, bug-check
// callbacks during a simulated crash dump, the firmware's raw SMBIOS block through the kernel's
// WMI calls, and the registry roots drivers use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "ntddk.h"
#include "sim/machine/faults.h"
#include "sim/machine/kernel_controls.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

// SetUp opens a plain machine; a test that needs kernel settings calls Open again and goes on with
// the machine that describes.
class KernelSystem : public ::testing::Test {
 protected:
  void Open(const std::vector<std::array<std::string, 3>>& extra = {}) {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    for (const auto& e : extra) d.Set({{e[0], e[1], e[2]}});
    folder_.Open("kernel-system", d);
  }
  void SetUp() override { Open(); }
  // An armed fault would otherwise outlive its test and could fail a call in a later one.
  void TearDown() override { sim::ClearFaults(); }
  simtest::MachineFolder folder_;
};

// The result points at `text` and copies nothing, so the characters must outlive it; the callers
// pass literals.
UNICODE_STRING Name(const char16_t* text) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, text);
  return s;
}

TEST_F(KernelSystem, RoutinesAreFoundByNameUnlessTheSystemLacksThem) {
  UNICODE_STRING reg = Name(u"KeRegisterNmiCallback"), none = Name(u"KeNoSuchRoutine");
  EXPECT_EQ(MmGetSystemRoutineAddress(&reg), reinterpret_cast<PVOID>(&KeRegisterNmiCallback));
  EXPECT_EQ(MmGetSystemRoutineAddress(&none), nullptr);
  // The fault's name joins the call and the routine looked up, so the lookup that succeeded above
  // now answers null, as on a system without that routine.
  sim::FailCall("MmGetSystemRoutineAddress:KeRegisterNmiCallback", 1);
  EXPECT_EQ(MmGetSystemRoutineAddress(&reg), nullptr);
}

// Shared by the callbacks of all processors in a test. `calls` and `at_high` are atomic because
// they are counted outside the lock; `first_handled` is a plain int and may be changed only while
// `lock` is held.
struct NmiState {
  KSPIN_LOCK lock = 0;
  int first_handled = 0;
  std::atomic<int> calls{0};
  std::atomic<int> at_high{0};
};

BOOLEAN TestNmi(PVOID context, BOOLEAN handled) {
  auto* s = static_cast<NmiState*>(context);
  s->calls++;
  if (KeGetCurrentIrql() == HIGH_LEVEL) s->at_high++;
  KLOCK_QUEUE_HANDLE h;
  // The AtDpcLevel form leaves the IRQL alone. The ordinary form would set DISPATCH_LEVEL, which
  // is below the HIGH_LEVEL an NMI callback runs at.
  KeAcquireInStackQueuedSpinLockAtDpcLevel(&s->lock, &h);
  // The increment happens for each caller though the test is true only for the first, so four
  // processors leave the count at 4.
  if (s->first_handled++ == 0) {
    // only the first processor does the first-NMI work
  }
  KeReleaseInStackQueuedSpinLockFromDpcLevel(&h);
  // TRUE whatever earlier callbacks answered, so a processor that runs this callback counts as
  // having its NMI claimed.
  return static_cast<BOOLEAN>(handled || TRUE);
}

TEST_F(KernelSystem, NmiReachesFourProcessorsAtOnce) {
  NmiState state;
  PVOID handle = KeRegisterNmiCallback(TestNmi, &state);
  ASSERT_NE(handle, nullptr);
  // One flag for each processor, true where a callback claimed the NMI.
  std::vector<bool> claimed = winkernel::RaiseNmi(4);
  EXPECT_EQ(claimed, std::vector<bool>(4, true));
  EXPECT_EQ(state.calls.load(), 4);
  EXPECT_EQ(state.at_high.load(), 4);
  // The increment is not atomic, so two processors inside the lock together could lose a count and
  // leave fewer than 4.
  EXPECT_EQ(state.first_handled, 4);
  EXPECT_EQ(KeDeregisterNmiCallback(handle), STATUS_SUCCESS);
  // With the callback gone the NMIs are unclaimed and `calls` stays at 4. `state` is on the stack,
  // so the registration has to end before the test returns.
  EXPECT_EQ(winkernel::RaiseNmi(2), std::vector<bool>(2, false));
  EXPECT_EQ(state.calls.load(), 4);
}

// A hardware model in the kernel's process raises the machine's NMI line: every processor takes it.
TEST_F(KernelSystem, MachineNmiLineReachesTheKernel) {
  NmiState state;
  PVOID handle = KeRegisterNmiCallback(TestNmi, &state);
  ASSERT_NE(handle, nullptr);
  // This answer is a number, not a list of flags: the processors whose NMI was claimed, 4 with the
  // callback registered.
  EXPECT_EQ(sim::RaiseKernelNmi(4), 4);
  EXPECT_EQ(state.calls.load(), 4);
  EXPECT_EQ(state.at_high.load(), 4);
  EXPECT_EQ(KeDeregisterNmiCallback(handle), STATUS_SUCCESS);
  EXPECT_EQ(sim::RaiseKernelNmi(4), 0);  // taken, claimed by none
}

// `writes` grows with each callback, in order; the other fields are overwritten and show what the
// latest callback saw.
struct DumpLog {
  std::vector<KBUGCHECK_DUMP_IO_TYPE> writes;
  ULONG_PTR stop = 0, p1 = 0;
  KIRQL irql = 0;
};
// The callback's signature carries no context pointer, so it reports through a global, which the
// test clears first.
DumpLog g_dump;

void TestDumpCallback(KBUGCHECK_CALLBACK_REASON reason, PKBUGCHECK_REASON_CALLBACK_RECORD,
                      PVOID data, ULONG length) {
  // A failed ASSERT returns from the callback, so a wrong reason or length logs nothing and `data`
  // is never cast.
  ASSERT_EQ(reason, KbCallbackDumpIo);
  ASSERT_EQ(length, sizeof(KBUGCHECK_DUMP_IO));
  g_dump.writes.push_back(static_cast<PKBUGCHECK_DUMP_IO>(data)->Type);
  g_dump.stop = KiBugCheckData[0];
  g_dump.p1 = KiBugCheckData[1];
  g_dump.irql = KeGetCurrentIrql();
}

TEST_F(KernelSystem, CrashDumpOffersTheHeaderAndEachDataWrite) {
  g_dump = {};
  KBUGCHECK_REASON_CALLBACK_RECORD record;
  // Registration expects an initialised record. The kernel links the record itself, so this stack
  // variable must be deregistered before it goes out of scope.
  KeInitializeCallbackRecord(&record);
  static UCHAR component[] = "test";
  ASSERT_TRUE(
      KeRegisterBugCheckReasonCallback(&record, TestDumpCallback, KbCallbackDumpIo, component));
  // The last argument asks for three data writes, which gives the three KbDumpIoBody entries
  // between the header and the completion.
  winkernel::SimulateCrashDump(0xEA, 0x1234, 0, 0, 0, 3);
  std::vector<KBUGCHECK_DUMP_IO_TYPE> expected = {KbDumpIoHeader, KbDumpIoBody, KbDumpIoBody,
                                                  KbDumpIoBody, KbDumpIoComplete};
  EXPECT_EQ(g_dump.writes, expected);
  EXPECT_EQ(g_dump.stop, 0xEAu);
  EXPECT_EQ(g_dump.p1, 0x1234u);
  EXPECT_EQ(g_dump.irql, HIGH_LEVEL);
  EXPECT_TRUE(KeDeregisterBugCheckReasonCallback(&record));
  // The record is no longer registered, so a second removal answers FALSE.
  EXPECT_FALSE(KeDeregisterBugCheckReasonCallback(&record));
}

const GUID kSmbiosRaw = {
    0x8F680850, 0xA584, 0x11D1, {0xBF, 0x38, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};

// The all-data answer of the raw SMBIOS block.
std::vector<uint8_t> QuerySmbios(NTSTATUS* status) {
  PVOID block = nullptr;
  *status = IoWMIOpenBlock(&kSmbiosRaw, WMIGUID_QUERY, &block);
  // A failed open gives an empty answer, so its bytes must not be read; the status tells the
  // caller why.
  if (!NT_SUCCESS(*status)) return {};
  ULONG size = 0;
  // The first call has no buffer and only learns the size; the second fills a buffer of that size
  // and sets the status the caller sees.
  EXPECT_EQ(IoWMIQueryAllData(block, &size, nullptr), STATUS_BUFFER_TOO_SMALL);
  std::vector<uint8_t> answer(size);
  *status = IoWMIQueryAllData(block, &size, answer.data());
  ObDereferenceObject(block);
  return answer;
}

// Copied bytewise because `at` need not be aligned. There is no range check: four bytes must exist
// from `at` on.
ULONG U32(const std::vector<uint8_t>& v, size_t at) {
  ULONG x;
  std::memcpy(&x, &v[at], 4);
  return x;
}

TEST_F(KernelSystem, RawSmbiosBlockHasOneInstanceWithItsOffsetAtByte60) {
  NTSTATUS status;
  std::vector<uint8_t> answer = QuerySmbios(&status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(U32(answer, 52), 1u);  // one instance
  // Offset 44 holds the flags. Without the fixed-size flag, the words at 60 and 64 are the first
  // instance's offset and length; with it, the word at 60 would be a size shared by the instances.
  EXPECT_EQ(U32(answer, 44) & WNODE_FLAG_FIXED_INSTANCE_SIZE, 0u);
  ULONG offset = U32(answer, 60), length = U32(answer, 64);
  ASSERT_LE(offset + length, answer.size());
  // Four single bytes and the 32-bit size make an eight-byte header, so the size is at 4, the
  // table starts at 8, and the instance is eight bytes longer than its table.
  ULONG table = U32(answer, offset + 4);  // {method, major, minor, revision, u32 size, table}
  EXPECT_EQ(table + 8, length);
  EXPECT_EQ(answer[offset + 8], 0);  // the table starts with the BIOS information structure
}

TEST_F(KernelSystem, RawSmbiosBlockVariants) {
  Open({{"kernel", "smbios wmi", "two-instances"}});
  NTSTATUS status;
  EXPECT_EQ(U32(QuerySmbios(&status), 52), 2u);
  Open({{"kernel", "smbios wmi", "fixed-size"}});
  EXPECT_NE(U32(QuerySmbios(&status), 44) & WNODE_FLAG_FIXED_INSTANCE_SIZE, 0u);
  // The setting is a count: two opens fail and the third finds the block.
  Open({{"kernel", "smbios wmi open failures", "2"}});
  QuerySmbios(&status);
  EXPECT_EQ(status, STATUS_WMI_GUID_NOT_FOUND);
  QuerySmbios(&status);
  EXPECT_EQ(status, STATUS_WMI_GUID_NOT_FOUND);
  QuerySmbios(&status);
  EXPECT_EQ(status, STATUS_SUCCESS);
}

TEST_F(KernelSystem, RegistryRootsForServicesAndControl) {
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  reg.SetDword("HKLM\\System\\CurrentControlSet\\Services\\ACPI\\Parameters", "WHEAOSCImplemented",
               1);
  // Arrays, not literals, because the Rtl calls take a non-const PWSTR. The paths are relative to
  // the root named by the first argument.
  WCHAR acpi[] = u"\\ACPI\\Parameters", missing[] = u"\\NoSuchService";
  EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_SERVICES, acpi), STATUS_SUCCESS);
  EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_SERVICES, missing), STATUS_OBJECT_NAME_NOT_FOUND);
  WCHAR pshed[] = u"\\PSHED\\Plugins\\plugin";
  EXPECT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_CONTROL, pshed), STATUS_SUCCESS);
  // Null data of length 0 still creates the value, which the store then finds under the Control
  // key.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, pshed, u"plugin", REG_SZ, nullptr, 0),
            STATUS_SUCCESS);
  EXPECT_TRUE(
      reg.GetValue("HKLM\\System\\CurrentControlSet\\Control\\PSHED\\Plugins\\plugin", "plugin"));

  OBJECT_ATTRIBUTES attributes;
  // The Zw calls take a full object path; \Registry\Machine is what the store calls HKLM, so this
  // reaches the value set above.
  UNICODE_STRING path =
      Name(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ACPI\\Parameters");
  InitializeObjectAttributes(&attributes, &path, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key;
  ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), STATUS_SUCCESS);
  UNICODE_STRING value = Name(u"WHEAOSCImplemented");
  // The structure already includes the start of its data, so four more bytes are ample for a
  // DWORD.
  UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 4];
  ULONG length = 0;
  ASSERT_EQ(
      ZwQueryValueKey(key, &value, KeyValuePartialInformation, buffer, sizeof buffer, &length),
      STATUS_SUCCESS);
  auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
  EXPECT_EQ(info->Type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(*reinterpret_cast<ULONG*>(info->Data), 1u);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

// A driver's table of values under its service key: DWORDs stored directly, a default for a
// missing value, a required one that is missing, a string allocated for the caller, a
// multi-string handed to the routine string by string, a subkey's value, and a type check.
TEST_F(KernelSystem, QueryRegistryValuesReadsATable) {
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string key = "HKLM\\System\\CurrentControlSet\\Services\\wnxekon3core";
  reg.SetDword(key + "\\Parameters", "EnableWarningNmi", 1);
  reg.SetString(key + "\\Parameters", "Label", "core");
  reg.SetMultiString(key + "\\Parameters", "Ports", {"one", "two"});
  reg.SetDword(key + "\\Parameters\\Timers", "Interval", 10);
  WCHAR parameters[] = u"wnxekon3core\\Parameters";

  // The starting values differ from the expected ones, so a variable the query never writes shows
  // up: `missing` must go from 7 to the default 30.
  ULONG nmi = 7, missing = 7, fallback = 30, interval = 0;
  // A null Buffer makes the direct query allocate the string, which the test must free.
  UNICODE_STRING label{};
  std::vector<std::u16string> ports;
  // Called once for each string of the multi-string, with type REG_SZ and a byte length that
  // counts the terminator: "one" is 8 bytes, and 8 / 2 - 1 gives 3 characters. `entry` is the
  // table row's context, here `ports`.
  auto collect = [](PWSTR, ULONG type, PVOID data, ULONG length, PVOID, PVOID entry) {
    if (type == REG_SZ)
      static_cast<std::vector<std::u16string>*>(entry)->emplace_back(static_cast<WCHAR*>(data),
                                                                     length / sizeof(WCHAR) - 1);
    return STATUS_SUCCESS;
  };
  WCHAR nmi_name[] = u"EnableWarningNmi", absent[] = u"Absent", label_name[] = u"Label",
        ports_name[] = u"Ports", timers[] = u"Timers", interval_name[] = u"Interval";
  // Order matters: the subkey row moves the rows after it to Timers, so Interval must follow it
  // and the values of Parameters must precede it. The empty row ends the table.
  RTL_QUERY_REGISTRY_TABLE table[] = {
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, nmi_name, &nmi, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, absent, &missing, REG_DWORD, &fallback, 4},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, label_name, &label, REG_NONE, nullptr, 0},
      {collect, 0, ports_name, &ports, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_SUBKEY, timers, nullptr, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, interval_name, &interval, REG_NONE, nullptr, 0},
      {}};
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, parameters, table, nullptr, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(nmi, 1u);
  EXPECT_EQ(missing, 30u);
  EXPECT_EQ(std::u16string(label.Buffer, label.Length / sizeof(WCHAR)), u"core");
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(interval, 10u);
  RtlFreeUnicodeString(&label);

  // The required flag turns an absent value into an error where the table above used a default.
  // For a type check the expected type sits in the high bits of `default_type`: the stored DWORD
  // fails against REG_SZ and passes against REG_DWORD.
  struct Case {
    ULONG flags;
    PWSTR name;
    ULONG default_type;
    NTSTATUS status;
  } cases[] = {
      {RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED, absent, REG_NONE,
       STATUS_OBJECT_NAME_NOT_FOUND},
      {RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK, nmi_name,
       REG_SZ << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT, STATUS_OBJECT_TYPE_MISMATCH},
      {RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK, nmi_name,
       REG_DWORD << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    ULONG out = 0;
    RTL_QUERY_REGISTRY_TABLE one[] = {{nullptr, c.flags, c.name, &out, c.default_type, nullptr, 0},
                                      {}};
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, parameters, one, nullptr, nullptr),
              c.status)
        << c.flags;
  }
  WCHAR no_key[] = u"NoSuchService";
  // The row is not marked required; the error comes from the missing key itself, not from the
  // missing value.
  RTL_QUERY_REGISTRY_TABLE one[] = {
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, nmi_name, &nmi, REG_NONE, nullptr, 0}, {}};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, no_key, one, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
