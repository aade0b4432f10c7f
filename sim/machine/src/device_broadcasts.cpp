// Device broadcasts (device_broadcasts.h): the process's listener, and the machine's processes
// that listen, each on a channel of its own listed in state/device-broadcast-listeners.txt.
#include "sim/machine/device_broadcasts.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "winplat/strings.h"
#include "sim/machine/process_channels.h"

namespace sim {

namespace {

struct Listener {
  std::mutex mutex;
  DeviceBroadcastListener listener;
};

Listener& TheListener() {
  static Listener* listener = new Listener;
  return *listener;
}

void DeliverHere(const DeviceBroadcast& broadcast) {
  DeviceBroadcastListener listener;
  {
    Listener& l = TheListener();
    std::lock_guard<std::mutex> lock(l.mutex);
    listener = l.listener;
  }
  if (listener) listener(broadcast);  // outside the lock: delivery waits for other threads
}

// A broadcast as a message: event, interface flag, class (16 bytes), then the links in UTF-8.
std::string EncodeBroadcast(const DeviceBroadcast& b) {
  std::vector<std::string> fields = {
      std::to_string(b.event), b.interface ? "1" : "0",
      std::string(reinterpret_cast<const char*>(b.interface_class), sizeof b.interface_class)};
  for (const std::u16string& link : b.links) fields.push_back(winplat::ToUtf8(link));
  return JoinFields(fields);
}

bool DecodeBroadcast(const std::string& message, DeviceBroadcast* b) {
  // The class's bytes may hold zero bytes themselves: it has a fixed place after the flag.
  const size_t first = message.find('\0');
  if (first == std::string::npos || first + 3 + sizeof b->interface_class > message.size())
    return false;
  const size_t flag = first + 1, klass = flag + 2;
  if (message[flag + 1] != '\0') return false;
  try {
    b->event = static_cast<uint32_t>(std::stoul(message.substr(0, first)));
  } catch (const std::exception&) {
    return false;
  }
  b->interface = message[flag] == '1';
  std::memcpy(b->interface_class, message.data() + klass, sizeof b->interface_class);
  const size_t rest = klass + sizeof b->interface_class;
  if (rest < message.size()) {
    if (message[rest] != '\0') return false;
    for (const std::string& link : SplitFields(message.substr(rest + 1)))
      b->links.push_back(winplat::ToUtf16(link));
  }
  return true;
}

std::string ListenersFile(Machine& machine) {
  return machine.StatePath("device-broadcast-listeners.txt");
}

std::vector<std::string> ReadListeners(Machine& machine) {
  std::vector<std::string> channels;
  std::ifstream in(ListenersFile(machine));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) channels.push_back(line);
  return channels;
}

void ChangeListeners(Machine& machine,
                     const std::function<void(std::vector<std::string>&)>& change) {
  FileLock lock(machine.StatePath("device-broadcast-listeners.lock"), true);
  std::vector<std::string> channels = ReadListeners(machine);
  change(channels);
  const std::string file = ListenersFile(machine);
  {
    std::ofstream out(file + ".new", std::ios::trunc);
    for (const std::string& c : channels) out << c << '\n';
  }
  std::rename((file + ".new").c_str(), file.c_str());
}

// This process's channel on one machine, listed while the machine is open in the process.
class BroadcastChannel : public MachineComponent {
 public:
  explicit BroadcastChannel(Machine& machine)
      : machine_(machine),
        name_(ChannelName(machine, "device-broadcasts/" + std::to_string(::getpid()))) {}
  ~BroadcastChannel() override {
    if (!listening_) return;
    server_.Stop();
    // The machine's folder may be gone already (a test's, removed before the process ends); the
    // raisers then find nothing to call anyway.
    try {
      ChangeListeners(machine_, [&](std::vector<std::string>& list) { std::erase(list, name_); });
    } catch (const std::exception&) {
    }
  }
  void Listen() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listening_) return;
    listening_ = server_.Start(name_, [](const std::string& request) {
      DeviceBroadcast b;
      if (!DecodeBroadcast(request, &b)) return std::string("0");
      DeliverHere(b);
      return std::string("1");
    });
    if (!listening_) return;
    try {
      ChangeListeners(machine_, [&](std::vector<std::string>& list) {
        if (std::find(list.begin(), list.end(), name_) == list.end()) list.push_back(name_);
      });
    } catch (const std::exception&) {
      // The machine's state cannot be written: only this process's own kernel reaches it.
    }
  }
  const std::string& Name() const { return name_; }

 private:
  Machine& machine_;
  const std::string name_;
  std::mutex mutex_;
  bool listening_ = false;
  ChannelServer server_;
};

}  // namespace

void SetDeviceBroadcastListener(DeviceBroadcastListener listener) {
  Listener& l = TheListener();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.listener = std::move(listener);
}

void ListenToMachineBroadcasts() {
  Machine::Current().Get<BroadcastChannel>().Listen();
}

void RaiseDeviceBroadcast(const DeviceBroadcast& broadcast) {
  DeliverHere(broadcast);
  // Then every other process of the machine that listens, one after the other; a listed process
  // that no longer answers has ended and leaves the list.
  try {
    Machine& machine = Machine::Current();
    const std::string own = ChannelName(machine, "device-broadcasts/" + std::to_string(::getpid()));
    std::vector<std::string> listeners;
    {
      FileLock lock(machine.StatePath("device-broadcast-listeners.lock"), false);
      listeners = ReadListeners(machine);
    }
    const std::string message = EncodeBroadcast(broadcast);
    std::vector<std::string> gone;
    for (const std::string& channel : listeners) {
      if (channel == own) continue;
      if (!CallChannel(channel, message)) gone.push_back(channel);
    }
    if (!gone.empty())
      ChangeListeners(machine, [&](std::vector<std::string>& list) {
        for (const std::string& g : gone) std::erase(list, g);
      });
  } catch (const std::exception&) {
    // A machine whose state is gone has no other process to tell.
  }
}

}  // namespace sim
