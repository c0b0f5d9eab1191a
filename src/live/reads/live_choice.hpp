// One row of a list the live browser offers: a bookmaker, a sport, a match or a
// coverage entry; `detail` is the second column.
#pragma once

#include <string>

namespace brevanta::live {

struct liveChoice {
    std::string id;
    std::string name;
    std::string detail;
    friend bool operator==(const liveChoice&, const liveChoice&) = default;
};

}  // namespace brevanta::live
