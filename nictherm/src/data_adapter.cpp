// A data adapter's life: records zeroed at construction, its miniport objects deleted with it;
// the service's set of data adapters made from the data-card key list.
#include <cstring>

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
  Make(keys, count);
  for (uint32_t i = 0; i < count_; ++i) {
    OcbbAdapter& a = adapters_[i];
    DataNode* node = cards_.FindDataNode(a.key);
    if (node != nullptr && node->Row != nullptr) {
      a.port_count = node->Row->PortCount;
      a.functions_per_port = node->Row->FunctionsPerPort;
      a.max_port_speed = MaximumPortSpeed(node->Row->Kind);
    }
  }
  BindDataAdapters(adapters_, count_);
}

void DataAdapterSet::RefreshStaticData() {
  for (uint32_t i = 0; i < count_; ++i) adapters_[i].RefreshStaticData();
}

}  // namespace nictherm
