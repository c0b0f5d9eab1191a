// A realistic odds page of the largest size the program accepts (about 8 MiB, some
// ten thousand quotes of one fixture at a sportsbook and an exchange), for the data
// command benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brevanta::bench {

// Quotes are fresh relative to `now` (a few are stale, retained or suspended); rows
// are added while the page stays within `maxBytes` and holds at most `maxRows`.
std::string oddsPageBody(std::chrono::system_clock::time_point now, std::size_t maxBytes = 8'300'000,
                         std::size_t maxRows = SIZE_MAX);

}  // namespace brevanta::bench
