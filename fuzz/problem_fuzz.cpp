// Problem parsing from a hostile answer: whatever the body and headers hold, the
// credential the request carried never appears in anything written about it, and
// nothing a terminal would act on survives into the block, the JSON document or the
// console's line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/api/error_output.hpp"
#include "cli/api/problem.hpp"
#include "fuzz_app.hpp"
#include "fuzz_check.hpp"

namespace cli = brevanta::cli;
using brevanta::fuzz::require;

namespace {

// A credential as the program sends one: a key or token of URL-safe characters.
std::string credentialFrom(FuzzedDataProvider& input) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
    std::string secret = "bvk_";
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(8, 40);
    for (std::size_t i = 0; i < length; ++i)
        secret += alphabet[input.ConsumeIntegralInRange<std::size_t>(0, alphabet.size() - 1)];
    return secret;
}

// `text` with each "$S" replaced by the secret: the answer echoes the credential.
std::string echoing(std::string text, std::string_view secret) {
    for (std::size_t at = text.find("$S"); at != std::string::npos; at = text.find("$S", at + secret.size())) {
        text.replace(at, 2, secret);
    }
    return text;
}

void checkOutput(std::string_view output, std::string_view secret, std::string_view what) {
    require(output.find(secret) == std::string_view::npos, "the credential never appears in the output", output);
    brevanta::fuzz::requireTerminalSafe(output, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string secret = credentialFrom(input);
    const int status = input.ConsumeIntegralInRange<int>(100, 599);
    brevanta::net::httpHeaders headers;
    static constexpr const char* contentTypes[] = {"application/problem+json", "Application/Problem+JSON; charset=utf-8",
                                                   "application/json", ""};
    headers.set("Content-Type", input.PickValueInArray(contentTypes));
    for (const char* name : {"Retry-After", "X-Request-ID", "X-Brevanta-Credits-Reset", "X-Brevanta-Rate-Reset"}) {
        if (input.ConsumeBool()) headers.set(name, echoing(input.ConsumeRandomLengthString(64), secret));
    }
    const std::string body = echoing(input.ConsumeRemainingBytesAsString(), secret);

    const cli::problem parsed = cli::parseProblem(status, headers, body, secret);
    require(parsed.Status == status && !parsed.Code.empty() && !parsed.Detail.empty(),
            "a problem has its status, code and detail");
    const brevanta::support::error error = cli::newProblem(parsed);

    auto& app = brevanta::fuzz::sharedApp();
    for (const auto format : {cli::outputFormat::table, cli::outputFormat::json}) {
        app.clear();
        app.a.resolvedFormat = format;
        require(cli::writeError(app.a, error).has_value(), "the problem is written");
        checkOutput(app.err->text(), secret, "the problem as written has nothing a terminal acts on");
        require(app.out->text().empty(), "a problem goes to standard error only");
    }
    const std::string document = brevanta::support::json::toString(cli::problemDocument(parsed), true);
    require(brevanta::support::json::isValid(document), "the problem document is valid JSON", document);
    checkOutput(document, secret, "the problem document has nothing a terminal acts on");
    checkOutput(cli::liveProblem(error), secret, "the console's problem line has nothing a terminal acts on");
    require(cli::liveProblem(error).find('\n') == std::string::npos, "the console's problem line is one line");
    return 0;
}
