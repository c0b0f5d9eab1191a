/*
 * Builds a problem from a failed HTTP answer and renders it as a JSON document or a single line.
 * parseProblem takes what it can from a problem body, overrides or completes it from the status
 * and headers, and fills in a code and detail when they are empty, so the renderers can rely on
 * both. newProblem then wraps the result in an error, from which liveProblem gets it back by type.
 */
#include "cli/api/problem.hpp"

#include <memory>

#include <fmt/format.h>

#include "cli/api/answer.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

using support::json::node;
using support::json::objectReader;
using support::json::value;

struct phrase {
    int status;
    std::string_view text;
};

// The permanent entries of the IANA HTTP status code registry. Codes registered only
// as "(Unused)" have no phrase.
constexpr phrase phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// A null entry is accepted and leaves the name and reason empty, so it doesn't fail the whole
// problem.
support::status decodeInvalidParam(value v, invalidParam& out) {
    if (v.isNull()) return {};
    objectReader r(v);
    r.text("name", out.Name).text("reason", out.Reason);
    return r.finish();
}

// The body's own status is read into a local and dropped; parseProblem sets Status from the HTTP
// answer instead.
support::status decodeProblem(value v, problem& out, recordText& text) {
    std::int64_t status = 0;
    objectReader r(v);
    r.integer("status", status)
        .text("code", out.Code)
        .text("title", out.Title)
        .text("detail", out.Detail)
        .text("request_id", out.RequestID)
        .list("invalid_params", out.InvalidParams, decodeInvalidParam)
        .list("missing", out.Missing, [&text](value m, missingEntry& entry) { return detail::decodeElement(m, entry, text); })
        .text("retry_after", out.RetryAfter)
        .text("resets_at", out.ResetsAt);
    return r.finish();
}

// A number-text field written as a number only when it is one.
node numberNode(const std::string& text) {
    // The first character is tested because isValid alone would also accept JSON such as true or
    // null. "12" is written as the number 12, while "007" isn't valid JSON and stays a string.
    const bool number =
        !text.empty() && (text.front() == '-' || (text.front() >= '0' && text.front() <= '9')) && support::json::isValid(text);
    return number ? node::numberText(text) : node(text);
}

// An empty text leaves its member out, so the document holds no empty strings for these fields.
void addText(std::vector<std::pair<std::string, node>>& members, std::string key, const std::string& text) {
    if (!text.empty()) members.emplace_back(std::move(key), node(text));
}

// `reason` is written even when it is empty; the other members appear only when they have a value.
node missingDocument(const missingEntry& entry) {
    std::vector<std::pair<std::string, node>> members;
    addText(members, "bookmaker_id", entry.Bookmaker);
    if (!entry.Source.empty()) members.emplace_back("source_id", numberNode(entry.Source));
    addText(members, "sport", entry.Sport);
    members.emplace_back("reason", node(entry.Reason));
    addText(members, "detail", entry.Detail);
    return node::record(std::move(members));
}

}  // namespace

std::string problem::message() const { return fmt::format("HTTP {} {}", Status, Code); }

// The problem is shared as const, so it can't be changed through the error once it is wrapped.
support::error newProblem(problem p) { return support::error(std::make_shared<const problem>(std::move(p))); }

// An unlisted code, such as 306, gives an empty text, and the caller has to supply its own
// wording.
std::string_view reasonPhrase(int status) {
    for (const phrase& p : phrases) {
        if (p.status == status) return p.text;
    }
    return {};
}

problem parseProblem(int status, const net::httpHeaders& headers, std::string_view body, std::string_view secret) {
    problem p;
    // With another media type or a body over the limit, the body is ignored and the problem is
    // made from the status and headers alone.
    if (mediaType(headers.get("Content-Type")) == "application/problem+json" && body.size() <= problemBodyLimit) {
        if (auto doc = support::json::document::parse(body)) {
            // Decoding goes into a separate object, so a body that fails halfway leaves `p` empty
            // instead of partly filled.
            problem decoded;
            recordText text(nullptr);
            if (decodeProblem(doc->root(), decoded, text)) p = std::move(decoded);
        }
    }
    const auto clean = [secret](std::string_view text) { return cleanDiagnostic(text, secret); };

    p.Status = status;
    // The header replaces the body's retry_after for each status.
    p.RetryAfter = clean(headers.get("Retry-After"));
    // For 402 and 429 the matching reset header takes the place of the body's resets_at; for other
    // statuses the body's value is kept.
    if (status == 402) {
        p.ResetsAt = clean(headers.get("X-Brevanta-Credits-Reset"));
    } else if (status == 429) {
        p.ResetsAt = clean(headers.get("X-Brevanta-Rate-Reset"));
    } else {
        p.ResetsAt = clean(p.ResetsAt);
    }
    p.Code = clean(p.Code);
    p.Title = clean(p.Title);
    p.Detail = clean(p.Detail);
    // The body's request ID comes first, and the header is used only when the body gave none.
    p.RequestID = clean(!p.RequestID.empty() ? p.RequestID : headers.get("X-Request-ID"));
    for (invalidParam& param : p.InvalidParams) {
        param.Name = clean(param.Name);
        param.Reason = clean(param.Reason);
    }
    for (missingEntry& entry : p.Missing) {
        entry.Bookmaker = clean(entry.Bookmaker);
        entry.Sport = clean(entry.Sport);
        entry.Reason = clean(entry.Reason);
        entry.Detail = clean(entry.Detail);
    }
    // The fallbacks come after the cleaning, so a text that ends up empty there gets one too. A
    // 503 without a usable body becomes code "http_503" with detail "Service Unavailable"; an
    // unlisted 599 gets "Unexpected HTTP response".
    if (p.Code.empty()) p.Code = fmt::format("http_{}", status);
    if (p.Detail.empty()) {
        const std::string_view known = reasonPhrase(status);
        p.Detail = known.empty() ? "Unexpected HTTP response" : std::string(known);
    }
    return p;
}

// Members are added in a fixed order. Only `status` is certain to be present: empty texts and
// empty lists are left out.
node problemDocument(const problem& p) {
    std::vector<std::pair<std::string, node>> members;
    members.emplace_back("status", node(p.Status));
    addText(members, "code", p.Code);
    addText(members, "title", p.Title);
    addText(members, "detail", p.Detail);
    addText(members, "request_id", p.RequestID);
    if (!p.InvalidParams.empty()) {
        std::vector<node> params;
        for (const invalidParam& param : p.InvalidParams) {
            params.push_back(node::record({{"name", node(param.Name)}, {"reason", node(param.Reason)}}));
        }
        members.emplace_back("invalid_params", node::array(std::move(params)));
    }
    if (!p.Missing.empty()) {
        std::vector<node> missing;
        for (const missingEntry& entry : p.Missing) missing.push_back(missingDocument(entry));
        members.emplace_back("missing", node::array(std::move(missing)));
    }
    addText(members, "retry_after", p.RetryAfter);
    addText(members, "resets_at", p.ResetsAt);
    return node::record(std::move(members));
}

// Without an error the line is empty, and an error that isn't a problem gives its plain message. A
// 429 with no usable body and a Retry-After of 30 reads "http_429 (429): Too Many Requests
// Retry-After 30.", followed by the request ID if there is one.
std::string liveProblem(const std::optional<support::error>& err) {
    if (!err) return {};
    const auto* p = err->find<problem>();
    if (p == nullptr) return support::terminalText(err->message());
    std::string line = fmt::format("{} ({}): {}", p->Code, p->Status, p->Detail);
    if (!p->RetryAfter.empty()) line += " Retry-After " + p->RetryAfter + ".";
    if (!p->RequestID.empty()) line += " Request " + p->RequestID + ".";
    return support::terminalText(line);
}

}  // namespace brevanta::cli
