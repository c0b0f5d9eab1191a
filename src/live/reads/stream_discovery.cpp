/*
 * Decides which WebSocket stream, if there is exactly one, carries a fixture's odds. findStream
 * first checks what it can locally: the grants, then the identity and source binding decoded from
 * the row's original record. After those pass it requests the coverage report and looks for
 * entries that agree with the fixture on IDs, start time and binding. Both sides go through
 * bindingID, so they are judged by the same rule, and namespaces are made canonical before they
 * are compared.
 */
#include "live/reads/stream_discovery.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/api/api.hpp"

namespace brevanta::live {
namespace {

using support::json::objectReader;
using support::json::value;

// An error that reads "No verified WebSocket stream for this fixture. <sentence>" and
// still is noVerifiedStream to whoever asks.
support::error doubt(std::string_view sentence) {
    return support::wrapWithMessage(noVerifiedStream(), noVerifiedStream().message() + ". " + std::string(sentence));
}

// A null element leaves the binding at its defaults; its empty state is not a confirmed one, so
// bindingID passes over it.
support::status decodeBinding(value v, fixtureBinding& out) {
    if (v.isNull()) return {};
    objectReader r(v);
    r.numberText("source_id", out.SourceID).text("source_fixture_id", out.SourceFixtureID).text("state", out.State);
    return r.finish();
}

bool confirmed(std::string_view state) { return state == "matched" || state == "source_local"; }

}  // namespace

const support::error& noVerifiedStream() {
    static const support::error shared = support::newError("No verified WebSocket stream for this fixture");
    return shared;
}

// The result views either a string literal or the caller's own text, so it must not outlive the
// argument. No canonical name is itself an alias, so applying this twice gives the same answer as
// once.
std::string_view canonicalStreamNamespace(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> aliases{{
        {"pilot", "brevanta_live"},
        {"velmor_live", "brevanta_live"},
        {"kambi", "brevanta_regional"},
        {"regional", "brevanta_regional"},
        {"velmor_kambi", "brevanta_regional"},
        {"brevanta_kambi", "brevanta_regional"},
        {"velmor_pinnacle", "brevanta_pinnacle"},
    }};
    for (const auto& [alias, canonical] : aliases) {
        if (name == alias) return canonical;
    }
    return name;
}

std::string bindingID(std::span<const fixtureBinding> bindings, std::string_view sourceID) {
    std::string answer;
    for (const auto& binding : bindings) {
        // Unconfirmed bindings are dropped before the comparison below, so they cannot cause a
        // disagreement.
        if (binding.SourceID != sourceID || !confirmed(binding.State)) continue;
        // Repeats are fine while they agree: confirmed IDs "77" and "77" give "77", but "77" and
        // "78" give an empty answer.
        if (!answer.empty() && binding.SourceFixtureID != answer) return {};
        answer = binding.SourceFixtureID;
    }
    return answer;
}

// The decoded fields are std::string copies, so the text store goes unused and the result may
// outlive the parsed document.
support::status decodeRecord(value v, fixtureOriginal& out, cli::recordText&) {
    objectReader r(v);
    r.record("fixture", out, [](value fixture, fixtureOriginal& o) {
         objectReader f(fixture);
         f.numberText("id", o.ID).numberText("sport_id", o.SportID);
         return f.finish();
     }).list("bindings", out.Bindings, decodeBinding);
    return r.finish();
}

support::status decodeRecord(value v, streamDiscovery& out, cli::recordText&) {
    const auto decodeEntry = [](value entry, discoveryEntry& e) -> support::status {
        if (entry.isNull()) return {};
        objectReader r(entry);
        // The IDs sit two levels down, at entry.fixture.fixture, while the bindings sit one level
        // down beside the inner fixture. The nested lambdas all fill the same flat entry.
        r.text("namespace", e.Namespace).record("fixture", e, [](value outer, discoveryEntry& d) {
            objectReader o(outer);
            o.record("fixture", d, [](value inner, discoveryEntry& i) {
                 objectReader f(inner);
                 f.numberText("id", i.FixtureID).numberText("sport_id", i.SportID).time("start_ts", i.StartsAt);
                 return f.finish();
             }).list("bindings", d.Bindings, decodeBinding);
            return o.finish();
        });
        return r.finish();
    };
    objectReader r(v);
    r.list("fixtures", out.Fixtures, decodeEntry);
    return r.finish();
}

support::result<foundStream> findStream(const cli::app& a, const support::contextRef& ctx, const cli::fixtureRow& fixture,
                                        const cli::accessRecord& grants, const cli::requestCredential& credential) {
    const auto granted = [&grants](std::string_view feature) {
        return std::find(grants.Features.begin(), grants.Features.end(), feature) != grants.Features.end();
    };
    if (!granted("websocket") || !granted("odds")) return std::unexpected(doubt("This workspace has no WebSocket odds grant."));

    fixtureOriginal original;
    // A record that fails to parse or decode is not reported with its own error; it ends in the
    // same identity doubt as one with absent fields.
    bool decoded = false;
    if (auto doc = support::json::document::parse(fixture.Original); doc) {
        auto text = cli::recordText::borrowing(doc->text());
        decoded = decodeRecord(doc->root(), original, text).has_value();
    }
    // The row's ID must equal the one in its own original record, and a start time is required
    // because report entries are matched on it below.
    if (!decoded || fixture.SourceID.empty() || original.ID.empty() || original.ID != fixture.ID || original.SportID.empty() ||
        !fixture.StartsAt) {
        return std::unexpected(doubt("The fixture has no confirmed canonical identity."));
    }

    const std::string expected = bindingID(original.Bindings, fixture.SourceID);
    if (expected.empty()) return std::unexpected(doubt("The fixture has no confirmed source binding."));

    const auto response = cli::get(a, ctx, "/v1/account/coverage", {{"view", {"stream"}}}, credential);
    if (!response) return std::unexpected(response.error());
    const auto report = cli::parseRecord<streamDiscovery>(response->text());
    if (!report) return std::unexpected(report.error());

    std::optional<foundStream> found;
    for (const auto& entry : report->Record.Fixtures) {
        // The fixture's start time is known to be set here, so an entry without one cannot match.
        // Likewise expected is not empty, so an entry with missing or conflicting bindings drops
        // out.
        const bool candidate = !entry.Namespace.empty() && entry.FixtureID == original.ID && entry.SportID == original.SportID &&
                               entry.StartsAt == fixture.StartsAt && bindingID(entry.Bindings, fixture.SourceID) == expected;
        if (!candidate) continue;
        foundStream answer{std::string(canonicalStreamNamespace(entry.Namespace)), std::string(fixture.SourceID), entry.FixtureID,
                           expected};
        // Several entries may name one stream: "kambi" and "regional" both become
        // "brevanta_regional" and agree, while "pilot" beside "kambi" is refused. The candidate
        // test has already fixed the three IDs, so the namespace is what can differ.
        if (found && (found->Namespace != answer.Namespace || found->SourceID != answer.SourceID ||
                      found->FixtureID != answer.FixtureID || found->SourceFixtureID != answer.SourceFixtureID)) {
            return std::unexpected(doubt("Multiple namespaces match."));
        }
        found = std::move(answer);
    }
    if (!found) return std::unexpected(noVerifiedStream());
    return *found;
}

}  // namespace brevanta::live
