// The 10 GbE server NIC's flash-access register FLA: the grant that follows the request, the
// bit-banged lines to the card's flash part (T104; T106 while its flash is not held by the
// firmware), and the controller's own sector and device erases with the opcodes that FLOP names.
#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

// The erase unit an opcode gives on the part; null when the part does not know the opcode.
const SerialFlashEraseOp* EraseOf(const SerialFlashPart& part, uint8_t opcode) {
  for (const SerialFlashEraseOp& op : part.Config().erase_ops)
    if (op.opcode == opcode) return &op;
  return nullptr;
}

}  // namespace

RegisterDef TengeFunction::FlashAccessRegister() {
  return {.name = "FLA",
          .offset = tgreg::kFla,
          .reset = tgreg::kFlaChipSelect,
          .write_mask = ~uint64_t{tgreg::kFlaHostInterfaceMode},
          .on_read = [this](RegisterFile&, uint64_t stored) { return ReadFla(stored); },
          .on_write = [this](RegisterFile& file, uint64_t old_value,
                             uint64_t value) { WroteFla(file, old_value, value); }};
}

bool TengeFunction::FlashOnLines() const {
  return card_.Generation() == TengeGeneration::kT104 ||
         (card_.Generation() == TengeGeneration::kT106 && !flash_through_firmware_);
}

bool TengeFunction::FlashWritesEnabled() const {
  return FlashOnLines() && flash_writes_enabled_;
}

void TengeFunction::SetFlashThroughFirmware(bool through) {
  flash_through_firmware_ = through;
}

uint64_t TengeFunction::ReadFla(uint64_t stored) {
  uint64_t value =
      stored & ~uint64_t{tgreg::kFlaGrant | tgreg::kFlaBusy | tgreg::kFlaHostInterfaceMode};
  if ((stored & tgreg::kFlaRequest) != 0) value |= tgreg::kFlaGrant;
  if (card_.Generation() == TengeGeneration::kT106 && flash_through_firmware_)
    value |= tgreg::kFlaHostInterfaceMode;
  SerialFlashPart* part = card_.Flash();
  if (!FlashOnLines() || part == nullptr) return value;
  value &= ~uint64_t{tgreg::kFlaDataOut};
  if (part->DataOut()) value |= tgreg::kFlaDataOut;
  if (part->Busy()) value |= tgreg::kFlaBusy;
  return value;
}

// Runs under the register file's lock; the part has its own.
void TengeFunction::WroteFla(RegisterFile& file, uint64_t old_value, uint64_t value) {
  SerialFlashPart* part = card_.Flash();
  if (!FlashOnLines() || part == nullptr) return;
  constexpr uint64_t kPins = tgreg::kFlaClock | tgreg::kFlaChipSelect | tgreg::kFlaDataIn;
  if (((old_value ^ value) & kPins) != 0)
    part->Drive((value & tgreg::kFlaChipSelect) != 0, (value & tgreg::kFlaClock) != 0,
                (value & tgreg::kFlaDataIn) != 0);
  const uint64_t erase = value & (tgreg::kFlaSectorErase | tgreg::kFlaDeviceErase);
  if (erase == 0) return;
  file.Poke(tgreg::kFla, value & ~uint64_t{tgreg::kFlaSectorErase | tgreg::kFlaDeviceErase});
  const uint64_t flop = file.Peek(tgreg::kFlop);
  if ((erase & tgreg::kFlaDeviceErase) != 0) {
    const SerialFlashEraseOp* op = EraseOf(*part, static_cast<uint8_t>(flop >> 8));
    if (op != nullptr && op->size == 0) part->ControllerErase(0, 0, op->time_us);
    return;
  }
  const SerialFlashEraseOp* op = EraseOf(*part, static_cast<uint8_t>(flop));
  const uint32_t sector =
      static_cast<uint32_t>((value & tgreg::kFlaSectorMask) >> tgreg::kFlaSectorShift);
  if (op != nullptr && op->size != 0) part->ControllerErase(sector * 0x1000, op->size, op->time_us);
}

}  // namespace sim
