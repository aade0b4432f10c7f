// The channel driver's way to the machine's management controller model (kept apart from the
// driver's own file, which sees only kernel headers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chifstandin {

// The reply packets one request packet brings, in delivery order (stale ones first); none when
// the controller stays silent or the machine has no controller.
std::vector<std::vector<uint8_t>> ChifModelExchange(const uint8_t* request, size_t size);

}  // namespace chifstandin
