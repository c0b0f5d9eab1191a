// Test-only definitions of the workspace checks for test programs that link them
// before src/cli/workspace.cpp exists. Include from exactly one source file of a test
// program; delete together with its includes when the real definitions land.
#pragma once

#include "cli/credentials.hpp"
#include "cli/workspace.hpp"

namespace brevanta::cli {

bool active(const std::shared_ptr<const verifiedWorkspace>& workspace, support::timestamp now) {
    return workspace && (!workspace->expiresAt || now < *workspace->expiresAt);
}

// Only the credential lookup: the account read needs the request pipeline.
support::result<std::shared_ptr<const verifiedWorkspace>> verifyWorkspace(const app& a, const support::contextRef&) {
    auto credential = getCredential(a);
    if (!credential) return std::unexpected(credential.error());
    return support::failure("Brevanta could not verify an active workspace.");
}

support::status requireWorkspace(const app& a, const support::contextRef& ctx) {
    if (active(a.workspace, a.now())) return {};
    auto verified = verifyWorkspace(a, ctx);
    if (!verified) return std::unexpected(verified.error());
    return {};
}

}  // namespace brevanta::cli
