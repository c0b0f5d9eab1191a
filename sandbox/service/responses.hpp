// The shapes of the service's answers: JSON documents, the page envelope of data
// and account reads, and problem documents (application/problem+json).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/https_server.hpp"
#include "support/json.hpp"

namespace brevanta::sandbox {

struct invalidParam {
    std::string name;
    std::string reason;
};

struct problem {
    int status = 500;
    std::string code;
    std::string detail;
    std::vector<invalidParam> invalidParams;
    std::vector<support::json::node> missing;  // missing-coverage entries
};

// The status's reason phrase ("Not Found"), the problem's title.
std::string_view statusTitle(int status);

serverResponse jsonAnswer(const support::json::node& document, int status = 200);
// {"data":[…],"missing":[…],"meta":{…}}
support::json::node pageDocument(std::vector<support::json::node> data, std::vector<support::json::node> missing,
                                 support::json::node meta);
serverResponse problemAnswer(const problem& p, std::string_view requestID);

// Text made safe for HTML content and quoted attribute values.
std::string escapeHTML(std::string_view text);

}  // namespace brevanta::sandbox
