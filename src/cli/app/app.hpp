// The application context every command receives: streams, environment, clock,
// the API origin and the options of the command line being run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/context.hpp"
#include "support/duration.hpp"
#include "support/secret.hpp"
#include "support/stream.hpp"
#include "support/text_style.hpp"
#include "support/time.hpp"

namespace brevanta::net {
class httpClient;
}
namespace brevanta::platform {
class credentialStore;
}

namespace brevanta::cli {

// The output format as validateOptions reads it from the --output text; unresolved
// before that, when anything written is written as for a table.
enum class outputFormat { unresolved, table, json, tsv };

// A workspace whose credential the service confirmed (see cli/auth/workspace.hpp).
struct verifiedWorkspace {
    // The account's name, else its ID, made terminal-safe.
    std::string name;
    // The browser session's expiry; empty for an API key (never expires).
    std::optional<support::timestamp> expiresAt;
};

struct app {
    std::shared_ptr<support::inputStream> in;
    std::shared_ptr<support::outputStream> out;
    std::shared_ptr<support::outputStream> err;
    // Shared by every request and by every copy of the app.
    std::shared_ptr<net::httpClient> http;
    std::shared_ptr<platform::credentialStore> credentials;
    // Environment lookup: empty string when unset.
    std::function<std::string(std::string_view)> getenv;
    std::function<support::timestamp()> now;
    // Reads an API key interactively: the program sets the hidden prompt, tests put
    // another source in its place. It is given the app it is called on, so that a copy
    // of the app reads through its own streams rather than those of the app it was
    // copied from.
    std::function<support::result<support::secret>(const app&, const support::contextRef&)> readKey;
    // The service's addresses, from the build settings (tests point them elsewhere).
    // Every request URL starts with `origin`; BREVANTA_API_KEY is read only while it
    // is still `defaultOrigin`, the API origin the program was built for.
    std::string origin;
    std::string defaultOrigin;
    std::string issuerOrigin;
    // The key page is this origin followed by "/app/keys".
    std::string webOrigin;
    // Extra trust anchors (PEM) of every TLS connection, empty for none: `http` was
    // built with them.
    std::string caFile;
    std::string profile;
    // The --output text; every decision goes by resolvedFormat.
    std::string format;
    outputFormat resolvedFormat = outputFormat::unresolved;
    support::duration timeout{};
    int width = 100;
    bool wide = false;
    bool ascii = false;
    bool debug = false;
    bool terminal = false;
    bool color = false;
    // How many colours the terminal shows, for whatever is coloured.
    support::colorDepth colors = support::colorDepth::trueColor;
    bool commandStarted = false;
    // Set only on the console's copies: a workspace it has already verified.
    std::shared_ptr<const verifiedWorkspace> workspace;
    // Opens the full-screen console; set by the executable, whose console library sits
    // above this one. Without it the bare command shows the welcome screen.
    std::function<support::status(app&, const support::contextRef&)> openConsole;
};

// A new context over the given streams with the values every run starts from:
// the process environment, the system clock, the build settings, and the console
// facts of `out`. It has no key reader: the entry sets one.
app newApp(std::shared_ptr<support::inputStream> in, std::shared_ptr<support::outputStream> out,
           std::shared_ptr<support::outputStream> err);

}  // namespace brevanta::cli
