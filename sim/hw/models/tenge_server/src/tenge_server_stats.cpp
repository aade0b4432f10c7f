// The 10 GbE server NIC's statistics registers: read-to-clear counters that the DMA engine adds
// every packet it moves to.
#include "sim/hw/models/tenge_server_dma.h"

namespace sim {

namespace {

void TgCounter(std::vector<RegisterDef>& table, const char* name, uint32_t offset) {
  table.push_back({.name = name, .offset = offset, .rc_mask = ~uint64_t{0}});
}

// Adds a byte count to a low/high pair of 32-bit registers.
void TgAddOctets(RegisterFile& registers, uint32_t low, uint64_t bytes) {
  const uint64_t sum = registers.Peek(low) + bytes;
  registers.Poke(low, sum & 0xFFFFFFFF);
  registers.Add(low + 4, sum >> 32);
}

}  // namespace

void TengeDmaEngine::DeclareStatistics(std::vector<RegisterDef>& table) {
  TgCounter(table, "CRCERRS", tgstat::kCrcErrors);
  TgCounter(table, "MPC0", tgstat::kMissedPackets);
  TgCounter(table, "GPRC", tgstat::kGoodRxPackets);
  TgCounter(table, "GPTC", tgstat::kGoodTxPackets);
  TgCounter(table, "TPR", tgstat::kTotalRxPackets);
  TgCounter(table, "TPT", tgstat::kTotalTxPackets);
  for (uint32_t pair : {tgstat::kGoodRxOctets, tgstat::kGoodTxOctets, tgstat::kTotalRxOctets}) {
    TgCounter(table, "OCTETS_LOW", pair);
    TgCounter(table, "OCTETS_HIGH", pair + 4);
  }
  for (uint32_t q = 0; q < 16; ++q) {
    TgCounter(table, "QPRC", tgstat::QueueRxPackets(q));
    TgCounter(table, "QBRC", tgstat::QueueRxOctets(q));
    TgCounter(table, "QPTC", tgstat::QueueTxPackets(q));
    TgCounter(table, "QBTC", tgstat::QueueTxOctets(q));
  }
}

// Both run under the register file's lock (from a register hook). A frame's octets include its
// four FCS bytes.
void TengeDmaEngine::CountTransmit(uint32_t q, size_t bytes) {
  registers_.Add(tgstat::kGoodTxPackets, 1);
  registers_.Add(tgstat::kTotalTxPackets, 1);
  TgAddOctets(registers_, tgstat::kGoodTxOctets, bytes + 4);
  if (q < 16) {
    registers_.Add(tgstat::QueueTxPackets(q), 1);
    registers_.Add(tgstat::QueueTxOctets(q), bytes + 4);
  }
}

void TengeDmaEngine::CountReceive(uint32_t q, size_t bytes) {
  registers_.Add(tgstat::kGoodRxPackets, 1);
  registers_.Add(tgstat::kTotalRxPackets, 1);
  TgAddOctets(registers_, tgstat::kGoodRxOctets, bytes + 4);
  TgAddOctets(registers_, tgstat::kTotalRxOctets, bytes + 4);
  if (q < 16) {
    registers_.Add(tgstat::QueueRxPackets(q), 1);
    registers_.Add(tgstat::QueueRxOctets(q), bytes + 4);
  }
}

}  // namespace sim
