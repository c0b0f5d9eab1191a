// An app over in-memory streams with a fixed environment and clock, for running
// command lines in tests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/app/app.hpp"
#include "cli/auth/key_prompt.hpp"
#include "cli/commands/main.hpp"
#include "support/context.hpp"
#include "support/stream.hpp"

namespace brevanta::testing {

struct runResult {
    int code;
    std::string out;
    std::string err;
};

class testApp {
public:
    explicit testApp(std::string input = {})
        : out(std::make_shared<support::bufferStream>()),
          err(std::make_shared<support::bufferStream>()),
          a(cli::newApp(std::make_shared<support::textInput>(std::move(input)), out, err)) {
        a.getenv = [this](std::string_view name) {
            const auto found = env.find(std::string(name));
            return found == env.end() ? std::string() : found->second;
        };
        a.now = [] { return support::timestamp(std::chrono::seconds(1'741'372'200)); };  // 2025-03-07T18:30:00Z
        a.readKey = cli::promptForKey;                                                   // as the program's entry sets it
    }

    // Runs one command line on this app (options written by a previous run stay, as
    // they would in one process) and collects what it printed.
    runResult run(const std::vector<std::string>& arguments, const support::contextRef& ctx = support::backgroundContext()) {
        out->clear();
        err->clear();
        const int code = cli::run(a, ctx, arguments);
        return {code, out->text(), err->text()};
    }

    std::shared_ptr<support::bufferStream> out;
    std::shared_ptr<support::bufferStream> err;
    std::map<std::string, std::string> env;
    cli::app a;
};

}  // namespace brevanta::testing
