/*
 * Requests the account path with the given credential and returns the decoded record once it is
 * known to have an ID.
 */
#include "cli/api/identity_read.hpp"

#include <string>

#include "cli/api/page_read.hpp"

namespace brevanta::cli {

support::result<identity> readIdentity(const app& a, const support::contextRef& ctx, const requestCredential& credential,
                                       std::string_view invalidMessage) {
    auto response = get(a, ctx, accountPath, {}, credential);
    if (!response) return std::unexpected(response.error());
    auto parsed = parseRecord<identity>(*response);
    // The decoder's own error is dropped here, unlike the request's error above.
    if (!parsed || parsed->Record.ID.empty()) return support::failure(std::string(invalidMessage));
    return std::move(parsed->Record);
}

}  // namespace brevanta::cli
