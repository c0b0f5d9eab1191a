// Memory for one large buffer that is about to be filled, such as a response body of
// known length: mapped in huge pages where the system allows, so that filling it
// takes a handful of page faults rather than one for every 4 KiB.
#pragma once

#include <cstddef>

#include "support/byte_block.hpp"

namespace brevanta::platform {

// At least `size` bytes, their contents unspecified. Small sizes, and any size the
// system won't map, come from the heap.
support::byteBlock largeBlock(std::size_t size);

}  // namespace brevanta::platform
