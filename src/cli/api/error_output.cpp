/*
 * Chooses the exit code and the standard error text for a failure. Both functions search the error
 * for a problem, the API's own account of a failed request. When there is one, its status decides
 * the hint and, unless a cancellation or command error comes first, the exit code.
 */
#include "cli/api/error_output.hpp"

#include "cli/api/problem.hpp"
#include "cli/api/records.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

// Statuses without a case of their own, such as 404, 409 or 500, end as apiProblem.
int problemExitCode(int status) {
    switch (status) {
        case 400:
        case 414:
        case 422: return exit_code::usage;
        case 401:
        case 403: return exit_code::authentication;
        case 402:
        case 429: return exit_code::credits;
        default: return exit_code::apiProblem;
    }
}

std::string_view problemHint(int status) {
    switch (status) {
        case 401: return "Check the key or run brevanta auth login.";
        case 402: return "Run brevanta account usage to check the current allocation.";
        case 409: return "Start a fresh request without the cursor if appropriate.";
        default: return {};
    }
}

// The block written for a problem in table or TSV output. Its texts were cleaned
// when the problem was built.
std::string problemBlock(const problem& p) {
    std::string text = "HTTP " + std::to_string(p.Status) + " " + p.Code + " — " + p.Detail + "\n";
    for (const invalidParam& param : p.InvalidParams) text += "  " + param.Name + " — " + param.Reason + "\n";
    if (!p.RequestID.empty()) text += "Request ID " + p.RequestID + "\n";
    if (const std::string_view hint = problemHint(p.Status); !hint.empty()) {
        text += hint;
        text += '\n';
    }
    if (!p.RetryAfter.empty()) text += "Retry-After " + p.RetryAfter + "\n";
    if (!p.ResetsAt.empty()) text += "Resets at " + p.ResetsAt + "\n";
    // The notes are built here from the gap entries, whose Source parseProblem stores without
    // cleanDiagnostic, so they go through terminalText at this point.
    for (const std::string& note : coverageNotes(p.Missing)) text += support::terminalText(note) + "\n";
    return text;
}

}  // namespace

// The first match wins: a cancellation outranks whatever else the error holds, then a command
// error's own code, then the problem's status.
int exitCode(const support::error& err) {
    if (err.contains(support::canceled())) return exit_code::interrupted;
    if (const auto* command = err.find<commandError>()) return command->code();
    if (const auto* p = err.find<problem>()) return problemExitCode(p->Status);
    return exit_code::failure;
}

support::status writeError(const app& a, const support::error& err) {
    if (const auto* p = err.find<problem>()) {
        if (a.resolvedFormat == outputFormat::json)
            return a.err->write(support::json::toString(problemDocument(*p), true) + "\n");
        return a.err->write(problemBlock(*p));
    }
    // The newline is added after terminalText, so the line ending isn't subject to it.
    std::string line = support::terminalText(err.message());
    line += '\n';
    return a.err->write(line);
}

}  // namespace brevanta::cli
