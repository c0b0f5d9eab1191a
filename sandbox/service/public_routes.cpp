// The answers anyone may read: the product catalogue and the browser sign-in's
// configuration. A credential sent along is ignored, never required.
#include <chrono>

#include "service/responses.hpp"
#include "service/routes.hpp"
#include "support/time.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;
namespace json = support::json;

// Built anew for each request, but only from the reference tables and the start time, so the same
// run keeps giving the same revision and update time.
json::node catalogue(const sandboxState& s) {
    std::vector<json::node> sports;
    for (const auto& sport : allSports()) {
        sports.push_back(json::node::record({{"id", std::string(sport.id)},
                                             {"name", std::string(sport.name)},
                                             {"status", std::string(sport.status)},
                                             {"active", sport.active}}));
    }
    std::vector<json::node> books;
    for (const auto& book : allBookmakers()) {
        // The ID goes in as raw JSON text, not as a quoted string, so catalogueID has to be valid
        // JSON by itself.
        books.push_back(json::node::record({{"id", json::node::raw(std::string(book.catalogueID))},
                                            {"name", std::string(book.name)},
                                            {"collectorId", std::string(book.collector)},
                                            {"region", std::string(book.region)},
                                            {"active", book.active}}));
    }
    // Revised a while before the sandbox started, on the hour.
    const auto updated = floor<hours>(s.data.startedAt()) - hours(3);
    return json::node::record({{"revision", "cat-" + support::utc(updated).substr(0, 10) + ".4"},
                               {"updatedAt", support::utc(updated)},
                               {"document", json::node::record({{"schema", "brevanta-catalogue.v1"},
                                                                {"sports", json::node::array(std::move(sports))},
                                                                {"bookmakers", json::node::array(std::move(books))}})}});
}

}  // namespace

void addPublicRoutes(router& api, sandboxState& state) {
    api.add({"GET", "/catalogue/v1", access::open, std::vector<std::string>{}, [&state](const apiCall&) {
                 auto answer = jsonAnswer(catalogue(state));
                 // Caches may share the answer for five minutes; it doesn't depend on who asks.
                 answer.headers.set("Cache-Control", "public, max-age=300");
                 return answer;
             }});
    // Gives a client the values its authorization request must repeat exactly. They come from the
    // same constants and settings that checkAuthorization compares against, so the two can't drift
    // apart.
    api.add({"GET", "/v1/auth/cli", access::open, std::vector<std::string>{}, [&state](const apiCall&) {
                 return jsonAnswer(json::node::record({{"issuer", state.settings.issuerOrigin},
                                                       {"client_id", std::string(cliClientID)},
                                                       {"resource", state.settings.apiOrigin + "/v1"},
                                                       {"redirect_uri", std::string(signInRedirect)}}));
             }});
}

}  // namespace brevanta::sandbox
