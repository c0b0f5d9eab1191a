// Routing of one origin's requests: each route names a method, a path, whether it
// needs a workspace credential and which query parameters it takes. Handler files
// add their routes; the service runs the checks every route shares.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/https_server.hpp"
#include "service/clock.hpp"
#include "service/request_target.hpp"

namespace brevanta::sandbox {

class workspace;

// Who made an authenticated request.
struct caller {
    workspace* ws = nullptr;
    bool browserSession = false;  // a bearer token from the sign-in issuer, not an API key
};

struct apiCall {
    const serverRequest& request;
    const requestTarget& target;
    std::string_view requestID;
    timestamp now;
    caller who;

    // The value of a parameter; nothing when absent (the service has already
    // refused repeated parameters).
    std::optional<std::string_view> param(std::string_view name) const;
};

using routeHandler = std::function<serverResponse(const apiCall&)>;

enum class access : std::uint8_t {
    open,       // public: a credential is neither needed nor looked at
    workspace,  // an API key or a browser session of a known workspace
};

struct route {
    std::string method = "GET";
    std::string path;
    access needs = access::open;
    // The query parameters it takes; any other is refused. Nothing: any parameter.
    std::optional<std::vector<std::string>> params = std::vector<std::string>{};
    routeHandler handle;
};

class router {
public:
    void add(route r);

    struct lookup {
        const route* found = nullptr;
        // The methods the path answers to, when it exists but not for this method.
        std::vector<std::string> methods;
    };
    lookup find(std::string_view method, std::string_view path) const;

private:
    std::vector<route> routes_;
};

}  // namespace brevanta::sandbox
