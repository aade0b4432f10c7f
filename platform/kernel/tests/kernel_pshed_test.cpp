// The platform error driver's side of a plug-in: registration checks, descriptor arrays passed
// through its allocator, NMI information, injection capabilities and injection.
#include <gtest/gtest.h>

#include <vector>

#include "ntddk.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

// Plays an error plug-in whose callbacks are plain functions, and drives it through the simulated
// platform error driver. The fixture fills a valid registration packet, each test registers it or
// a spoiled copy, and the platform side then calls back for sources, NMI information and
// injection. What the callbacks were asked is recorded in one global of this type, which the tests
// read afterwards.
struct TestPlugin {
  int nmi_calls = 0;
  ULONG nmi_source = 0xFFFFFFFF;  // the platform id of the source it was last asked about
  ULONGLONG injected = 0;
};
// Global because the callbacks ignore their context argument; SetUp resets it so that counts do
// not carry over between tests.
TestPlugin g_plugin;

// Replaces the caller's array with a larger one. With 3 sources coming in, it allocates 5, copies
// entries 0 to 2 and fills entries 3 and 4, whose ids equal their indexes. The old array is freed
// here and the new one passes to the caller.
NTSTATUS AddTwoSources(PVOID, PULONG count, PWHEA_ERROR_SOURCE_DESCRIPTOR* sources, PULONG length) {
  ULONG n = *count;
  auto* grown = static_cast<PWHEA_ERROR_SOURCE_DESCRIPTOR>(
      PshedAllocateMemory(static_cast<ULONG>((n + 2) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR))));
  // Leaves before anything is changed, so the caller still owns its old array with a matching
  // count.
  if (!grown) return STATUS_INSUFFICIENT_RESOURCES;
  // Fields that are not set below must read as zero and not as leftover pool contents.
  RtlZeroMemory(grown, (n + 2) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  RtlCopyMemory(grown, *sources, n * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  for (ULONG i = 0; i < 2; ++i) {
    grown[n + i].Length = sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
    grown[n + i].Version = WHEA_ERROR_SOURCE_DESCRIPTOR_VERSION_10;
    grown[n + i].Type = WheaErrSrcTypeGeneric;
    grown[n + i].PlatformErrorSourceId = n + i;
    grown[n + i].Info.GenericErrorDescriptor.Notify.Type =
        i == 0 ? WHEA_NOTIFICATION_TYPE_POLLED : WHEA_NOTIFICATION_TYPE_NMI;
  }
  // Only after the copy, and through the free that pairs with PshedAllocateMemory, the allocator
  // both sides share for this array.
  PshedFreeMemory(*sources);
  *sources = grown;
  *count = n + 2;
  *length += 2 * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
  return STATUS_SUCCESS;
}

// Counts a call only if it concerns a source of the NMI type and runs at HIGH_LEVEL, so nmi_calls
// proves both. The plug-in's own second source is notified by NMI but has the generic type, so it
// would be turned down.
NTSTATUS RetrieveNmi(PVOID, PWHEA_ERROR_SOURCE_DESCRIPTOR source, ULONGLONG, PWHEA_ERROR_PACKET) {
  if (source->Type != WheaErrSrcTypeNMI || KeGetCurrentIrql() != HIGH_LEVEL)
    return STATUS_NOT_SUPPORTED;
  g_plugin.nmi_calls++;
  g_plugin.nmi_source = source->PlatformErrorSourceId;
  return STATUS_SUCCESS;
}

NTSTATUS Capabilities(PVOID, PWHEA_ERROR_INJECTION_CAPABILITIES caps) {
  caps->AsULONG = 0x840;
  return STATUS_SUCCESS;
}

// Accepts a type that shares a bit with the reported capabilities: 0x40 & 0x840 is 0x40 and
// passes, 0x80 & 0x840 is 0 and fails. A refused type leaves injected as it was.
NTSTATUS Inject(PVOID, ULONGLONG type, ULONGLONG, ULONGLONG, ULONGLONG, ULONGLONG) {
  if (!(type & 0x840)) return STATUS_UNSUCCESSFUL;
  g_plugin.injected = type;
  return STATUS_SUCCESS;
}

class Pshed : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-pshed", d);
    g_plugin = {};
    // Zeroing leaves the callbacks that are not set below null.
    RtlZeroMemory(&packet_, sizeof packet_);
    packet_.Length = sizeof packet_;
    packet_.Version = WHEA_PLUGIN_REGISTRATION_PACKET_VERSION;
    packet_.FunctionalAreaMask = PshedFADiscovery | PshedFAErrorSourceControl |
                                 PshedFAErrorInfoRetrieval | PshedFAErrorInjection;
    packet_.Callbacks.GetAllErrorSources = AddTwoSources;
    packet_.Callbacks.RetrieveErrorInfo = RetrieveNmi;
    packet_.Callbacks.GetInjectionCapabilities = Capabilities;
    packet_.Callbacks.InjectError = Inject;
  }
  // The registration lives outside the fixture and would otherwise still be in place for the next
  // test.
  void TearDown() override { winkernel::PshedReset(); }
  simtest::MachineFolder folder_;
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet_;
};

TEST_F(Pshed, RegistrationChecksTheVersionAndLength) {
  // Asked before any plug-in is registered.
  EXPECT_EQ(winkernel::PshedGetAllErrorSources(0, nullptr), STATUS_NOT_SUPPORTED);
  // Each attempt starts from a good copy and spoils one field, so the refusal can only come from
  // that field.
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET bad = packet_;
  bad.Version = 0x20000;
  EXPECT_EQ(PshedRegisterPlugin(&bad), STATUS_INVALID_PARAMETER);
  bad = packet_;
  bad.Length = 136;
  EXPECT_EQ(PshedRegisterPlugin(&bad), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(PshedRegisterPlugin(&packet_), STATUS_SUCCESS);
  EXPECT_TRUE(winkernel::PshedPluginRegistered());
}

TEST_F(Pshed, SourcesNmiInformationCapabilitiesAndInjection) {
  ASSERT_EQ(PshedRegisterPlugin(&packet_), STATUS_SUCCESS);
  std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR> sources;
  EXPECT_EQ(winkernel::PshedGetAllErrorSources(3, &sources), STATUS_SUCCESS);
  // Three platform sources went in and the plug-in added two, with ids 3 and 4.
  ASSERT_EQ(sources.size(), 5u);
  EXPECT_EQ(sources[3].PlatformErrorSourceId, 3u);
  EXPECT_EQ(sources[4].PlatformErrorSourceId, 4u);
  EXPECT_EQ(sources[4].Info.GenericErrorDescriptor.Notify.Type, WHEA_NOTIFICATION_TYPE_NMI);
  EXPECT_EQ(winkernel::PoolCountForTag(0x44485350), 0u);  // every array went back to the allocator

  EXPECT_EQ(winkernel::PshedRetrieveNmiErrorInfo(), STATUS_SUCCESS);
  EXPECT_EQ(g_plugin.nmi_calls, 1);
  ULONG caps = 0;
  EXPECT_EQ(winkernel::PshedGetInjectionCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps, 0x840u);
  EXPECT_EQ(winkernel::PshedInjectError(0x40), STATUS_SUCCESS);
  EXPECT_EQ(g_plugin.injected, 0x40u);
  // 0x80 is not among the bits of 0x840, and the plug-in's refusal comes back unchanged.
  EXPECT_EQ(winkernel::PshedInjectError(0x80), STATUS_UNSUCCESSFUL);
}

// The machine's NMI reaches the plug-in's error information retrieval for the NMI source of the
// list it has given back: the platform's own (machine checks first, then the NMI source), with
// its two sources added, asked for once.
TEST_F(Pshed, AnNmiAsksThePluginAboutTheNmiSource) {
  ASSERT_EQ(PshedRegisterPlugin(&packet_), STATUS_SUCCESS);
  winkernel::RaiseNmi(2);
  EXPECT_EQ(g_plugin.nmi_calls, 1);
  // With two platform sources the plug-in's additions get ids 2 and 3, so 1 shows that the
  // platform's own NMI source was chosen, not the added one with NMI notification.
  EXPECT_EQ(g_plugin.nmi_source, 1u);  // the platform's sources: 0 machine check, 1 NMI
  winkernel::RaiseNmi(1);
  EXPECT_EQ(g_plugin.nmi_calls, 2);
  // A second NMI must not leave a descriptor array behind either.
  EXPECT_EQ(winkernel::PoolCountForTag(0x44485350), 0u);
  winkernel::PshedReset();
  winkernel::RaiseNmi(1);  // no plug-in: nothing asked
  EXPECT_EQ(g_plugin.nmi_calls, 2);
}

}  // namespace
