/*
 * Builds the label for a vehicle id: 7 gives "car(7)".
 */
#include "simulator/CarName.h"

namespace quarnel::simulator {

std::string CarName(std::uint64_t id) {
  return "car(" + std::to_string(id) + ")";
}

}  // namespace quarnel::simulator
