// One data cycle of a card: its ports' statistics and link state, the NIC maker's counters, the
// bus utilisation, and the records written while the card is held.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data_adapter.h"

namespace nictherm {

using namespace miniport_wire;

namespace {

constexpr uint8_t kLinkUp = 3;
constexpr uint8_t kLinkDown = 1;
// Kept as a bit beside the link state: up and changed gives 3 | 4 = 7, down and changed 1 | 4 = 5.
constexpr uint8_t kLinkChanged = 4;
constexpr uint32_t kPromiscuousFilter = 0x20;
constexpr uint32_t kLsoMaxOffload = 0x40000;
constexpr uint16_t kLsoMinSegments = 2;
constexpr uint8_t kPowerState = 2;

// A counter that went backwards restarted (the driver was reloaded): what it counts now is all
// that was counted since.
uint64_t Difference(uint64_t now, uint64_t before) {
  // 150 after 100 gives 50; 30 after 100 gives 30 rather than a difference wrapped to nearly 2^64.
  return now >= before ? now - before : now;
}

// Bits moved, saturating: a total beyond 64 bits is more than any window holds.
uint64_t AddBits(uint64_t total, uint64_t count, uint64_t bits_each) {
  // The room left is divided instead of the count multiplied, so the test itself cannot overflow.
  // bits_each must not be 0.
  if (count > (UINT64_MAX - total) / bits_each) return UINT64_MAX;
  return total + count * bits_each;
}

// Share of the window in percent, at most 100, rounded down. Below 100 the share is two decimal
// digits of bits / window, each found by adding the remainder ten times and taking out a window
// whenever the sum reaches one, so that no product leaves 64 bits.
uint8_t Percent(uint64_t bits, uint64_t window) {
  if (bits >= window) return 100;
  uint32_t percent = 0;
  uint64_t remainder = bits;  // below the window throughout
  for (int digit = 0; digit < 2; ++digit) {
    uint64_t sum = 0;
    uint32_t windows = 0;
    for (int i = 0; i < 10; ++i) {
      // The remainder is below the window, so this subtraction cannot wrap. With 50 bits in a
      // window of 200, ten additions make 500: two windows and 100 left. Ten times 100 makes 1000:
      // five windows and nothing left, so the result is 25.
      if (sum >= window - remainder) {
        sum -= window - remainder;
        ++windows;
      } else {
        sum += remainder;
      }
    }
    percent = percent * 10 + windows;
    remainder = sum;
  }
  return static_cast<uint8_t>(percent);
}

// Two zero bytes, then the six address bytes in transmission order.
void PutMac(uint8_t (&field)[8], const uint8_t* address) {
  field[0] = 0;
  field[1] = 0;
  std::memcpy(field + 2, address, kMacAddressSize);
}

// The value is both sent and overwritten by the answer, so callers clear it first. A failure can
// come with error 0, for example when the miniport's device could not be opened.
template <class T>
bool Private(MiniportInterface* m, uint32_t code, T* value, uint32_t* error) {
  return m->PrivateRequest(code, value, sizeof(*value), nullptr, nullptr, error);
}

}  // namespace

// The record still holds the totals of the last cycle that was read, so the differences for
// ComputeBusUtilisation must be taken before any counter is set; afterwards they would all be 0. A
// failed link, flow control or link change query does not stop the rest.
void OcbbAdapter::UpdatePort(uint32_t i, const NdisStatistics& s, uint64_t received,
                             uint64_t transmitted) {
  optioncard::LopdPortRecord& r = ports[i];
  MiniportInterface* m = miniports[i];
  differences[i][kTxFrames] = Difference(transmitted, r.txframes.Get());
  differences[i][kTxOctets] = Difference(s.out_octets, r.txbytes.Get());
  differences[i][kRxFrames] = Difference(received, r.rxframes.Get());
  differences[i][kRxOctets] = Difference(s.in_octets, r.rxbytes.Get());

  r.porttype = 1;
  r.portid = static_cast<uint8_t>(i);

  NdisLinkState link;
  std::memset(&link, 0, sizeof(link));
  if (m->QueryLinkState(&link) && link.media_connect_state == kMediaConnectStateConnected) {
    r.linkstat = kLinkUp;
    // QueryLinkState answers in units of 100 bits per second, so the record holds units of 100
    // Mbit/s: 10 Gbit/s arrives as 100000000 and is stored as 100.
    r.portsped.Set(static_cast<uint32_t>(link.xmit_link_speed / 1000000));
  } else {
    r.linkstat = kLinkDown;
    r.portsped.Set(0);
  }

  uint32_t error = 0;
  uint32_t fc_mode = 0;
  if (Private(m, kOidOrvikFcMode, &fc_mode, &error)) {
    r.xflowctl = static_cast<uint8_t>(fc_mode & 0xFF);
  } else {
    printf("Unable to query OID_ORVIK_FC_MODE, returned error 0x%X\n", error);
  }

  r.partnsen = 0;
  r.rxdrops.Set(static_cast<uint32_t>(s.in_discards));
  r.rxerrors.Set(static_cast<uint32_t>(s.in_errors));
  r.rxupacks.Set(s.in_unicast_packets);
  r.rxmpacks.Set(s.in_multicast_packets);
  r.rxbpacks.Set(s.in_broadcast_packets);
  r.txupacks.Set(s.out_unicast_packets);
  r.txmpacks.Set(s.out_multicast_packets);
  r.txbpacks.Set(s.out_broadcast_packets);
  r.txerrors.Set(static_cast<uint32_t>(s.out_errors));
  r.txdrops.Set(static_cast<uint32_t>(s.out_discards));
  r.rxframes.Set(received);
  r.rxbytes.Set(s.in_octets);
  r.txframes.Set(transmitted);
  r.txbytes.Set(s.out_octets);

  uint32_t changes = 0;
  if (Private(m, kOidOrvikLinkStatusChangesCount, &changes, &error)) {
    // linkstat was written afresh above, so the changed bit lasts only for the cycle in which the
    // count rose past the remembered one.
    if (changes > link_changes[i]) {
      r.linkstat |= kLinkChanged;
      link_changes[i] = changes;
    }
  } else {
    printf("Unable to query OID_ORVIK_LINK_STATUS_CHANGES_COUNT, returned error 0x%X\n", error);
  }
}

// Uses the statistics that Update already fetched for UpdatePort and adds the function's own
// queries. Each of those stands alone: a failed one leaves its field as it was, except for the
// addresses, which become zeros.
bool OcbbAdapter::UpdateFunction(uint32_t i, const NdisStatistics& s, uint64_t received,
                                 uint64_t transmitted) {
  MiniportInterface* m = miniports[i];
  if (m == nullptr) return false;
  optioncard::LopdFunctionRecord& r = functions[i];
  r.functype = 1;
  r.funcid = static_cast<uint8_t>(i);

  uint8_t permanent[kAddressBufferSize] = {};
  uint8_t current[kAddressBufferSize] = {};
  if (!m->QueryPermanentAddress(permanent)) std::memset(permanent, 0, sizeof(permanent));
  PutMac(r.macburn, permanent);
  uint8_t none[kMacAddressSize] = {};
  bool have_current = m->QueryCurrentAddress(current);
  // maclla1 is filled only when the current address differs from the permanent one. A permanent
  // address that could not be read counts as zeros, so a current address then still appears here.
  PutMac(r.maclla1,
         have_current && std::memcmp(current, permanent, kMacAddressSize) != 0 ? current : none);
  PutMac(r.maclla2, none);

  uint32_t mtu = 0;
  if (m->QueryMaximumTotalSize(&mtu)) r.mtusize.Set(static_cast<uint16_t>(mtu));

  uint32_t error = 0;
  uint32_t features = 0;
  if (Private(m, kOidOrvikAdapterFeaturesEnabled, &features, &error)) {
    uint16_t flags = 0;
    if (features & kFeaturesForFlagBit0) flags |= 1;
    if (features & kFeaturesForFlagBit1) flags |= 2;
    r.featflag.Set(flags);
  } else {
    printf("Unable to query OID_ORVIK_ADAPTER_FEATURES_ENABLED, returned error 0x%X\n", error);
  }

  r.lsomaxol.Set(kLsoMaxOffload);
  r.lsominct.Set(kLsoMinSegments);
  uint32_t filter = 0;
  if (m->QueryPacketFilter(&filter)) r.prommode = (filter & kPromiscuousFilter) ? 1 : 0;

  r.rxffram.Set(received);
  r.rxfbyte.Set(s.in_octets);
  r.txffram.Set(transmitted);
  r.txfbyte.Set(s.out_octets);
  r.iovotype = 0;

  // The queue answers are large: taken from the heap for the request and given back at once.
  if (auto* vmq = static_cast<VmqQueueInfo*>(std::calloc(1, sizeof(VmqQueueInfo)))) {
    if (Private(m, kOidOrvikGetVmqQueueInfo, vmq, &error)) {
      r.nbrnqvmq.Set(vmq->queue_count);
    } else if (error == 50) {
      // 50 is kQueryNotSupported, PrivateRequest's code for a miniport that refuses the request as
      // unsupported; only the message differs from other failures.
      printf("OID_ORVIK_GET_VMQ_QUEUE_INFO is not supported, returned error 0x%X\n", error);
    } else {
      printf("Unable to query OID_ORVIK_GET_VMQ_QUEUE_INFO, returned error 0x%X\n", error);
    }
    std::free(vmq);
  }
  if (auto* sriov = static_cast<SriovQueueInfo*>(std::calloc(1, sizeof(SriovQueueInfo)))) {
    if (Private(m, kOidOrvikSriovQueueInfo, sriov, &error)) {
      r.funcnbr = sriov->function_count;
    } else if (error == 50) {
      printf("OID_ORVIK_SRIOV_QUEUE_INFO is not supported, returned error 0x%X\n", error);
    } else {
      printf("Unable to query OID_ORVIK_SRIOV_QUEUE_INFO, returned error 0x%X\n", error);
    }
    std::free(sriov);
  }
  PcieErrors pcie;
  std::memset(&pcie, 0, sizeof(pcie));
  if (Private(m, kOidOrvikPcieErrors, &pcie, &error)) {
    const uint32_t words[6] = {pcie.error_capability,   pcie.uncorrectable_status,
                               pcie.uncorrectable_mask, pcie.correctable_status,
                               pcie.correctable_mask,   pcie.advanced_capabilities_control};
    for (int w = 0; w < 6; ++w) r.perr[w].Set(words[w]);
  } else {
    printf("Unable to query OID_ORVIK_PCIE_ERRORS, returned error 0x%X\n", error);
  }
  return true;
}

// The window is the number of bits the link can move in one interval of whole seconds: 8000000000
// per second over 60000 ms gives 480000000000. An interval under 1000 ms makes it 0, and both
// shares are then 0, where Percent would answer 100.
void OcbbAdapter::ComputeBusUtilisation() {
  power.pwrstate = kPowerState;
  uint64_t window = link_capacity * (interval_ms / 1000);
  if (link_capacity == 0 || window == 0) {
    power.busrxut = 0;
    power.bustxut = 0;
    return;
  }
  uint64_t tx = 0, rx = 0;
  for (uint32_t p = 0; p < kMaxPorts; ++p) {
    // Each frame counts 256 bits on top of its octets: 1000 frames with 1000000 octets make 256000
    // + 8000000 = 8256000 bits.
    tx = AddBits(AddBits(tx, differences[p][kTxFrames], 256), differences[p][kTxOctets], 8);
    rx = AddBits(AddBits(rx, differences[p][kRxFrames], 256), differences[p][kRxOctets], 8);
  }
  power.bustxut = Percent(tx, window);
  power.busrxut = Percent(rx, window);
}

// Returns the milliseconds slept for the lock, which RunCycle sums over the cards to work out the
// next wait. Once the lock is held there is no early return, so the unlock at the end is always
// reached.
uint32_t OcbbAdapter::Update() {
  if (cards == nullptr) return 0;
  uint32_t waited = 0;
  if (!cards->LockOcbbCard(key)) {
    Sleep(kLockRetryMs);
    waited = kLockRetryMs;
    if (!cards->LockOcbbCard(key)) return kLockRetryMs;  // busy: skipped this cycle, not released
  }
  DataNode* node = cards->FindDataNode(key);
  if (node != nullptr && node->Row != nullptr) {
    uint32_t n = node->Row->PortCount & 0xFF;
    if (n > kMaxPorts) n = kMaxPorts;
    for (uint32_t i = 0; i < n; ++i) {
      NdisStatistics s;
      std::memset(&s, 0, sizeof(s));
      // A port without an interface gets another try in each cycle; m is read only after it.
      if (miniports[i] == nullptr) RebindFunction(i);
      uint64_t received = 0, transmitted = 0;
      MiniportInterface* m = miniports[i];
      if (m != nullptr && m->QueryStatistics(&s) && m->QueryReceiveOk(&received) &&
          m->QueryTransmitOk(&transmitted)) {
        UpdatePort(i, s, received, transmitted);
        UpdateFunction(i, s, received, transmitted);
      } else {
        // Type 0 marks both records as not read in this cycle. Their counters keep the last good
        // totals, and the cleared differences keep the port out of the bus utilisation.
        ports[i].porttype = 0;
        functions[i].functype = 0;
        for (uint64_t& d : differences[i]) d = 0;
      }
    }
    ComputeBusUtilisation();
    // Nothing is written while paused, nor into an entry too small for the cycle's records.
    bool running = events != nullptr && events->RunGateOpen();
    // The gate is looked at after the queries, because a pause in mid-cycle makes them fail and
    // turns the types to 0.
    if (running && cards->EntryHoldsRecords(key, n, n)) {
      cards->WriteLopdPowerRecord(key, &power);
      for (uint32_t i = 0; i < n; ++i) cards->WriteLopdPortRecord(key, &ports[i]);
      for (uint32_t i = 0; i < n; ++i) cards->WriteLopdFunctionRecord(key, &functions[i]);
    }
  }
  cards->UnlockOcbbCard(key);
  return waited;
}

}  // namespace nictherm
