// MAC type selection: the PCI device id of every gigabit MAC the shared code serves.
#include <iterator>

#include "sorvel_api.h"
#include "sorvel_osdep.h"

namespace {

// Looks up the device id already stored in the hardware record in a constant table and writes the
// matching type back into the same record. The caller must therefore fill in hw->device_id first,
// and code that branches on hw->mac.type must run after a successful call. The PF mailbox set-up
// is one such reader: it installs its operations for three of these types and leaves the rest
// alone. The table is fixed at compile time and no register is read, so the result depends on the
// id alone.
struct DeviceMac {
  // Compared for equality and nothing else: no revision or subsystem id takes part in the choice.
  uint16_t device_id;
  sorvel_mac_type type;
};

// Rows are grouped by type, not sorted by id: 0x101E stands before 0x100F, so a binary search
// would miss entries. Many ids share one type, but an id should have one row, because the scan
// stops at the first match and a later duplicate would never be reached. Virtual functions have
// ids and types of their own: 0x10C9 gives sorvel_g127, while 0x10CA gives sorvel_g127_vf, which
// the PF mailbox set-up does not accept.
constexpr DeviceMac kDeviceMacs[] = {
    {0x1000, sorvel_g101},       {0x1001, sorvel_g102},       {0x1004, sorvel_g102},
    {0x1008, sorvel_g103},       {0x1009, sorvel_g103},       {0x100C, sorvel_g103},
    {0x100D, sorvel_g103},       {0x100E, sorvel_g104},       {0x1015, sorvel_g104},
    {0x1016, sorvel_g104},       {0x1017, sorvel_g104},       {0x101E, sorvel_g104},
    {0x100F, sorvel_g105},       {0x1011, sorvel_g105},       {0x1026, sorvel_g105_rev_3},
    {0x1027, sorvel_g105_rev_3}, {0x1028, sorvel_g105_rev_3}, {0x1010, sorvel_g107},
    {0x1012, sorvel_g107},       {0x101D, sorvel_g107},       {0x1079, sorvel_g107_rev_3},
    {0x107A, sorvel_g107_rev_3}, {0x107B, sorvel_g107_rev_3}, {0x108A, sorvel_g107_rev_3},
    {0x1099, sorvel_g107_rev_3}, {0x109B, sorvel_g107_rev_3}, {0x10B5, sorvel_g107_rev_3},
    {0x1013, sorvel_g109},       {0x1014, sorvel_g109},       {0x1018, sorvel_g109},
    {0x1076, sorvel_g109_rev_2}, {0x1077, sorvel_g109_rev_2}, {0x1078, sorvel_g109_rev_2},
    {0x107C, sorvel_g109_rev_2}, {0x1019, sorvel_g111},       {0x101A, sorvel_g111},
    {0x1075, sorvel_g111_rev_2}, {0x105E, sorvel_g113},       {0x105F, sorvel_g113},
    {0x1060, sorvel_g113},       {0x10A0, sorvel_g113},       {0x10A1, sorvel_g113},
    {0x10A4, sorvel_g113},       {0x10A5, sorvel_g113},       {0x10BC, sorvel_g113},
    {0x10C1, sorvel_g113},       {0x10D5, sorvel_g113},       {0x10D9, sorvel_g113},
    {0x10DA, sorvel_g113},       {0x107D, sorvel_g114},       {0x107E, sorvel_g114},
    {0x107F, sorvel_g114},       {0x10B9, sorvel_g114},       {0x108B, sorvel_g115},
    {0x108C, sorvel_g115},       {0x109A, sorvel_g115},       {0x10D3, sorvel_g116},
    {0x10F6, sorvel_g116},       {0xF0F3, sorvel_g116},       {0x150C, sorvel_g117},
    {0x1096, sorvel_g118},       {0x1098, sorvel_g118},       {0x10BA, sorvel_g118},
    {0x10BB, sorvel_g118},       {0x1049, sorvel_h119lan},    {0x104A, sorvel_h119lan},
    {0x104B, sorvel_h119lan},    {0x104C, sorvel_h119lan},    {0x104D, sorvel_h119lan},
    {0x10C4, sorvel_h119lan},    {0x10C5, sorvel_h119lan},    {0x1501, sorvel_h119lan},
    {0x10BD, sorvel_h120lan},    {0x10BF, sorvel_h120lan},    {0x10C0, sorvel_h120lan},
    {0x10C2, sorvel_h120lan},    {0x10C3, sorvel_h120lan},    {0x10CB, sorvel_h120lan},
    {0x10CC, sorvel_h120lan},    {0x10CD, sorvel_h120lan},    {0x10CE, sorvel_h120lan},
    {0x10E5, sorvel_h120lan},    {0x10F5, sorvel_h120lan},    {0x294C, sorvel_h120lan},
    {0x10DE, sorvel_h121lan},    {0x10DF, sorvel_h121lan},    {0x1525, sorvel_h121lan},
    {0xF0FC, sorvel_h121lan},    {0xF0FD, sorvel_h121lan},    {0xF0FE, sorvel_h121lan},
    {0x10EA, sorvel_h122lan},    {0x10EB, sorvel_h122lan},    {0x10EF, sorvel_h122lan},
    {0x10F0, sorvel_h122lan},    {0x1506, sorvel_h122lan},    {0x1519, sorvel_h122lan},
    {0x1502, sorvel_h123lan},    {0x1503, sorvel_h123lan},    {0x153A, sorvel_h124},
    {0x153B, sorvel_h124},       {0x1559, sorvel_h124},       {0x155A, sorvel_h124},
    {0x15A0, sorvel_h124},       {0x15A1, sorvel_h124},       {0x15A2, sorvel_h124},
    {0x15A3, sorvel_h124},       {0x156F, sorvel_h125},       {0x1570, sorvel_h125},
    {0x15B7, sorvel_h125},       {0x15B8, sorvel_h125},       {0x10A7, sorvel_g126},
    {0x10A9, sorvel_g126},       {0x10AA, sorvel_g126},       {0x10AC, sorvel_g126},
    {0x10D6, sorvel_g126},       {0x10E2, sorvel_g126},       {0xF0E0, sorvel_g126},
    {0x10C9, sorvel_g127},       {0x10E6, sorvel_g127},       {0x10E7, sorvel_g127},
    {0x10E8, sorvel_g127},       {0x150A, sorvel_g127},       {0x150D, sorvel_g127},
    {0x1518, sorvel_g127},       {0x1526, sorvel_g127},       {0xF0E1, sorvel_g127},
    {0x0436, sorvel_g128},       {0x0438, sorvel_g128},       {0x043A, sorvel_g128},
    {0x043C, sorvel_g128},       {0x0440, sorvel_g128},       {0x1509, sorvel_g128},
    {0x150E, sorvel_g128},       {0x150F, sorvel_g128},       {0x1510, sorvel_g128},
    {0x1511, sorvel_g128},       {0x1516, sorvel_g128},       {0x1527, sorvel_g128},
    {0xF0E2, sorvel_g128},       {0x151F, sorvel_g129},       {0x1521, sorvel_g129},
    {0x1522, sorvel_g129},       {0x1523, sorvel_g129},       {0x1524, sorvel_g129},
    {0x1546, sorvel_g129},       {0xF0F8, sorvel_g129},       {0xF0F9, sorvel_g129},
    {0x1F40, sorvel_g130},       {0x1F41, sorvel_g130},       {0x1F43, sorvel_g130},
    {0x1F45, sorvel_g130},       {0x1531, sorvel_g131},       {0x1533, sorvel_g131},
    {0x1534, sorvel_g131},       {0x1535, sorvel_g131},       {0x1536, sorvel_g131},
    {0x1537, sorvel_g131},       {0x1538, sorvel_g131},       {0x157B, sorvel_g131},
    {0x157C, sorvel_g131},       {0xF0F0, sorvel_g131},       {0x1532, sorvel_g132},
    {0x1539, sorvel_g132},       {0xF0F1, sorvel_g132},       {0x10CA, sorvel_g127_vf},
    {0x152D, sorvel_g127_vf},    {0x1520, sorvel_g129_vf},    {0x152F, sorvel_g129_vf},
};
// 56 lines of three entries make 168. A row added or dropped by accident stops the build, so
// change the number together with the table; a mistyped id or type still passes.
static_assert(std::size(kDeviceMacs) == 168);

}  // namespace

extern "C" {

int32_t sorvel_set_mac_type(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Must precede the loop, which reads hw->device_id. The error is the same as for an unknown id,
  // so the caller cannot tell the two apart.
  if (hw == nullptr) return SORVEL_ERR_MAC_INIT;
  // For id 0x1533 the scan passes every row before {0x1533, sorvel_g131}, stores that type and
  // returns without looking at the rest.
  for (const DeviceMac& entry : kDeviceMacs) {
    if (entry.device_id == hw->device_id) {
      hw->mac.type = entry.type;
      return SORVEL_SUCCESS;
    }
  }
  // No row matched, for example for id 0x0000. hw->mac.type keeps whatever it held before, so only
  // the return value shows that it was not set.
  return SORVEL_ERR_MAC_INIT;
}

}  // extern "C"
