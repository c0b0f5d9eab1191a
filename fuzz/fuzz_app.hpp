// The app the fuzz targets render through: in-memory streams, a fixed clock, no
// colour, built once since it holds an HTTP client.
#pragma once

#include <chrono>
#include <memory>

#include "cli/app/app.hpp"
#include "support/stream.hpp"

namespace brevanta::fuzz {

struct bufferedApp {
    std::shared_ptr<support::bufferStream> out = std::make_shared<support::bufferStream>();
    std::shared_ptr<support::bufferStream> err = std::make_shared<support::bufferStream>();
    cli::app a = cli::newApp(std::make_shared<support::textInput>(""), out, err);

    bufferedApp() {
        a.now = [] { return support::timestamp(std::chrono::seconds(1'741'372'200)); };  // 2025-03-07T18:30:00Z
        a.getenv = [](std::string_view) { return std::string(); };
        a.color = false;
        a.terminal = false;
    }

    void clear() {
        out->clear();
        err->clear();
    }
};

inline bufferedApp& sharedApp() {
    static bufferedApp app;
    return app;
}

}  // namespace brevanta::fuzz
