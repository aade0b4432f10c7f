// A controller scripted in the test: the engine's callback table with its IPMI slot answering
// from handlers per command and its log slot recording the formatted messages, over a cleared
// engine state. No machine is needed.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

using Bytes = std::vector<uint8_t>;

struct Answer {
  bool ok = true;  // false: the exchange itself failed
  uint8_t completion = 0;
  Bytes data;
};

using Handler = std::function<Answer(const Bytes& request)>;

class ScriptedController {
 public:
  ScriptedController();
  ~ScriptedController();
  void On(uint8_t netfn, uint8_t command, Handler handler) {
    handlers_[{netfn, command}] = handler;
  }
  // The requests made so far, as (NetFn, command, data).
  struct Request {
    uint8_t netfn, command;
    Bytes data;
  };
  const std::vector<Request>& Requests() const { return requests_; }
  size_t Count(uint8_t netfn, uint8_t command) const;
  // The messages logged through the engine's log slot (level, text).
  const std::vector<std::pair<int, std::string>>& Logs() const { return logs_; }
  size_t Logged(const std::string& text) const;

  // A repository: Get SDR Repository Info, Get SDR walking the records in order (ids from 1) and
  // the SDR extensions by record id; readings by sensor number.
  void Repository(const std::vector<Bytes>& records, const std::map<uint16_t, Bytes>& extensions);
  void Readings(const std::map<uint8_t, Bytes>& replies);

  static ScriptedController* current;
  Answer Dispatch(uint8_t netfn, uint8_t command, const Bytes& request);
  void Log(int level, const std::string& text) { logs_.emplace_back(level, text); }

 private:
  std::map<std::pair<uint8_t, uint8_t>, Handler> handlers_;
  std::vector<Request> requests_;
  std::vector<std::pair<int, std::string>> logs_;
};

// A full sensor record (record bytes as the engine reads them) of length byte `length`.
struct SensorSpec {
  uint16_t id = 1;
  uint8_t owner = 0x20, number = 1, entity = 3, instance = 1, type = 1, reading_type = 1;
  uint8_t units1 = 0, base_unit = 1, maximum = 0, upper_critical = 0, oem = 0;
  uint16_t reading_mask = 0x7FFF;
  bool event_masks = true;
  int m = 1, b = 0, b_exp = 0, r_exp = 0;
  std::string name = "Sensor";
  uint8_t length = 59;
};
Bytes FullRecord(const SensorSpec& s);
// An SDR extension: class (41), index (47 bits 2-7), capabilities (42).
Bytes Extension(uint8_t sensor_class, uint8_t index, uint8_t capabilities = 0);

}  // namespace enginetest
