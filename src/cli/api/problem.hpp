// A non-200 answer of the service as an error value: read from an HTTP problem
// document when the service sent one, else from the status line and a few headers,
// with every text from the service cleaned before anyone sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "net/http_client.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace brevanta::cli {

struct invalidParam {
    std::string Name;
    std::string Reason;
};

class problem final : public support::errorNode {
public:
    // "HTTP <status> <code>".
    std::string message() const override;

    int Status = 0;
    std::string Code;
    std::string Title;
    std::string Detail;
    std::string RequestID;
    std::vector<invalidParam> InvalidParams;
    std::vector<missingEntry> Missing;
    std::string RetryAfter;
    std::string ResetsAt;
};

support::error newProblem(problem p);

// The phrase HTTP registers for the status, or empty when it has none.
std::string_view reasonPhrase(int status);

// The problem of one answer; `body` holds what was read of it (at most the problem
// limit plus one byte). Never fails: a missing or malformed body leaves defaults.
problem parseProblem(int status, const net::httpHeaders& headers, std::string_view body, std::string_view secret);

// The problem as the JSON document written to standard error: keys in field order,
// empty ones left out, "status" always present.
support::json::node problemDocument(const problem& p);

// One line for the console: code (status): detail, Retry-After and request ID;
// empty for no error.
std::string liveProblem(const std::optional<support::error>& err);

}  // namespace brevanta::cli
