// Serves one odds page of about 8 MiB over HTTPS on 127.0.0.1 for the data command
// benchmark: every request gets the same page. Writes the CA that signed its
// certificate to the given file and its origin to standard output, then serves
// until it is stopped.
// Usage: odds_page_server <ca-file> [page-file]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "odds_page.hpp"
#include "server/certificates.hpp"
#include "server/https_server.hpp"

int main(int argc, char** argv) {
    using namespace brevanta;
    if (argc < 2) {
        std::fprintf(stderr, "usage: odds_page_server <ca-file> [page-file]\n");
        return 2;
    }
    auto material = sandbox::createCertificates();
    if (!material) {
        std::fprintf(stderr, "odds_page_server: %s\n", material.error().message().c_str());
        return 1;
    }
    std::ofstream(argv[1]) << material->caCertificate;

    sandbox::serverResponse page;
    page.headers.set("Content-Type", "application/json");
    page.headers.set("X-Request-ID", "bench-request");
    page.headers.set("X-Brevanta-Credit-Cost", "1");
    page.headers.set("X-Brevanta-Rate-Remaining", "59");
    page.headers.set("X-Brevanta-Rate-Limit", "60");
    page.body = bench::oddsPageBody(std::chrono::system_clock::now());
    if (argc > 2) std::ofstream(argv[2], std::ios::binary) << page.body;

    sandbox::serverSettings settings;
    settings.certificate = material->serverCertificate;
    settings.privateKey = material->serverKey;
    settings.threads = 2;
    settings.handler = [&page](const sandbox::serverRequest&) { return page; };
    auto server = sandbox::httpsServer::start(std::move(settings));
    if (!server) {
        std::fprintf(stderr, "odds_page_server: %s\n", server.error().message().c_str());
        return 1;
    }
    std::printf("%s %zu\n", (*server)->origin().c_str(), page.body.size());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
