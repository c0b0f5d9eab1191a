// The sandbox service: the request handlers of its three origins (API, sign-in
// issuer, web), with what every API request goes through — routing, credentials,
// the minute rate limit, parameter checks, request IDs, faults and the log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "server/https_server.hpp"
#include "service/router.hpp"
#include "service/sandbox_state.hpp"

namespace brevanta::sandbox {

class service {
public:
    explicit service(serviceSettings settings);

    serverResponse api(const serverRequest& request);
    serverResponse issuer(const serverRequest& request);
    serverResponse web(const serverRequest& request);

    sandboxState& state() noexcept { return *state_; }

private:
    enum class origin : std::uint8_t { api, issuer, web };
    serverResponse dispatch(origin which, const router& routes, const serverRequest& request);
    serverResponse handle(origin which, const router& routes, const serverRequest& request, const std::string& requestID,
                          timestamp now, std::string& loggedPath, faultKind& fault);
    timestamp now() const;

    std::unique_ptr<sandboxState> state_;
    router api_;
    router issuer_;
    router web_;
    std::uint32_t salt_ = 0;
    std::atomic<std::uint64_t> requests_{0};
};

}  // namespace brevanta::sandbox
