// Miniport stand-in: the device requests it answers (standard query and private request).
#include <winerror.h>

#include <cstring>

#include "sim/standins/miniport.h"

namespace sim {

namespace w = miniport_wire;

namespace {

// Serves the device requests that reach a miniport through IoControl, which takes the lock, sends
// each request down one of two paths and logs the outcome. On the standard path Query has
// AnswerStandard build the bytes and reports failure as the returned Win32 code. On the private
// path AnswerPrivate builds them, and the outcome travels in a header in front of the data. Both
// paths build the whole answer in a vector before they check the caller's buffer, and apply a
// code's side effect only once the answer has been copied out.
constexpr uint32_t kErrorInvalidFunction = ERROR_INVALID_FUNCTION;
constexpr uint32_t kErrorInvalidParameter = ERROR_INVALID_PARAMETER;
constexpr uint32_t kErrorInsufficientBuffer = ERROR_INSUFFICIENT_BUFFER;
constexpr uint32_t kErrorNotSupported = ERROR_NOT_SUPPORTED;
constexpr uint32_t kErrorGenFailure = ERROR_GEN_FAILURE;
constexpr uint64_t kLinkSpeedUnknown = ~0ull;

// Copies the object's raw bytes, so T must be trivially copyable and laid out as the client
// expects. The type passed also sets the answer's size, which is why call sites cast to uint32_t.
template <class T>
void Put(std::vector<uint8_t>* answer, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  answer->assign(p, p + sizeof(T));
}

// The terminator counts towards the answer's size: a 9-character name needs a 10-byte buffer.
void PutText(std::vector<uint8_t>* answer, const std::string& text) {
  answer->assign(text.begin(), text.end());
  answer->push_back(0);
}

// 64-bit values go out in 8 bytes when the caller's buffer holds them, else as their low 32 bits.
void PutWide(std::vector<uint8_t>* answer, uint64_t value, uint32_t out_len) {
  // A buffer under 4 bytes also takes the narrow form, and Query's size check then refuses it.
  if (out_len >= 8)
    Put(answer, value);
  else
    Put(answer, static_cast<uint32_t>(value));
}

}  // namespace

// A result of 0 on the private path does not mean the code was answered, because its status is in
// the returned header. Failed requests are logged as well.
uint32_t Miniport::IoControl(uint32_t code, const void* in, uint32_t in_len, void* out,
                             uint32_t out_len, uint32_t* returned) {
  // The reading is taken before mutex_ is locked and stored after, so IoControl does not hold the
  // lock while it waits for the reading.
  std::optional<uint8_t> model = ReadModelTemperature();
  std::lock_guard<std::mutex> lock(mutex_);
  model_celsius_ = model;
  // Cleared up front so that every failing path reports 0 bytes; Query and Private set it only
  // after writing to the output.
  if (returned) *returned = 0;
  uint32_t query_code = 0, status = 0, result;
  if (d_.gone) {
    // The code is still extracted for the request log; input shorter than 4 bytes leaves it 0.
    if (in && in_len >= 4) std::memcpy(&query_code, in, 4);
    result = kMiniportErrorDeviceRemoved;
  } else if (code == w::kIoctlNdisQueryGlobalStats) {
    result = Query(in, in_len, out, out_len, returned, &query_code);
  } else if (code == w::kIoctlPrivateRequest) {
    result = Private(in, in_len, out, out_len, returned, &query_code, &status);
  } else {
    result = kErrorInvalidFunction;
  }
  // A long-running machine keeps only the recent requests.
  constexpr size_t kKeptRequests = 4096;
  // At 4096 entries the oldest 2048 go in one step, so the erase does not recur on each later
  // request.
  if (requests_.size() >= kKeptRequests)
    requests_.erase(requests_.begin(), requests_.begin() + kKeptRequests / 2);
  requests_.push_back({code, query_code, result, status});
  return result;
}

uint32_t Miniport::Query(const void* in, uint32_t in_len, void* out, uint32_t out_len,
                         uint32_t* returned, uint32_t* oid) {
  if (!in || in_len < 4) return kErrorInvalidParameter;
  // Stored through the pointer before anything can fail, so the log shows the code of a refused
  // query too.
  std::memcpy(oid, in, 4);
  auto forced = d_.query_error.find(*oid);
  // A forced error of 0 counts as none, and the query is answered normally.
  if (forced != d_.query_error.end() && forced->second != 0) return forced->second;
  std::vector<uint8_t> answer;
  uint32_t error = AnswerStandard(*oid, out_len, &answer);
  if (error) return error;
  // A short buffer is left untouched: the 152-byte statistics record offered 151 bytes writes
  // nothing.
  if (!out || answer.size() > out_len) return kErrorInsufficientBuffer;
  std::memcpy(out, answer.data(), answer.size());
  if (returned) *returned = static_cast<uint32_t>(answer.size());
  // Stop and start act through this path as through the private request.
  if (*oid >= w::kFirstPrivateOid) ApplyPrivateEffect(*oid);
  return 0;
}

// Tries the fixed records first, then the counter table, then the private codes. out_len only
// chooses the width of 64-bit values; whether the answer fits is left to Query.
uint32_t Miniport::AnswerStandard(uint32_t oid, uint32_t out_len,
                                  std::vector<uint8_t>* answer) const {
  // One snapshot serves the whole answer, so totals and per-kind counters in a record belong to
  // the same moment.
  MiniportCounters c = CountersLocked();
  bool connected = MediaConnectedLocked();
  switch (oid) {
    case w::kOidGenStatistics: {
      // Below version 6 the record is refused with the same error as an unknown code, while the
      // single counters in the table further down are still answered.
      if (d_.ndis_version < 6) return kErrorInvalidParameter;
      w::NdisStatisticsInfo s{};
      s.header = {w::kNdisObjectTypeDefault, w::kNdisStatisticsInfoRevision, sizeof s};
      s.supported_statistics = w::kStatisticsAllValid;
      s.in_discards = c.rx_discards;
      s.in_errors = c.rx_errors;
      s.in_octets = c.RxOctets();
      s.in_unicast_packets = c.rx_frames[0];
      s.in_multicast_packets = c.rx_frames[1];
      s.in_broadcast_packets = c.rx_frames[2];
      s.out_octets = c.TxOctets();
      s.out_unicast_packets = c.tx_frames[0];
      s.out_multicast_packets = c.tx_frames[1];
      s.out_broadcast_packets = c.tx_frames[2];
      s.out_errors = c.tx_errors;
      s.out_discards = c.tx_discards;
      s.in_unicast_octets = c.rx_octets[0];
      s.in_multicast_octets = c.rx_octets[1];
      s.in_broadcast_octets = c.rx_octets[2];
      s.out_unicast_octets = c.tx_octets[0];
      s.out_multicast_octets = c.tx_octets[1];
      s.out_broadcast_octets = c.tx_octets[2];
      Put(answer, s);
      return 0;
    }
    case w::kOidGenLinkState: {
      if (d_.ndis_version < 6) return kErrorInvalidParameter;
      w::NdisLinkState s{};
      s.header = {w::kNdisObjectTypeDefault, w::kNdisLinkStateRevision, sizeof s};
      s.media_connect_state =
          connected ? w::kMediaConnectStateConnected : w::kMediaConnectStateDisconnected;
      s.media_duplex_state = d_.full_duplex ? w::kMediaDuplexStateFull : w::kMediaDuplexStateHalf;
      // 10000 Mbit/s becomes 10000000000 bit/s, which does not fit in 32 bits.
      uint64_t bps = connected ? d_.link_speed_mbps * 1000000 : kLinkSpeedUnknown;
      s.xmit_link_speed = bps;
      s.rcv_link_speed = bps;
      s.pause_functions = w::kPauseFunctionsSendAndReceive;
      s.auto_negotiation_flags = connected ? 0x7 : 0;  // speed and duplex auto-negotiated
      Put(answer, s);
      return 0;
    }
    case w::kOidGenMediaConnectStatus:
      Put(answer, connected ? w::kMediaStateConnected : w::kMediaStateDisconnected);
      return 0;
    case w::kOidGenLinkSpeed:
      PutWide(answer, d_.link_speed_mbps * 10000, out_len);  // 100 bit/s units
      return 0;
    case w::kOid8023PermanentAddress:
      answer->assign(d_.permanent_address, d_.permanent_address + 6);
      return 0;
    case w::kOid8023CurrentAddress:
      answer->assign(d_.current_address, d_.current_address + 6);
      return 0;
    case w::kOidGenMaximumTotalSize:
      Put(answer, d_.maximum_total_size);
      return 0;
    case w::kOidGenCurrentPacketFilter:
      Put(answer, d_.packet_filter);
      return 0;
    case w::kOidGenVendorDescription:
      PutText(answer, d_.vendor_description);
      return 0;
    case w::kOidOrvikDeviceName:
      PutText(answer, d_.device_name);
      return 0;
    default:
      break;
  }
  struct Counter {
    uint32_t oid;
    uint64_t value;
  };
  // In the frame and octet arrays index 0 is directed traffic, 1 multicast and 2 broadcast.
  const Counter counters[] = {
      {w::kOidGenXmitOk, c.TxOk()},
      {w::kOidGenRcvOk, c.RxOk()},
      {w::kOidGenXmitError, c.tx_errors},
      {w::kOidGenRcvError, c.rx_errors},
      {w::kOidGenRcvNoBuffer, c.rx_discards},
      {w::kOidGenDirectedBytesXmit, c.tx_octets[0]},
      {w::kOidGenDirectedFramesXmit, c.tx_frames[0]},
      {w::kOidGenMulticastBytesXmit, c.tx_octets[1]},
      {w::kOidGenMulticastFramesXmit, c.tx_frames[1]},
      {w::kOidGenBroadcastBytesXmit, c.tx_octets[2]},
      {w::kOidGenBroadcastFramesXmit, c.tx_frames[2]},
      {w::kOidGenDirectedBytesRcv, c.rx_octets[0]},
      {w::kOidGenDirectedFramesRcv, c.rx_frames[0]},
      {w::kOidGenMulticastBytesRcv, c.rx_octets[1]},
      {w::kOidGenMulticastFramesRcv, c.rx_frames[1]},
      {w::kOidGenBroadcastBytesRcv, c.rx_octets[2]},
      {w::kOidGenBroadcastFramesRcv, c.rx_frames[2]},
  };
  for (const Counter& counter : counters) {
    if (counter.oid != oid) continue;
    PutWide(answer, counter.value, out_len);
    return 0;
  }
  // The maker's codes go through the private request; answered here only when switched on.
  if (oid >= w::kFirstPrivateOid && d_.private_on_standard_path) {
    // A status set for this code outranks the one set for all codes, even when it is 0, which
    // means a normal answer.
    uint32_t status = d_.private_status.value_or(0);
    auto forced = d_.code_status.find(oid);
    if (forced != d_.code_status.end()) status = forced->second;
    if (status == 0) status = AnswerPrivate(oid, answer);
    if (status == 0) return 0;
    // This path has no header to carry a status, so it is reduced to one of two Win32 errors.
    return status == w::kStatusNotSupported ? kErrorNotSupported : kErrorGenFailure;
  }
  return kErrorInvalidParameter;
}

// Builds the answer without checking sizes or changing state; the callers do both. For an
// unsupported code the vector is left as it was.
uint32_t Miniport::AnswerPrivate(uint32_t code, std::vector<uint8_t>* answer) const {
  switch (code) {
    case w::kOidOrvikThermalSensorData:
      Put(answer, ThermalLocked());
      return w::kStatusSuccess;
    case w::kOidOrvikFcMode:
      Put(answer, static_cast<uint32_t>(d_.fc_mode));
      return w::kStatusSuccess;
    case w::kOidOrvikLinkStatusChangesCount:
      Put(answer, link_changes_);
      return w::kStatusSuccess;
    case w::kOidOrvikAdapterFeaturesEnabled:
      Put(answer, d_.features);
      return w::kStatusSuccess;
    case w::kOidOrvikGetVmqQueueInfo: {
      // The answer has the record's full size, but only the fields before the queues array are
      // filled in; the queue entries stay zero.
      answer->assign(w::kVmqQueueInfoSize, 0);
      w::VmqQueueInfo head{};
      head.revision = 1;
      head.queue_count = d_.vmq_queues;
      std::memcpy(answer->data(), &head, offsetof(w::VmqQueueInfo, queues));
      return w::kStatusSuccess;
    }
    case w::kOidOrvikSriovQueueInfo: {
      answer->assign(w::kSriovQueueInfoSize, 0);
      w::SriovQueueInfo head{};
      head.revision = 1;
      head.function_count = d_.sriov_functions;
      std::memcpy(answer->data(), &head, offsetof(w::SriovQueueInfo, functions));
      return w::kStatusSuccess;
    }
    case w::kOidOrvikPcieErrors: {
      w::PcieErrors e{d_.pcie_errors[0], d_.pcie_errors[1], d_.pcie_errors[2],
                      d_.pcie_errors[3], d_.pcie_errors[4], d_.pcie_errors[5]};
      Put(answer, e);
      return w::kStatusSuccess;
    }
    case w::kOidOrvikDeviceName:
      PutText(answer, d_.device_name);
      return w::kStatusSuccess;
    case w::kOidOrvikDriverStop:
    case w::kOidOrvikDriverStart:
      // Only the 4-byte zero result is built here; stopping or starting is left to
      // ApplyPrivateEffect once the result has been delivered.
      Put(answer, static_cast<uint32_t>(0));
      return w::kStatusSuccess;
    default:
      return w::kStatusNotSupported;
  }
}

uint32_t Miniport::Private(const void* in, uint32_t in_len, void* out, uint32_t out_len,
                           uint32_t* returned, uint32_t* query_code, uint32_t* status) {
  if (!in || in_len < w::kPrivateHeaderSize) return kErrorInvalidParameter;
  w::PrivateRequestHeader header;
  // Working on a copy lets the caller pass one buffer as both input and output.
  std::memcpy(&header, in, sizeof header);
  *query_code = header.query_code;
  if (!out || out_len < w::kPrivateHeaderSize) return kErrorInsufficientBuffer;
  uint32_t capacity = out_len - w::kPrivateHeaderSize;
  auto* data = static_cast<uint8_t*>(out) + w::kPrivateHeaderSize;

  uint32_t io_error = 0;
  // This error becomes the return value only; the header, and the data if there is any, are still
  // written.
  if (auto it = d_.code_io_error.find(header.query_code); it != d_.code_io_error.end())
    io_error = it->second;
  uint32_t forced = d_.private_status.value_or(0);
  if (auto it = d_.code_status.find(header.query_code); it != d_.code_status.end())
    forced = it->second;

  std::vector<uint8_t> answer;
  // A nonzero forced status skips AnswerPrivate, so no data is copied and no side effect follows.
  header.status = forced ? forced : AnswerPrivate(header.query_code, &answer);
  header.length = 0;
  uint32_t copied = 0;
  if (header.status == w::kStatusSuccess) {
    if (answer.size() > capacity) {
      // Too small: the size needed goes back in the length, no data.
      header.status = w::kStatusBufferTooSmall;
      header.length = static_cast<uint32_t>(answer.size());
    } else {
      std::memcpy(data, answer.data(), answer.size());
      copied = header.length = static_cast<uint32_t>(answer.size());
      ApplyPrivateEffect(header.query_code);
    }
  }
  // Written last because status and length are settled only now. When the data area is too small,
  // the length names the size needed while the returned count covers just the header.
  std::memcpy(out, &header, sizeof header);
  *status = header.status;
  if (returned) *returned = w::kPrivateHeaderSize + copied;
  return io_error;
}

}  // namespace sim
