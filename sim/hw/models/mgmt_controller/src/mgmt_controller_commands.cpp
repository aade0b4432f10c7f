// The controller's command dispatcher: the application, sensor, storage and chassis commands the
// server's health software sends, with the switches a test sets and the exchange log.
#include <algorithm>

#include "mgmt_controller_codes.h"
#include "sim/hw/models/ipmi_peer_link.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/hw/regfile.h"

namespace sim {

namespace {

// Answers one IPMI command per Execute call, from the peer where PeerServes says so and otherwise
// through Dispatch and its handlers. A switch set for the command can then replace the completion
// code or change how the answer is delivered, and the result is logged. Handlers run with mutex_
// held and share the SDR list, the readings and the current reservation; public setters and
// getters take the lock themselves. Partial SDR reads, deletes and clears need the number from the
// latest Reserve command.
constexpr uint16_t kMcLastRecord = 0xFFFF;
constexpr size_t kMcSdrHeader = 5;  // record id, version, type, length
// Serves to work out the free space that GetSdrRepositoryInfo reports.
constexpr size_t kMcRepositoryBytes = 0x4000;

// The id is stored low byte first: 0x34, 0x12 is record 0x1234. The record must hold at least two
// bytes, as nothing checks it here.
uint16_t McRecordId(const std::vector<uint8_t>& record) {
  return McU16(record, 0);
}

}  // namespace

std::array<uint8_t, 15> DefaultMgmtDeviceId() {
  // Device 0x20, revision 1 with SDRs provided (bit 7), firmware 2.10 up (bit 7 of byte 2 clear),
  // IPMI 2.0, every additional device support bit but the chassis device, the maker and product
  // ids of this server's controller, auxiliary firmware revision 0.
  return {0x20, 0x81, 0x02, 0x10, 0x02, 0x7F, 0x5A, 0x4B, 0x00, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00};
}

// Takes over the settings and puts them in the form the handlers rely on: a record number above
// those in use, steps sorted by time, satellites keyed by channel and address, numbered log
// entries. Without a clock the host's microseconds are used.
MgmtController::MgmtController(MgmtControllerSettings settings, MicrosecondClock now_us)
    : now_us_(now_us ? std::move(now_us) : MicrosecondClock(HostMicroseconds)),
      device_id_(settings.device_id),
      sdr_(std::move(settings.sdr)),
      readings_(std::move(settings.readings)),
      lan_address_(settings.lan_address),
      reading_steps_(std::move(settings.reading_steps)),
      extensions_(std::move(settings.extensions)),
      supply_registers_(std::move(settings.supply_registers)),
      rom_variables_(std::move(settings.rom_variables)),
      log_read_length_(settings.log_read_length),
      spd_(std::move(settings.spd)),
      load_reply_(settings.load_reply) {
  // New records get ids above the highest one loaded, so AddSdr does not repeat an id: with
  // records 1, 2 and 7 the next is at least 8.
  for (const auto& r : sdr_)
    next_record_id_ = std::max<uint16_t>(next_record_id_, static_cast<uint16_t>(McRecordId(r) + 1));
  // CurrentReading takes due steps from the front and stops at the first later one, so they must
  // be in time order. The stable sort keeps steps of equal time as given, and the last of them
  // wins.
  std::stable_sort(reading_steps_.begin(), reading_steps_.end(),
                   [](const ReadingStep& a, const ReadingStep& b) { return a.at_ms < b.at_ms; });
  for (auto& sat : settings.satellites) {
    // Channel in the high byte, address in the low one: channel 7, address 0x72 is key 0x0772.
    // Settings that repeat a pair are merged, later values replacing earlier ones.
    auto& state = satellites_[static_cast<uint16_t>((sat.channel & 0x0F) << 8 | sat.address)];
    for (const auto& [sensor, value] : sat.readings) state.readings[sensor] = value;
  }
  // An entry shorter than six bytes is kept unchanged but still uses up a number.
  for (auto& entry : settings.log) {
    // The controller numbers the entries it holds; the number sits at entry bytes 2-5.
    const uint32_t id = next_log_record_++;
    for (int i = 0; i < 4 && entry.size() >= 6; ++i)
      entry[2 + i] = static_cast<uint8_t>(id >> (8 * i));
    log_.push_back(std::move(entry));
  }
}

// Runs in three stages: pick the peer under the lock, talk to it unlocked, then lock again to form
// and log the answer. Another thread may change the model between the two locks.
IpmiAnswer MgmtController::Execute(uint8_t netfn, uint8_t command,
                                   const std::vector<uint8_t>& data) {
  // A peer's answers are fetched outside the model's lock (they cross a socket).
  std::shared_ptr<IpmiPeerLink> peer;
  bool map_records = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    peer = peer_;
    // The OEM SDR extension command needs the peer's record ids. They are read when no map exists
    // yet, since walking the repository takes many exchanges.
    map_records =
        peer && !peer_record_ids_ && netfn == kMcNetFnOem && command == kMcOemSdrExtension;
  }
  std::optional<IpmiAnswer> from_peer;
  // The peer carries out the command even when a switch below replaces its answer.
  if (peer && PeerServes(netfn, command)) from_peer = peer->Exchange(netfn, command, data);
  std::vector<std::vector<uint8_t>> peer_records;
  if (map_records) peer_records = peer->Records();
  std::unique_lock<std::mutex> lock(mutex_);
  // SetPeer may have put in another peer while the lock was free; records read from the former one
  // are then discarded.
  if (map_records && peer == peer_) MapPeerRecords(peer_records);
  // A repository the peer changed is mapped anew.
  if (from_peer && netfn == kMcNetFnStorage &&
      (command == kMcAddSdr || command == kMcPartialAddSdr || command == kMcDeleteSdr ||
       command == kMcClearSdr))
    peer_record_ids_.reset();
  IpmiAnswer answer;
  // The key is NetFn in the high byte and command in the low one, 0x0A23 for Get SDR. A switch
  // with a completion code bypasses Dispatch, so the local model does not change.
  auto sw = switches_.find(static_cast<uint16_t>(netfn << 8 | command));
  if (sw != switches_.end() && sw->second.completion)
    answer = McCode(*sw->second.completion);
  else if (from_peer)
    answer = std::move(*from_peer);
  else
    answer = Dispatch(netfn, command, data);
  // These are applied whichever way the answer was made. The delay is only noted in the answer;
  // nothing waits here.
  if (sw != switches_.end()) {
    answer.replied = !sw->second.no_reply;
    answer.delay_ms = sw->second.delay_ms;
    answer.framing = sw->second.framing;
  }
  // The log keeps the newest kMaxExchanges entries. One entry is added per call, so the test for
  // equality is enough.
  if (exchanges_.size() == kMaxExchanges) exchanges_.pop_front();
  exchanges_.push_back({netfn, command, data, answer});
  // The sink is copied under the lock and called after its release, so it may call back into the
  // controller without deadlock. Clearing the flag first makes one pulse notify once.
  if (nmi_pending_) {
    nmi_pending_ = false;
    std::function<void()> sink = nmi_sink_;
    lock.unlock();
    if (sink) sink();
  }
  return answer;
}

// The caller holds mutex_. An unknown NetFn or command leaves the switches by break and ends at
// the invalid command code on the last line.
IpmiAnswer MgmtController::Dispatch(uint8_t netfn, uint8_t command,
                                    const std::vector<uint8_t>& data) {
  // Request NetFns are even; the lowest bit would make it an answer.
  switch (netfn) {
    case kMcNetFnApp:
      switch (command) {
        case kMcGetDeviceId:
          if (!data.empty()) return McCode(kMcLengthTooLong);
          return McData({device_id_.begin(), device_id_.end()});
        case kMcSetGlobalEnables:
          if (data.size() != 1) return McCode(data.empty() ? kMcLengthInvalid : kMcLengthTooLong);
          global_enables_ = data[0];
          return McData({});
        case kMcGetGlobalEnables:
          return McData({global_enables_});
        case kMcClearMessageFlags:
          return ClearMessageFlags(data);
        case kMcGetMessageFlags:
          return GetMessageFlags();
        case kMcGetMessage:
          return GetMessage();
        case kMcSendMessage:
          return SendMessage(data);
        case kMcMasterWriteRead:
          return MasterWriteRead(data);
        case kMcEnableChannelReceive:
          // {channel, 0 disable / 1 enable / 2 query}: {channel, state}
          if (data.size() != 2)
            return McCode(data.size() < 2 ? kMcLengthInvalid : kMcLengthTooLong);
          if ((data[0] & 0x0F) > 0x07 || data[1] > 2) return McCode(kMcInvalidField);
          // A query skips the store and reports the state as it is: {7, 1} enables channel 7 and
          // answers {7, 1}, and a later {7, 2} gives the same answer.
          if (data[1] != 2) receive_enabled_[data[0] & 0x0F] = data[1] == 1;
          return McData({static_cast<uint8_t>(data[0] & 0x0F),
                         static_cast<uint8_t>(receive_enabled_[data[0] & 0x0F] ? 1 : 0)});
        case kMcGetChannelInfo:
          // "This channel" (0x0E) is the system interface the request came through, channel 15;
          // channel 0 is the IPMB behind the controller.
          if (data.size() != 1) return McCode(data.empty() ? kMcLengthInvalid : kMcLengthTooLong);
          if ((data[0] & 0x0F) == 0x0E || (data[0] & 0x0F) == 0x0F)
            return McData({0x0F, 0x0C, 0x05, 0x00, 0xF2, 0x1B, 0x00, 0x00, 0x00});
          if ((data[0] & 0x0F) == 0x00)
            return McData({0x00, 0x01, 0x01, 0x80, 0xF2, 0x1B, 0x00, 0x00, 0x00});
          return McCode(kMcInvalidField);
        default:
          break;
      }
      break;
    case kMcNetFnTransport:
      if (command == kMcGetLanConfig) {
        // Byte 1 selects the parameter, and 3 is the IP address. The other three bytes are
        // required but not examined.
        if (data.size() != 4) return McCode(kMcLengthInvalid);
        if (data[1] != 3) return McCode(0x80);  // parameter not supported
        return McData({0x11, lan_address_[0], lan_address_[1], lan_address_[2], lan_address_[3]});
      }
      break;
    case kMcNetFnSensor:
      if (command == kMcGetSensorReading) return GetSensorReading(data);
      break;
    case kMcNetFnChassis:
      if (command == kMcChassisControl) return ChassisControl(data);
      break;
    case kMcNetFnOem:
      return Oem(command, data);
    case kMcNetFnStorage:
      switch (command) {
        case kMcGetSdrInfo:
          return GetSdrRepositoryInfo();
        case kMcReserveSdr:
          return ReserveSdrRepository();
        case kMcGetSdr:
          return GetSdr(data);
        case kMcAddSdr:
          return AddSdr(data);
        case kMcDeleteSdr:
          return DeleteSdr(data);
        case kMcClearSdr:
          return ClearSdrRepository(data);
        case kMcRunInitAgent:
          // No agent is started: whatever the byte says, initialisation is reported as done.
          if (data.size() != 1) return McCode(kMcLengthInvalid);
          return McData({0x01});  // initialisation completed
        default:
          break;
      }
      break;
    default:
      break;
  }
  return McCode(kMcInvalidCommand);
}

IpmiAnswer MgmtController::GetSdrRepositoryInfo() const {
  size_t used = 0;
  for (const auto& r : sdr_) used += r.size();
  // The comparison comes first because an unsigned subtraction would wrap once the records outgrow
  // the capacity. Two records of 64 bytes leave 0x4000 - 128 = 0x3F80.
  const uint16_t free_bytes = static_cast<uint16_t>(
      used >= kMcRepositoryBytes ? 0 : std::min<size_t>(kMcRepositoryBytes - used, 0xFFFE));
  std::vector<uint8_t> d{0x51};  // SDR version 1.5
  McPut16(d, static_cast<uint16_t>(sdr_.size()));
  McPut16(d, free_bytes);
  d.insert(d.end(), 8, 0x00);  // last addition and erase time stamps: none kept
  d.push_back(0x2F);           // modal/non-modal updates, delete, reserve, get allocation info
  return McData(std::move(d));
}

// There is a single current reservation, so a new one cancels the one before; its holder then gets
// 0xC5. After 0xFFFF the number goes on at 1.
IpmiAnswer MgmtController::ReserveSdrRepository() {
  if (++reservation_ == 0) reservation_ = 1;  // 0 is no reservation
  std::vector<uint8_t> d;
  McPut16(d, reservation_);
  return McData(std::move(d));
}

// Id 0 means the first record and 0xFFFF the last. Not found is reported as sdr_.size(), and an
// empty repository gives 0, which is the same value, so callers test index >= sdr_.size() before
// use.
size_t MgmtController::FindRecord(uint16_t id) const {
  if (sdr_.empty()) return 0;
  if (id == 0x0000) return 0;
  if (id == kMcLastRecord) return sdr_.size() - 1;
  for (size_t i = 0; i < sdr_.size(); ++i)
    if (McRecordId(sdr_[i]) == id) return i;
  return sdr_.size();
}

// The request is reservation, record id, offset and count; the answer is the id of the following
// record and then the bytes read. A reader can walk the repository by passing each returned id
// back in.
IpmiAnswer MgmtController::GetSdr(const std::vector<uint8_t>& data) const {
  if (data.size() != 6) return McCode(kMcLengthInvalid);
  const uint16_t reservation = McU16(data, 0), id = McU16(data, 2);
  const uint8_t offset = data[4], count = data[5];
  // A read from the start of a record needs no reservation; a partial read needs the current one.
  if (offset != 0 && (reservation == 0 || reservation != reservation_))
    return McCode(kMcReservationCancelled);
  const size_t index = FindRecord(id);
  if (index >= sdr_.size()) return McCode(kMcNotPresent);
  const std::vector<uint8_t>& record = sdr_[index];
  // An offset equal to the record's length is accepted and brings the next id with no record
  // bytes.
  if (offset > record.size()) return McCode(kMcOutOfRange);
  const size_t left = record.size() - offset;
  // 0xFF asks for everything to the end, and other counts are clipped: from a 64-byte record,
  // offset 48 with count 32 gives 16 bytes.
  const size_t n = count == 0xFF ? left : std::min<size_t>(count, left);
  std::vector<uint8_t> d;
  // After the last record the id is 0xFFFF, which ends a reader's walk.
  McPut16(d, index + 1 < sdr_.size() ? McRecordId(sdr_[index + 1]) : kMcLastRecord);
  d.insert(d.end(), record.begin() + offset, record.begin() + static_cast<long>(offset + n));
  return McData(std::move(d));
}

IpmiAnswer MgmtController::AddSdr(const std::vector<uint8_t>& data) {
  // The length byte must equal the bytes after the five-byte header: a 64-byte record carries 59.
  if (data.size() < kMcSdrHeader || data[4] != data.size() - kMcSdrHeader)
    return McCode(kMcLengthInvalid);
  std::vector<uint8_t> record = data;
  // The id in the request is overwritten by the controller's own number, which the answer reports.
  // Deleting a record does not free its number.
  const uint16_t id = next_record_id_++;
  record[0] = static_cast<uint8_t>(id);
  record[1] = static_cast<uint8_t>(id >> 8);
  sdr_.push_back(std::move(record));
  std::vector<uint8_t> d;
  McPut16(d, id);
  return McData(std::move(d));
}

IpmiAnswer MgmtController::DeleteSdr(const std::vector<uint8_t>& data) {
  if (data.size() != 4) return McCode(kMcLengthInvalid);
  // Before the first Reserve command reservation_ is 0, and a request carrying 0 would match it;
  // the second test refuses that.
  if (McU16(data, 0) != reservation_ || reservation_ == 0) return McCode(kMcReservationCancelled);
  const uint16_t id = McU16(data, 2);
  const size_t index = FindRecord(id);
  // FindRecord takes 0 and 0xFFFF as first and last. A delete must name a real id, so both are
  // refused here.
  if (index >= sdr_.size() || id == 0x0000 || id == kMcLastRecord) return McCode(kMcNotPresent);
  sdr_.erase(sdr_.begin() + static_cast<long>(index));
  std::vector<uint8_t> d;
  McPut16(d, id);
  return McData(std::move(d));
}

IpmiAnswer MgmtController::ClearSdrRepository(const std::vector<uint8_t>& data) {
  if (data.size() != 6) return McCode(kMcLengthInvalid);
  if (McU16(data, 0) != reservation_ || reservation_ == 0) return McCode(kMcReservationCancelled);
  if (data[2] != 'C' || data[3] != 'L' || data[4] != 'R') return McCode(kMcInvalidField);
  // 0xAA erases and 0x00 asks for progress; both get the same answer. The record counter is not
  // reset, so records added afterwards continue the numbering.
  if (data[5] == 0xAA)
    sdr_.clear();
  else if (data[5] != 0x00)
    return McCode(kMcInvalidField);
  return McData({0x01});  // erasure completed: the repository clears at once
}

// The caller holds mutex_, and the pointer leads into readings_, so it must not be kept beyond the
// lock. Null means the sensor has no reading.
SensorReadingValue* MgmtController::CurrentReading(uint8_t sensor) {
  // Steps that are due replace the reading for good, so a later SetReading wins over them.
  if (!reading_steps_.empty()) {
    const uint64_t now_ms = now_us_() / 1000;
    auto due = reading_steps_.begin();
    // Steps for other sensors are applied too, not just for the one asked about. The clock counts
    // microseconds: at 2,500,000 a step with at_ms 2500 is due.
    while (due != reading_steps_.end() && due->at_ms <= now_ms) {
      readings_[due->sensor] = due->value;
      ++due;
    }
    reading_steps_.erase(reading_steps_.begin(), due);
  }
  auto it = readings_.find(sensor);
  return it == readings_.end() ? nullptr : &it->second;
}

IpmiAnswer MgmtController::GetSensorReading(const std::vector<uint8_t>& data) {
  if (data.size() != 1) return McCode(data.empty() ? kMcLengthInvalid : kMcLengthTooLong);
  const SensorReadingValue* value = CurrentReading(data[0]);
  if (!value) return McCode(kMcNotPresent);
  return McData(McReadingBytes(*value));
}

IpmiAnswer MgmtController::ChassisControl(const std::vector<uint8_t>& data) {
  if (data.size() != 1) return McCode(data.empty() ? kMcLengthInvalid : kMcLengthTooLong);
  if (data[0] > 0x05) return McCode(kMcInvalidField);
  // Each accepted control is recorded for ChassisControls; apart from the diagnostic interrupt
  // none has a further effect here.
  chassis_controls_.push_back(data[0]);
  if (data[0] == 0x04) {  // pulse a diagnostic interrupt: an NMI
    ++nmis_raised_;
    // Only a flag, because the lock is held here; Execute calls the sink after releasing it.
    nmi_pending_ = true;
  }
  return McData({});
}

// The sink runs on the thread that called Execute. With no sink set, interrupts are still counted
// in nmis_raised_.
void MgmtController::SetNmiSink(std::function<void()> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  nmi_sink_ = std::move(sink);
}

unsigned MgmtController::NmisRaised() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nmis_raised_;
}

// Replaces the pair's earlier switch as a whole and stays in force for each later command until
// replaced or cleared.
void MgmtController::SetSwitch(uint8_t netfn, uint8_t command, const IpmiCommandSwitch& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  switches_[static_cast<uint16_t>(netfn << 8 | command)] = what;
}

void MgmtController::ClearSwitches() {
  std::lock_guard<std::mutex> lock(mutex_);
  switches_.clear();
}

void MgmtController::SetReading(uint8_t sensor, SensorReadingValue value) {
  std::lock_guard<std::mutex> lock(mutex_);
  readings_[sensor] = value;
}

// Returns a copy, oldest first, so the caller can read it while commands go on.
std::vector<IpmiExchange> MgmtController::Exchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<IpmiExchange>(exchanges_.begin(), exchanges_.end());
}

void MgmtController::ClearExchanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  exchanges_.clear();
}

std::vector<uint8_t> MgmtController::ChassisControls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chassis_controls_;
}

// Copies the controller's own records; those of a peer are not included.
std::vector<std::vector<uint8_t>> MgmtController::SdrRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdr_;
}

}  // namespace sim
