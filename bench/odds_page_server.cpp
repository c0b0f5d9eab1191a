// Serves two odds pages over HTTPS on 127.0.0.1 for the data command benchmark: the
// page of 100 quotes to a request with "limit=100" in its query, the page of about
// 8 MiB to any other. Keeps its TLS material in the given directory (its ca.pem is
// the anchor clients add, and another server may serve server.pem and server.key),
// writes the pages as odds.json and odds-100.json into the page directory so that
// another server can serve the same bytes, prints its origin and the two sizes, then
// serves until it is stopped.
// Usage: odds_page_server <tls-dir> <page-dir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "odds_page.hpp"
#include "server/certificates.hpp"
#include "server/https_server.hpp"

namespace {

brevanta::sandbox::serverResponse pageResponse(std::string body) {
    brevanta::sandbox::serverResponse page;
    page.headers.set("Content-Type", "application/json");
    page.headers.set("X-Request-ID", "bench-request");
    page.headers.set("X-Brevanta-Credit-Cost", "1");
    page.headers.set("X-Brevanta-Rate-Remaining", "59");
    page.headers.set("X-Brevanta-Rate-Limit", "60");
    page.body = std::move(body);
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brevanta;
    if (argc < 3) {
        std::fprintf(stderr, "usage: odds_page_server <tls-dir> <page-dir>\n");
        return 2;
    }
    auto material = sandbox::loadOrCreateCertificates(argv[1]);
    if (!material) {
        std::fprintf(stderr, "odds_page_server: %s\n", material.error().message().c_str());
        return 1;
    }

    const auto now = std::chrono::system_clock::now();
    const sandbox::serverResponse large = pageResponse(bench::oddsPageBody(now));
    const sandbox::serverResponse small = pageResponse(bench::oddsPageBody(now, 8'300'000, 100));
    const std::filesystem::path pages(argv[2]);
    std::ofstream(pages / "odds.json", std::ios::binary) << large.body;
    std::ofstream(pages / "odds-100.json", std::ios::binary) << small.body;

    sandbox::serverSettings settings;
    settings.certificate = material->serverCertificate;
    settings.privateKey = material->serverKey;
    settings.threads = 2;
    settings.handler = [&large, &small](const sandbox::serverRequest& request) {
        const std::string_view target = request.target;
        const auto query = target.find('?');
        const bool hundred = query != std::string_view::npos && (target.find("?limit=100", query) == query ||
                                                                 target.find("&limit=100", query) != std::string_view::npos);
        return hundred ? small : large;
    };
    auto server = sandbox::httpsServer::start(std::move(settings));
    if (!server) {
        std::fprintf(stderr, "odds_page_server: %s\n", server.error().message().c_str());
        return 1;
    }
    std::printf("%s %zu %zu\n", (*server)->origin().c_str(), large.body.size(), small.body.size());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
