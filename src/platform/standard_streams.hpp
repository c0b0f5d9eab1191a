// The process's standard input, output and error as the program's stream interfaces.
#pragma once

#include <memory>

#include "support/stream.hpp"

namespace brevanta::platform {

std::shared_ptr<support::inputStream> standardInput();
std::shared_ptr<support::outputStream> standardOutput();
std::shared_ptr<support::outputStream> standardError();

}  // namespace brevanta::platform
