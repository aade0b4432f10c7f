// The WMI service's channels between the processes of a machine (sim/machine/process_channels.h)
// and what its decoupled providers and event subscriptions keep.
#pragma once
#include "sim/machine/process_channels.h"

namespace sim {
namespace wmi {

using sim::CallChannel;
using sim::ChannelName;
using sim::ChannelServer;
using sim::JoinFields;
using sim::SplitFields;

}  // namespace wmi
}  // namespace sim

#include <map>

#include "sim/standins/wmi.h"

namespace sim {

// Sends a request to the process that registered a decoupled provider; kProviderLoadFailure when
// none holds the registration.
uint32_t CallDecoupled(Machine& machine, const std::string& name_space,
                       const std::string& provider_name, const std::vector<std::string>& request,
                       std::vector<wmi::Properties>* instances);

// A decoupled provider registered by this process, served on its channel.
struct WmiService::Decoupled {
  std::shared_ptr<wmi::DecoupledProvider> provider;
  wmi::ChannelServer server;
};

// This process's event subscriptions, delivered on its events channel.
struct WmiService::Subscriptions {
  std::mutex mutex;
  std::map<uint64_t, wmi::EventHandler> handlers;
  std::string channel;
  uint64_t next = 1;
  wmi::ChannelServer server;
};

}  // namespace sim
