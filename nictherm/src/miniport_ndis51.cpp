// Miniports of the older driver model: the statistics record and the link state assembled from
// the individual counters and the older media connect coding.
#include <cstdio>
#include <cstring>

#include "miniport.h"

namespace nictherm {

using namespace miniport_wire;

namespace {

// Pairs a query with the record member it fills, so that one loop in QueryStatistics can serve all
// the counters.
struct CounterQuery {
  uint32_t oid;
  const char* name;
  uint64_t NdisStatistics::*field;
  bool quiet;  // a failure prints nothing
};

struct ByteQuery {
  uint32_t oid;
  const char* name;
};

// Every counter here is required: the first one that fails ends QueryStatistics with false, also
// when it is a quiet one.
constexpr CounterQuery kCounters[] = {
    {kOidGenRcvNoBuffer, "OID_GEN_RCV_NO_BUFFER", &NdisStatistics::in_discards, false},
    {kOidGenRcvError, "OID_GEN_RCV_ERROR", &NdisStatistics::in_errors, true},
    {kOidGenDirectedFramesRcv, "OID_GEN_DIRECTED_FRAMES_RCV", &NdisStatistics::in_unicast_packets,
     false},
    {kOidGenMulticastFramesRcv, "OID_GEN_MULTICAST_FRAMES_RCV",
     &NdisStatistics::in_multicast_packets, false},
    {kOidGenBroadcastFramesRcv, "OID_GEN_BROADCAST_FRAMES_RCV",
     &NdisStatistics::in_broadcast_packets, false},
    {kOidGenDirectedFramesXmit, "OID_GEN_DIRECTED_FRAMES_XMIT",
     &NdisStatistics::out_unicast_packets, false},
    {kOidGenMulticastFramesXmit, "OID_GEN_MULTICAST_FRAMES_XMIT",
     &NdisStatistics::out_multicast_packets, false},
    {kOidGenBroadcastFramesXmit, "OID_GEN_BROADCAST_FRAMES_XMIT",
     &NdisStatistics::out_broadcast_packets, false},
    {kOidGenXmitError, "OID_GEN_XMIT_ERROR", &NdisStatistics::out_errors, false},
};

// The sum in QueryStatistics takes arrays of exactly three queries, so another entry here needs a
// change there.
constexpr ByteQuery kReceivedBytes[] = {
    {kOidGenDirectedBytesRcv, "OID_GEN_DIRECTED_BYTES_RCV"},
    {kOidGenMulticastBytesRcv, "OID_GEN_MULTICAST_BYTES_RCV"},
    {kOidGenBroadcastBytesRcv, "OID_GEN_BROADCAST_BYTES_RCV"},
};
constexpr ByteQuery kTransmittedBytes[] = {
    {kOidGenDirectedBytesXmit, "OID_GEN_DIRECTED_BYTES_XMIT"},
    {kOidGenMulticastBytesXmit, "OID_GEN_MULTICAST_BYTES_XMIT"},
    {kOidGenBroadcastBytesXmit, "OID_GEN_BROADCAST_BYTES_XMIT"},
};

}  // namespace

// On failure the record may be partly filled, so its contents count only when the result is true.
bool MiniportInterfaceNDIS51::QueryStatistics(NdisStatistics* statistics) {
  if (statistics == nullptr) return false;
  std::memset(statistics, 0, sizeof(*statistics));
  for (const CounterQuery& q : kCounters) {
    // Cleared for each query, so that a miniport answering with only 4 bytes leaves the upper half
    // 0.
    uint64_t value = 0;
    if (!QueryOid(q.oid, q.name, &value, sizeof(value), nullptr, nullptr, q.quiet)) return false;
    statistics->*q.field = value;
  }
  // Octets are the sum of the three kinds; a kind the miniport does not keep counts as 0.
  auto sum = [this](const ByteQuery(&queries)[3], uint64_t* total) {
    *total = 0;
    for (const ByteQuery& q : queries) {
      uint64_t value = 0;
      DWORD returned = 0, error = 0;
      if (!QueryOid(q.oid, q.name, &value, sizeof(value), &returned, &error, true)) {
        printf("Unable to query %s, returned error 0x%X, bytes returned %ld\n", q.name, error,
               returned);
        // Only this error means a kind that is not kept. With 1000 directed bytes, this error for
        // multicast and 50 broadcast bytes, the total is 1050. Any other failure, including a
        // request that was never sent with error 0, ends the sum.
        if (error != ERROR_INVALID_PARAMETER) return false;
        value = 0;
      }
      *total += value;
    }
    return true;
  };
  return sum(kReceivedBytes, &statistics->in_octets) &&
         sum(kTransmittedBytes, &statistics->out_octets);
}

// Every media state other than connected becomes disconnected. The state is stored before the
// speed is asked for, so a false result can leave it set; UpdatePort looks at it only after a true
// one.
bool MiniportInterfaceNDIS51::QueryLinkState(NdisLinkState* state) {
  if (state == nullptr) return false;
  uint32_t media = 0;
  if (!QueryOid(kOidGenMediaConnectStatus, "OID_GEN_MEDIA_CONNECT_STATUS", &media, sizeof(media)))
    return false;
  state->media_connect_state =
      media == kMediaStateConnected ? kMediaConnectStateConnected : kMediaConnectStateDisconnected;
  uint64_t speed = 0;
  if (!QueryOid(kOidGenLinkSpeed, "OID_GEN_LINK_SPEED", &speed, sizeof(speed))) return false;
  state->xmit_link_speed = speed;  // already in units of 100 bits per second
  return true;
}

}  // namespace nictherm
