// A signed-in console at 200x60 with colour on, on an in-memory app with a fixed
// clock: what the console's benchmarks draw frames of.
#pragma once

#include <chrono>
#include <memory>

#include "console/console.hpp"
#include "support/stream.hpp"

namespace brevanta::bench {

inline constexpr support::timestamp benchStart{std::chrono::seconds(1'741'372'200)};

struct consoleBench {
    explicit consoleBench(console::liveOpener opener = {}) : a(cli::newApp(std::make_shared<support::textInput>(), out, out)) {
        a.color = true;
        a.format = "table";
        a.now = [] { return benchStart; };
        m = console::newConsole(a, support::backgroundContext(), std::move(opener));
        m->Update(tui::windowSize{200, 60});
        workspace = std::make_shared<const cli::verifiedWorkspace>(cli::verifiedWorkspace{"Acme Odds Workspace", {}});
        m->Update(console::workspaceResult{workspace, std::nullopt});
    }

    std::shared_ptr<support::bufferStream> out = std::make_shared<support::bufferStream>();
    cli::app a;
    std::unique_ptr<console::consoleModel> m;
    std::shared_ptr<const cli::verifiedWorkspace> workspace;
};

}  // namespace brevanta::bench
