// The request pipeline: the only way the program reads the service's HTTP API. It
// keeps to a fixed list of paths and the credential each needs, bounds every request
// by the --timeout deadline and every body by a size limit, accepts only 200 answers
// carrying JSON, and turns everything else into an error that says what happened.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/answer.hpp"
#include "cli/api/request_credential.hpp"
#include "cli/app/app.hpp"
#include "net/http_client.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace brevanta::cli {

// One API path, such as "/v1/odds".
using endpoint = std::string_view;

// Query parameters: name to values, one "name=value" pair per value.
using queryParameters = std::map<std::string, std::vector<std::string>, std::less<>>;

// Reads of these paths may be billed, so their failures say so.
inline constexpr std::string_view deliverySuffix = ". Delivery may be recorded by the API. Check account usage before retrying";

// An API origin that is not https: nothing is sent.
inline constexpr std::string_view plainOrigin = "API origin must use https: credentials are never sent over plain http";

// The least declared length of a JSON answer that is indexed while it arrives: a
// shorter one is walked in less time than the helper threads take to start.
inline constexpr std::size_t arrivingFrom = 256 * 1024;

struct apiResponse {
    // The body exactly as received; always one valid JSON value.
    std::shared_ptr<const support::json::paddedText> body;
    net::httpHeaders headers;
    // The body's index, built once by the JSON check so that reading the page
    // doesn't walk the body again. Dropping it frees its memory.
    std::optional<support::json::document> index;
    // Whether the body has no white space outside its strings: it prints as it is.
    bool compact = false;

    std::string_view text() const noexcept { return body ? body->view() : std::string_view(); }
};

// Whether the path is on the allow-list, and whether it is one of the public paths
// that must go without a credential.
bool allowedPath(endpoint path);
bool publicPath(endpoint path);
bool deliveryPath(endpoint path);

// Form encoding of the parameters: names ascending, one pair per value, a space as
// "+", every byte but letters, digits and "-_.~" as %XX.
std::string encodeQuery(const queryParameters& query);

// The GET of one API path under the app's deadline. With `elements`, the elements of
// that array of a JSON answer are handed out while it arrives (see
// support::json::elementStream), when it arrives in a form that allows it.
support::result<apiResponse> get(const app& a, const support::contextRef& ctx, endpoint path, const queryParameters& query,
                                 const requestCredential& credential, support::json::elementStream elements = {});

// The --debug line of one request; does nothing without --debug. `status` is 0 and
// `headers` null when no response arrived. The elapsed time runs from `started` (just
// before sending) to `ended` (the response headers arrived, or the attempt failed):
// the client reads the body before it returns, and the body isn't counted.
void debugResponse(const app& a, endpoint path, int status, const net::httpHeaders* headers,
                   support::steadyClock::time_point started, support::steadyClock::time_point ended, std::string_view secret);

// The message, the delivery suffix when `delivery` is set, and the request ID.
std::string deliveryError(std::string_view message, bool delivery, std::string_view requestID);

}  // namespace brevanta::cli
