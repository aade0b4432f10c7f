// A data adapter's life: records zeroed at construction, its miniport objects deleted with it.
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

}  // namespace nictherm
