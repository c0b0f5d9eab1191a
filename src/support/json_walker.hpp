// The walk that checks a JSON text over its structural positions and records its
// values in a tape, with the streamed array's elements handed to a batch pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/error.hpp"
#include "support/json_tape.hpp"

namespace brevanta::support::json::detail {

class arrivals;
struct firstStage;
class batchPool;

// How a walk runs: over a whole document, or over a stretch of a streamed array's
// elements (a list: values separated by commas, read as the elements of an array).
struct walkSettings {
    arrivals* feed = nullptr;     // the text is still arriving
    firstStage* stage = nullptr;  // a first stage to reuse
    batchPool* pool = nullptr;    // where the streamed array's elements go
    std::string_view streamed;    // the root member whose array is streamed
    std::size_t batch = 0;        // elements per batch
    bool list = false;
    std::uint32_t offset = 0;  // of the text in the whole document, for messages
};

struct walkResult {
    status outcome;
    // Bytes of the text inside tokens; the rest is white space. The commas between a
    // list's values count for the document around it.
    std::size_t tokenBytes = 0;
};

// Walks `text` once, checking the grammar and what the first stage leaves unchecked
// (numbers, literals, escapes, text after the root) and, when given a tape, recording
// every value in it.
walkResult walkText(std::string_view text, tape* out, const walkSettings& settings = {});

}  // namespace brevanta::support::json::detail
