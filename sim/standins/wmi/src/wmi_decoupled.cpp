// Decoupled providers and event subscriptions of the machine's WMI service.
//
// A registered provider serves the channel "<machine>/provider/<namespace>/<name>" from its own
// process: requests "enum", class; "get", path; "exec", path, method, the input values; answers
// the status and the instances. Subscriptions are kept in state/wmi-subscriptions.txt, one a
// line: id, namespace, class and the subscriber's events channel, which takes the id, the
// event's class and its values and answers once the handler has run.
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "sim/machine/ini.h"
#include "wmi_channel.h"
#include "wmi_repository.h"
#include "winplat/strings.h"

namespace sim {
namespace {

// One line of the subscriptions file. The channel lets a process that raises an event reach a
// handler living in another process.
struct Subscription {
  uint64_t id = 0;
  std::string name_space, class_name, channel;
};

std::string SubscriptionsFile(Machine& machine) {
  return machine.StatePath("wmi-subscriptions.txt");
}

// A missing file gives an empty list, since the first getline fails. Lines that don't parse are
// skipped, and so vanish at the next rewrite by ChangeSubscriptions.
std::vector<Subscription> ReadSubscriptions(Machine& machine) {
  std::vector<Subscription> list;
  std::ifstream in(SubscriptionsFile(machine));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // getline yields no field after a trailing tab, so a line whose channel is empty counts three
    // fields and is dropped here.
    if (f.size() != 4) continue;
    try {
      list.push_back({std::stoull(f[0]), f[1], f[2], f[3]});
    } catch (const std::exception&) {
    }
  }
  return list;
}

void ChangeSubscriptions(Machine& machine,
                         const std::function<void(std::vector<Subscription>&)>& change) {
  // Held from the read to the rename, or a change made by another process in between would be
  // overwritten with the older list. The lock has its own file because the rename replaces the
  // list file itself.
  FileLock lock(machine.StatePath("wmi-subscriptions.lock"), true);
  std::vector<Subscription> list = ReadSubscriptions(machine);
  change(list);
  std::ostringstream out;
  for (const Subscription& s : list)
    out << s.id << '\t' << s.name_space << '\t' << s.class_name << '\t' << s.channel << '\n';
  const std::string file = SubscriptionsFile(machine);
  {
    // The inner scope closes the stream before the rename, so the buffered text is written out by
    // the time the file takes its final name.
    std::ofstream f(file + ".new", std::ios::trunc);
    f << out.str();
  }
  std::rename((file + ".new").c_str(), file.c_str());
}

std::string Status(uint32_t status, const std::vector<wmi::Properties>& instances) {
  return wmi::JoinFields({std::to_string(status), wmi::EncodeInstances(instances)});
}

// Runs one request of a channel on the provider.
std::string ServeRequest(wmi::DecoupledProvider& provider, const std::string& request) {
  std::vector<std::string> f = wmi::SplitFields(request);
  // One empty property set to start with, because "get" and "exec" fill a single result through
  // out[0].
  std::vector<wmi::Properties> out(1);
  if (f[0] == "enum" && f.size() == 2) {
    // Without this, a class that has no instances would be answered with one empty instance.
    out.clear();
    uint32_t status = provider.Enumerate(f[1], &out);
    return Status(status, out);
  }
  if (f[0] == "get" && f.size() == 2) {
    uint32_t status = provider.Get(f[1], &out[0]);
    return Status(status, out);
  }
  if (f[0] == "exec" && f.size() == 4) {
    std::vector<wmi::Properties> in = wmi::DecodeInstances(f[3]);
    // Only the first decoded input set is used; a request that carries none runs the method with
    // empty input.
    uint32_t status = provider.Exec(f[1], f[2], in.empty() ? wmi::Properties{} : in[0], &out[0]);
    return Status(status, out);
  }
  return Status(wmi::kInvalidParameter, {});
}

}  // namespace

// The provider name is lower-cased here, so registration and calls agree whatever case they use.
// The namespace goes in unchanged: callers must pass the normalized form that RegisterDecoupled
// uses.
std::string DecoupledChannel(Machine& machine, const std::string& name_space,
                             const std::string& provider_name) {
  return wmi::ChannelName(machine,
                          "provider/" + name_space + "/" + winplat::ToLowerAscii(provider_name));
}

// Returns the provider's own status when the answer can be read, and kFailed when it has the wrong
// number of fields or a status that is no number.
uint32_t CallDecoupled(Machine& machine, const std::string& name_space,
                       const std::string& provider_name, const std::vector<std::string>& request,
                       std::vector<wmi::Properties>* instances) {
  std::optional<std::string> answer = wmi::CallChannel(
      DecoupledChannel(machine, name_space, provider_name), wmi::JoinFields(request));
  if (!answer) return wmi::kProviderLoadFailure;  // no process holds the registration
  std::vector<std::string> f = wmi::SplitFields(*answer);
  if (f.size() != 2) return wmi::kFailed;
  uint32_t status = 0;
  try {
    status = static_cast<uint32_t>(std::stoul(f[0]));
  } catch (const std::exception&) {
    return wmi::kFailed;
  }
  // Filled whatever the status is, so callers go by the status before using the instances.
  if (instances != nullptr) *instances = wmi::DecodeInstances(f[1]);
  return status;
}

uint32_t WmiService::RegisterDecoupled(const std::string& name_space,
                                       const std::string& provider_name,
                                       std::shared_ptr<wmi::DecoupledProvider> provider) {
  if (!Reachable()) return wmi::kServerUnavailable;
  if (provider == nullptr || provider_name.empty()) return wmi::kInvalidParameter;
  const std::string ns = Normalize(name_space);
  if (!NamespaceExists(ns)) return wmi::kInvalidNamespace;
  auto entry = std::make_unique<Decoupled>();
  entry->provider = std::move(provider);
  // The handler needs a plain pointer because entry is moved into the map below. The provider
  // itself doesn't move, and the entry owns it for as long as its server exists.
  wmi::DecoupledProvider* served = entry->provider.get();
  // Starting the server claims the name: a channel that can't be started is reported as an
  // existing registration. Requests may arrive before the map holds the entry, so the handler
  // relies on the provider alone.
  if (!entry->server.Start(DecoupledChannel(machine_, ns, provider_name),
                           [served](const std::string& r) { return ServeRequest(*served, r); }))
    return wmi::kAlreadyExists;
  std::lock_guard<std::mutex> lock(mutex_);
  decoupled_[ns + "|" + winplat::ToLowerAscii(provider_name)] = std::move(entry);
  return wmi::kOk;
}

void WmiService::UnregisterDecoupled(const std::string& name_space,
                                     const std::string& provider_name) {
  // Declared outside the locked scope so that the provider outlives the map entry until Stop has
  // returned.
  std::unique_ptr<Decoupled> entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = decoupled_.find(Normalize(name_space) + "|" + winplat::ToLowerAscii(provider_name));
    if (it == decoupled_.end()) return;
    entry = std::move(it->second);
    decoupled_.erase(it);
  }
  entry->server.Stop();  // outside the lock: requests under way may call the service
}

// The first subscription starts one events server for this service object, and later ones share
// it.
uint32_t WmiService::Subscribe(const std::string& name_space, const std::string& class_name,
                               wmi::EventHandler handler, uint64_t* id) {
  if (handler == nullptr || id == nullptr) return wmi::kInvalidParameter;
  if (!NamespaceExists(name_space)) return wmi::kInvalidNamespace;
  wmi::ClassDefinition definition;
  if (GetClass(name_space, class_name, &definition) != wmi::kOk) return wmi::kInvalidClass;
  Subscriptions* subs = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (subscriptions_ == nullptr) {
      auto created = std::make_unique<Subscriptions>();
      // The object's address keeps two services in the same process on separate channels.
      created->channel =
          wmi::ChannelName(machine_, "events/" + std::to_string(::getpid()) + "/" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
      Subscriptions* target = created.get();
      bool started = created->server.Start(created->channel, [target](const std::string& r) {
        std::vector<std::string> f = wmi::SplitFields(r);
        if (f.size() != 3) return std::string("0");
        wmi::EventHandler deliver;
        uint64_t id = 0;
        try {
          id = std::stoull(f[0]);
        } catch (const std::exception&) {
          return std::string("0");
        }
        {
          // The handler is copied out and runs after the lock is released, so it may itself
          // subscribe or unsubscribe. It may therefore still be running when Unsubscribe returns.
          std::lock_guard<std::mutex> lock(target->mutex);
          auto it = target->handlers.find(id);
          if (it != target->handlers.end()) deliver = it->second;
        }
        std::vector<wmi::Properties> values = wmi::DecodeInstances(f[2]);
        if (deliver) deliver(f[1], values.empty() ? wmi::Properties{} : values[0]);
        return std::string(deliver ? "1" : "0");
      });
      if (!started) return wmi::kFailed;
      subscriptions_ = std::move(created);
    }
    subs = subscriptions_.get();
  }
  {
    // The process id fills the upper 32 bits, keeping ids of different processes apart in the
    // shared file: process 5 with counter 1 gives 21474836481.
    std::lock_guard<std::mutex> lock(subs->mutex);
    *id = (static_cast<uint64_t>(::getpid()) << 32) | subs->next++;
    subs->handlers[*id] = std::move(handler);
  }
  // Written only after the handler is in place, since another process may deliver as soon as the
  // line can be read and would otherwise be answered "0".
  Subscription entry{*id, Normalize(name_space), definition.name, subs->channel};
  ChangeSubscriptions(machine_, [&](std::vector<Subscription>& list) { list.push_back(entry); });
  return wmi::kOk;
}

// The line goes first, so later events no longer find the subscription; one already on its way
// finds no handler and is answered "0". An unknown id changes nothing.
void WmiService::Unsubscribe(uint64_t id) {
  ChangeSubscriptions(machine_, [&](std::vector<Subscription>& list) {
    std::erase_if(list, [&](const Subscription& s) { return s.id == id; });
  });
  std::lock_guard<std::mutex> lock(mutex_);
  if (subscriptions_ == nullptr) return;
  std::lock_guard<std::mutex> handlers_lock(subscriptions_->mutex);
  subscriptions_->handlers.erase(id);
}

size_t WmiService::RaiseEvent(const std::string& name_space, const std::string& class_name,
                              const wmi::Properties& values) {
  const std::string ns = Normalize(name_space);
  // The event's class and the classes it derives from, each of which a subscriber may name.
  std::set<std::string> names{winplat::ToLowerAscii(class_name)};
  const wmi::RepositoryData repository = wmi::ReadRepository(machine_);
  // If C derives from B and B from A, raising C collects c, b and a, so a subscriber to A is
  // reached too. A superclass seen before ends the walk, which stops a cycle.
  for (std::string current = class_name; !current.empty();) {
    std::string next;
    for (const wmi::StoredClass& c : repository.classes)
      if (c.name_space == ns && EqualsNoCase(c.definition.name, current)) next = c.superclass;
    if (next.empty() || !names.insert(winplat::ToLowerAscii(next)).second) break;
    current = next;
  }
  size_t delivered = 0;
  std::vector<Subscription> list;
  {
    // Released before delivery, because a handler that subscribes or unsubscribes needs this same
    // lock while the call here waits for it.
    FileLock lock(machine_.StatePath("wmi-subscriptions.lock"), false);
    list = ReadSubscriptions(machine_);
  }
  for (const Subscription& s : list) {
    if (s.name_space != ns || names.count(winplat::ToLowerAscii(s.class_name)) == 0) continue;
    // The subscriber is told the class that was raised, not the base class it may have subscribed
    // to.
    std::optional<std::string> answer = wmi::CallChannel(
        s.channel,
        wmi::JoinFields({std::to_string(s.id), class_name, wmi::EncodeInstances({values})}));
    // Counts handlers that ran. A subscriber that gives no answer is passed over and its line
    // stays in the file.
    if (answer && *answer == "1") ++delivered;
  }
  return delivered;
}

}  // namespace sim
