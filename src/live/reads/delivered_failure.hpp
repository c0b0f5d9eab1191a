// A read of fixtures or odds whose answer arrived but did not hold a valid page: the
// read may already have been billed, so the failure says so and names the request.
#pragma once

#include "cli/api/api.hpp"
#include "cli/api/request_credential.hpp"
#include "support/error.hpp"

namespace brevanta::live {

// The failure's message, the delivery sentence and the answer's request ID, cleaned of
// the credential's secret.
support::error deliveredFailure(const support::error& failure, const cli::apiResponse& response,
                                const cli::requestCredential& credential);

}  // namespace brevanta::live
