// The sandbox's times: its clock and its schedule, all close to the present, so plain
// time points of the system clock serve (the program's own timestamp type is the
// wide one that holds whatever the service may send).
#pragma once

#include <chrono>

namespace brevanta::sandbox {

using timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

}  // namespace brevanta::sandbox
