// The entry: build the app, tie Ctrl+C to cancellation, run one command line and
// turn its outcome into the exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/app/app.hpp"
#include "support/context.hpp"

namespace brevanta::cli {

// Runs one command line and returns its exit code; never ends the process, so the
// console can run commands on copies of the app.
int run(app& a, const support::contextRef& ctx, const std::vector<std::string>& arguments);

// `openConsole` becomes the app's console; the executable passes the real one.
int main(int argc, char** argv, std::function<support::status(app&, const support::contextRef&)> openConsole = {});

}  // namespace brevanta::cli
