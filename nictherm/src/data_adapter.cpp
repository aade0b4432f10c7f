// A data adapter's life: records zeroed at construction, its miniport objects deleted with it;
// the service's set of data adapters made from the data-card key list.
#include <cstring>
#include <new>

#include "data_adapter.h"

namespace nictherm {

OcbbAdapter::OcbbAdapter() {
  std::memset(&identity, 0, sizeof(identity));
  std::memset(&power, 0, sizeof(power));
  std::memset(ports, 0, sizeof(ports));
  std::memset(functions, 0, sizeof(functions));
}

OcbbAdapter::~OcbbAdapter() {
  for (MiniportInterface*& m : miniports) {
    delete m;
    m = nullptr;
  }
}

uint32_t MaximumPortSpeed(uint32_t kind) {
  switch (kind) {
    case 1:
    case 3:
      return 100;  // 10 GbE
    case 2:
      return 10;  // gigabit
    default:
      return 0;
  }
}

void DataAdapterSet::Build(const CardKey* keys, uint32_t count) {
  delete[] adapters_;
  adapters_ = nullptr;
  count_ = 0;
  if (keys == nullptr || count == 0) return;
  adapters_ = new (std::nothrow) OcbbAdapter[count];
  if (adapters_ == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    OcbbAdapter& a = adapters_[i];
    a.cards = &cards_;
    a.events = &events_;
    a.key = keys[i].Key;
    a.bus = keys[i].Bus;
    a.device = keys[i].Device;
    DataNode* node = cards_.FindDataNode(keys[i].Key);
    if (node != nullptr && node->Row != nullptr) {
      a.port_count = node->Row->PortCount;
      a.functions_per_port = node->Row->FunctionsPerPort;
      a.max_port_speed = MaximumPortSpeed(node->Row->Kind);
    }
  }
  count_ = count;
  BindDataAdapters(adapters_, count_);
}

void DataAdapterSet::RefreshStaticData() {
  for (uint32_t i = 0; i < count_; ++i) adapters_[i].RefreshStaticData();
}

}  // namespace nictherm
