// The sign-in callback listener's checks on any request: only a GET of the callback
// path on the listener's own authority, carrying exactly this sign-in's state, is
// accepted; an accepted result, sent again in canonical form, is accepted the same;
// and every answer is one of the listener's own texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/auth/callback_request.hpp"
#include "fuzz_check.hpp"
#include "support/form_encoding.hpp"

namespace cli = brevanta::cli;
using brevanta::fuzz::require;

namespace {

// Feeds made-up requests to checkCallbackRequest and tests its verdict against fixed rules. The
// input supplies the state, method, host and target, in that order, and the target may contain
// marks that are replaced by valid values. The first verdict must have a known status and text.
// When it carries a code, the code is encoded into a fresh target that must be accepted again, and
// variants with one thing changed must be refused.
constexpr std::string_view authority = "127.0.0.1:43117";

// The search resumes after the inserted text, so a replacement that contains the mark is not
// expanded again. With the state "a$T", "x$T" becomes "xa$T" and the loop ends; resuming at the
// same place would never finish.
std::string substituted(std::string text, std::string_view mark, std::string_view by) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
        text.replace(at, mark.size(), by);
    }
    return text;
}

// Fixes the listener's authority, so callers vary only the request and the expected state.
cli::callbackVerdict check(std::string method, std::string target, std::string host, std::string_view state) {
    return cli::checkCallbackRequest({std::move(method), std::move(target), std::move(host)}, authority, state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string state = input.ConsumeRandomLengthString(48);
    // The later checks need a state to match, so an empty one is replaced.
    if (state.empty()) state = "s";
    // "GET" is listed twice to be picked more often, as the checks after a 200 depend on it. "get"
    // is there because the method must match in exact case.
    static constexpr const char* methods[] = {"GET", "GET", "POST", "get", "HEAD"};
    const std::string method = input.PickValueInArray(methods);
    const std::string host = input.ConsumeBool() ? std::string(authority) : input.ConsumeRandomLengthString(32);
    std::string target = input.ConsumeRemainingBytesAsString();
    // "$H" stands for the listener's authority and "$T" for the state, so that the
    // fuzzer can reach the checks past them.
    target = substituted(substituted(std::move(target), "$H", authority), "$T", state);

    const auto verdict = check(method, target, host, state);
    require(verdict.status == 200 || verdict.status == 400 || verdict.status == 404, "the listener's own statuses", target);
    require(verdict.result.has_value() == (verdict.status == 200), "a result exactly with a 200", target);
    static constexpr std::string_view texts[] = {
        "404 page not found", "This sign-in does not match an active Brevanta CLI request.", "This sign-in result is invalid.",
        "Return to the Brevanta CLI to see your sign-in result."};
    // Compares the whole text, so an answer that echoed part of the request would fail.
    require(std::ranges::find(texts, verdict.text) != std::end(texts), "only the listener's own texts, never the request's",
            target);
    if (!verdict.result) return 0;

    require(method == "GET", "only a GET is accepted", target);
    const auto& result = *verdict.result;
    // A declined sign-in has no code to send again, so the run ends here.
    if (result.denied) {
        require(result.code.empty(), "a declined sign-in carries no code", target);
        return 0;
    }
    require(!result.code.empty() && result.code.size() <= 2048, "an accepted code is 1 to 2048 bytes", target);

    // Form encoding keeps characters such as "&" or "=" in the code or state from splitting the
    // query.
    const std::string canonical =
        "/oauth/callback?" + brevanta::support::formEncode({{"code", result.code.view()}, {"state", state}});
    // The same request in both target forms: the path alone, and the absolute URL with the
    // authority in it.
    for (const std::string& again : {canonical, "http://" + std::string(authority) + canonical}) {
        const auto repeated = check("GET", again, std::string(authority), state);
        require(repeated.result && !repeated.result->denied && repeated.result->code.view() == result.code.view(),
                "the result sent in canonical form is accepted the same", again);
        require(!check("POST", again, std::string(authority), state).result, "another method is refused", again);
        // Appending a character always gives a different state, whatever the fuzzer chose.
        require(!check("GET", again, std::string(authority), state + "x").result, "another state is refused", again);
    }
    // Only the port differs, 43118 for 43117, so the comparison must cover the port as well as the
    // address.
    require(!check("GET", canonical, "127.0.0.1:43118", state).result, "another authority is refused", canonical);
    require(!check("GET", "http://user@" + std::string(authority) + canonical, std::string(authority), state).result,
            "a target with user information is refused", canonical);
    return 0;
}
