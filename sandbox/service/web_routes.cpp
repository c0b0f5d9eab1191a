// The web origin: the page where people find their API key.
#include <string>

#include "service/responses.hpp"
#include "service/routes.hpp"

namespace brevanta::sandbox {
namespace {

// Escapes the key once, up front, because it goes into the markup at two places. The page shows a
// credential, so no-store tells browsers and proxies to keep no copy.
serverResponse keysPage(const sandboxState& s) {
    const std::string key = escapeHTML(s.settings.demoKey);
    serverResponse r;
    r.headers.set("Content-Type", "text/html; charset=utf-8");
    r.headers.set("Cache-Control", "no-store");
    r.body = R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>API keys · Brevanta sandbox</title>
<style>body{font-family:system-ui,sans-serif;max-width:42rem;margin:3rem auto;padding:0 1rem;line-height:1.5}
code{background:#f3f3f3;padding:.2rem .4rem;border-radius:4px}</style></head>
<body>
<h1>API keys</h1>
<p>Workspace <strong>Sandbox Trading Desk</strong> has one key:</p>
<p><code id="api-key">)" +
             key + R"(</code></p>
<p>Connect it with <code>brevanta auth login</code>, or set it for one shell:
<code>export BREVANTA_API_KEY=)" +
             key + R"(</code></p>
<p>This is the local sandbox; the key only opens it.</p>
</body>
</html>
)";
    return r;
}

}  // namespace

// The page reads the demo key from state at each request, so state must outlive the router.
void addWebRoutes(router& web, sandboxState& state) {
    web.add({"GET", "/app/keys", access::open, std::nullopt, [&state](const apiCall&) { return keysPage(state); }});
    web.add({"GET", "/", access::open, std::nullopt, [](const apiCall&) {
                 serverResponse r;
                 // A 302 is temporary, so browsers ask the root path again instead of remembering
                 // the target.
                 r.status = 302;
                 r.headers.set("Location", "/app/keys");
                 return r;
             }});
}

}  // namespace brevanta::sandbox
