// Miniport stand-in: its state over machine time (counters, temperatures, link, stop and start)
// and its switches.
#include <algorithm>

#include "sim/hw/regfile.h"
#include "sim/standins/miniport.h"

namespace sim {

namespace {

// rate per second over `us` microseconds, without overflowing for long runs.
uint64_t Accumulated(uint64_t rate, uint64_t us) {
  // Whole seconds and the remainder are multiplied apart. With rate 3 and 2,500,000 us this is 3 *
  // 2 + 3 * 500000 / 1000000 = 6 + 1 = 7. The remainder is below a million, so even a rate of 2^32
  // keeps the second product within 64 bits.
  return rate * (us / 1000000) + rate * (us % 1000000) / 1000000;
}

}  // namespace

// An empty clock falls back to the host's microseconds.
Miniport::Miniport(MiniportDescription description, Clock now_us)
    : d_(std::move(description)), now_us_(now_us ? std::move(now_us) : Clock(HostMicroseconds)) {
  // Reads the member now_us_, since the parameter of nearly the same name may have been moved
  // from. Times and counters are measured from this moment.
  start_us_ = now_us_();
  media_connected_ = d_.media_connected;
  link_changes_ = d_.link_status_changes;
}

// Gives 0 if the clock reads earlier than the start, where the unsigned subtraction would wrap to
// a huge number.
uint64_t Miniport::ElapsedUs() const {
  uint64_t now = now_us_();
  return now > start_us_ ? now - start_us_ : 0;
}

// Machine time during which the driver ran: traffic stops while it is stopped.
uint64_t Miniport::RunningUs() const {
  // Takes finished stops and a stop still going on off the elapsed time: 10 s elapsed, 2 s of
  // earlier stops and 3 s in the current one leave 5 s.
  uint64_t elapsed = ElapsedUs();
  uint64_t idle = stopped_total_us_;
  if (stopped_) {
    uint64_t now = now_us_();
    idle += now > stopped_since_us_ ? now - stopped_since_us_ : 0;
  }
  // The clock is read again for the current stop, so idle can come out slightly above elapsed; the
  // result is then 0.
  return elapsed > idle ? elapsed - idle : 0;
}

// The caller holds mutex_. Counters are worked out from the running time on each call and not
// stored, so they stand still during a stop and go on from there after it. At 100 frames per
// second of 1500 bytes, 2.5 s give 250 frames and 375,000 octets.
MiniportCounters Miniport::CountersLocked() const {
  uint64_t us = RunningUs();
  MiniportCounters c;
  for (int k = 0; k < 3; ++k) {
    c.rx_frames[k] = Accumulated(d_.rx_rate[k], us);
    c.tx_frames[k] = Accumulated(d_.tx_rate[k], us);
    c.rx_octets[k] = c.rx_frames[k] * d_.frame_size;
    c.tx_octets[k] = c.tx_frames[k] * d_.frame_size;
  }
  c.rx_errors = Accumulated(d_.rx_error_rate, us);
  c.tx_errors = Accumulated(d_.tx_error_rate, us);
  c.rx_discards = Accumulated(d_.rx_discard_rate, us);
  c.tx_discards = Accumulated(d_.tx_discard_rate, us);
  return c;
}

// Each present sensor follows a triangle around its base temperature: up by the swing, down by
// the swing, back, once per period; the three sensors are a third of a period apart.
void Miniport::SetModelTemperature(ModelTemperature source) {
  std::lock_guard<std::mutex> lock(source_mutex_);
  model_temperature_ = std::move(source);
}

// Copies the source under source_mutex_ and calls it with that lock released, so a source that
// calls SetModelTemperature does not deadlock. No source gives no reading.
std::optional<uint8_t> Miniport::ReadModelTemperature() const {
  ModelTemperature source;
  {
    std::lock_guard<std::mutex> lock(source_mutex_);
    source = model_temperature_;
  }
  return source ? source() : std::nullopt;
}

// The caller holds mutex_ and has set model_celsius_. Time here is elapsed time, not running time,
// so temperatures keep moving while the driver is stopped.
miniport_wire::ThermalData Miniport::ThermalLocked() const {
  miniport_wire::ThermalData data{};
  int64_t period_ms = static_cast<int64_t>(d_.temperature_period_s) * 1000;
  int64_t quarter = period_ms / 4;
  int64_t t_ms = static_cast<int64_t>(ElapsedUs() / 1000);
  for (int s = 0; s < 3; ++s) {
    miniport_wire::ThermalSensor sensor = d_.sensors[s];
    // Location 0 marks a sensor that is not present; it is passed on unchanged.
    if (sensor.location != 0 && d_.temperature_swing != 0 && quarter > 0) {
      int64_t a = d_.temperature_swing;
      int64_t x = (t_ms + s * period_ms / 3) % period_ms;
      // With swing 10, period 60 s and 5 s elapsed, a quarter is 15000 ms. Sensor 0 is at x = 5000
      // and gets +3, sensor 1 at 25000 gets 10 - 6 = +4, and sensor 2 at 45000 gets -10.
      int64_t offset = x < quarter       ? a * x / quarter
                       : x < 3 * quarter ? a - a * (x - quarter) / quarter
                                         : -a + a * (x - 3 * quarter) / quarter;
      sensor.temperature =
          static_cast<uint8_t>(std::clamp<int64_t>(sensor.temperature + offset, 0, 255));
    }
    data.sensor[s] = sensor;
  }
  // A model reading replaces the first sensor's value, swing included, but does not make an absent
  // sensor appear.
  if (data.sensor[0].location != 0 && model_celsius_) data.sensor[0].temperature = *model_celsius_;
  return data;
}

// The caller holds mutex_. Repeated stops or starts are counted but change nothing else, so a
// second stop does not move the beginning of the current one. Other codes have no effect.
void Miniport::ApplyPrivateEffect(uint32_t code) {
  if (code == miniport_wire::kOidOrvikDriverStop) {
    ++stop_count_;
    if (!stopped_) {
      // The link drops while the driver is stopped.
      if (media_connected_) ++link_changes_;
      stopped_ = true;
      stopped_since_us_ = now_us_();
    }
  } else if (code == miniport_wire::kOidOrvikDriverStart) {
    ++start_count_;
    if (stopped_) {
      uint64_t now = now_us_();
      stopped_total_us_ += now > stopped_since_us_ ? now - stopped_since_us_ : 0;
      stopped_ = false;
      if (media_connected_) ++link_changes_;
    }
  }
}

uint32_t Miniport::OpenError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return d_.gone ? 2 /* ERROR_FILE_NOT_FOUND */ : 0;
}

void Miniport::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  ApplyPrivateEffect(miniport_wire::kOidOrvikDriverStop);
}

void Miniport::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  ApplyPrivateEffect(miniport_wire::kOidOrvikDriverStart);
}

// An io_error of 0 removes an earlier one for this code, so that only the status remains.
void Miniport::SetPrivateStatus(uint32_t query_code, uint32_t ntstatus, uint32_t io_error) {
  std::lock_guard<std::mutex> lock(mutex_);
  d_.code_status[query_code] = ntstatus;
  if (io_error)
    d_.code_io_error[query_code] = io_error;
  else
    d_.code_io_error.erase(query_code);
}

void Miniport::ClearPrivateStatus(uint32_t query_code) {
  std::lock_guard<std::mutex> lock(mutex_);
  d_.code_status.erase(query_code);
  d_.code_io_error.erase(query_code);
}

void Miniport::SetAllPrivateStatus(std::optional<uint32_t> ntstatus) {
  std::lock_guard<std::mutex> lock(mutex_);
  d_.private_status = ntstatus;
}

void Miniport::SetQueryError(uint32_t oid, uint32_t win32_error) {
  std::lock_guard<std::mutex> lock(mutex_);
  d_.query_error[oid] = win32_error;
}

void Miniport::ClearQueryError(uint32_t oid) {
  std::lock_guard<std::mutex> lock(mutex_);
  d_.query_error.erase(oid);
}

void Miniport::SetGone(bool gone) {
  std::lock_guard<std::mutex> lock(mutex_);
  d_.gone = gone;
}

bool Miniport::Gone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return d_.gone;
}

void Miniport::SetMediaConnected(bool connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While the driver is stopped the link is already down, so the change is not counted; a later
  // start counts one if the media is connected by then.
  if (connected != media_connected_ && !stopped_) ++link_changes_;
  media_connected_ = connected;
}

void Miniport::SetSensor(int index, miniport_wire::ThermalSensor sensor) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index outside 0 to 2 is ignored.
  if (index >= 0 && index < 3) d_.sensors[index] = sensor;
}

MiniportCounters Miniport::Counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountersLocked();
}

miniport_wire::ThermalData Miniport::Thermal() const {
  // Read before mutex_ is taken, so that the source may call this miniport's locking methods
  // without deadlock. The result is stored under the lock for ThermalLocked.
  std::optional<uint8_t> model = ReadModelTemperature();
  std::lock_guard<std::mutex> lock(mutex_);
  model_celsius_ = model;
  return ThermalLocked();
}

bool Miniport::MediaConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return MediaConnectedLocked();
}

uint32_t Miniport::LinkStatusChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_changes_;
}

bool Miniport::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

uint32_t Miniport::StopCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_count_;
}

uint32_t Miniport::StartCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return start_count_;
}

// Returns a copy, which stays valid after the lock is released and the list changes.
std::vector<Miniport::Request> Miniport::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void Miniport::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

}  // namespace sim
