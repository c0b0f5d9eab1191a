/*
 * Cleans the request ID of the credential's secret before the message is built, so the raw header
 * value never enters the failure text.
 */
#include "live/reads/delivered_failure.hpp"

namespace brevanta::live {

support::error deliveredFailure(const support::error& failure, const cli::apiResponse& response,
                                const cli::requestCredential& credential) {
    const std::string requestID = cli::cleanDiagnostic(response.headers.get("X-Request-ID"), credential.secret());
    return support::newError(cli::deliveryError(failure.message(), true, requestID));
}

}  // namespace brevanta::live
