/*
 * Builds the context that a run starts from. newApp takes over the three streams, copies the
 * addresses and CA file from the build settings, and creates the HTTP client and credential store
 * that copies of the app share. Console facts come from the output stream alone.
 */
#include "cli/app/app.hpp"

#include <cstdlib>

#include "cli/app/build_settings.hpp"
#include "net/http_client.hpp"
#include "platform/credential_store.hpp"
#include "platform/terminal.hpp"

namespace brevanta::cli {

app newApp(std::shared_ptr<support::inputStream> in, std::shared_ptr<support::outputStream> out,
           std::shared_ptr<support::outputStream> err) {
    app a;
    a.in = std::move(in);
    a.out = std::move(out);
    a.err = std::move(err);
    a.origin = std::string(build::apiOrigin);
    a.defaultOrigin = a.origin;
    a.issuerOrigin = std::string(build::issuerOrigin);
    a.webOrigin = std::string(build::webOrigin);
    a.caFile = std::string(build::caFile);
    net::clientSettings trust;
    // The trust list must be complete before the next line, because the client is built from it;
    // changing caFile later does not alter it.
    if (!a.caFile.empty()) trust.caFiles.push_back(a.caFile);
    a.http = net::newHTTPClient(std::move(trust));
    a.credentials = platform::systemCredentials();
    a.getenv = [](std::string_view name) {
        const char* value = std::getenv(std::string(name).c_str());
        return value == nullptr ? std::string() : std::string(value);
    };
    a.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
    // Width kept when output is redirected or the console reports no column count.
    a.width = 100;
    // Measured once: later resizes of the window don't change table widths.
    if (const auto handle = a.out->handle(); handle && platform::isConsole(*handle)) {
        a.terminal = true;
        if (const auto columns = platform::consoleColumns(*handle)) a.width = *columns;
    }
    return a;
}

}  // namespace brevanta::cli
