#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/large_block.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace brevanta::net {
namespace {

constexpr std::size_t maxHeaderBlock = 65536;
// More interim answers than any server sends for one request (100, 102, 103): a
// stream of them would otherwise hold the request until its deadline.
constexpr int maxInterimAnswers = 16;
constexpr long connectTimeoutMs = 10'000;
// Longest sleep in the transfer loop; a cancellation wakes it at once.
constexpr int pollTimeoutMs = 1000;

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct easyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct multiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct listDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct x509Deleter {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct bioDeleter {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using x509Ptr = std::unique_ptr<X509, x509Deleter>;
using bioPtr = std::unique_ptr<BIO, bioDeleter>;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Every certificate of a PEM source; fails when there is none.
support::status readCertificates(BIO* source, std::string_view origin, std::vector<x509Ptr>& into) {
    const std::size_t before = into.size();
    while (X509* cert = PEM_read_bio_X509(source, nullptr, nullptr, nullptr)) {
        // The anchors are shared by the stores of concurrent connections. OpenSSL fills
        // a certificate's extension caches on first use, and two first uses at once
        // race (one may free what the other reads): fill them here, before sharing.
        X509_check_purpose(cert, -1, 0);
        into.emplace_back(cert);
    }
    // The loop always ends on an "end of data" error.
    ERR_clear_error();
    if (into.size() == before) return support::failure("no certificate found in " + std::string(origin));
    return {};
}

// The running transfer's view of the response, filled by libcurl's callbacks.
struct transfer {
    CURL* easy = nullptr;
    const bodyLimit* limit = nullptr;
    const httpRequest* request = nullptr;
    httpResponse response;
    std::vector<std::pair<std::string, std::string>> fields;  // of the block being read
    std::size_t headerBytes = 0;
    std::size_t bodyCap = 0;  // the limit plus one byte, fixed by the first body byte
    std::size_t inPlace = 0;  // the declared length of a body followed as it arrives
    bool headersDone = false;
    bool bodyLimitChosen = false;
    int interimAnswers = 0;
    // Why the header blocks were refused, when they were.
    std::optional<std::string> headerFault;
    bool bodyCut = false;
};

std::optional<int> statusOf(std::string_view line) {
    // "HTTP/1.1 200 OK"
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
    int status = 0;
    const char* begin = line.data() + space + 1;
    const auto [end, ec] = std::from_chars(begin, begin + 3, status);
    if (ec != std::errc() || end != begin + 3) return std::nullopt;
    return status;
}

// At most one Content-Length value, repeats of it aside, and that one a number.
bool singleLength(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::optional<std::string_view> length;
    for (const auto& [name, value] : fields) {
        if (!support::equalsIgnoringASCIICase(name, "Content-Length")) continue;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
        if (length && *length != value) return false;
        length = value;
    }
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // Trailers after the body are of no interest.
    if (t.headersDone) return length;

    if (line.starts_with("HTTP/")) {
        // A new block: interim 1xx answers each start their own.
        if (!t.fields.empty() || t.headerBytes != 0) ++t.interimAnswers;
        if (t.interimAnswers > maxInterimAnswers) {
            t.headerFault = fmt::format("more than {} interim responses", maxInterimAnswers);
            return 0;
        }
        t.fields.clear();
        t.headerBytes = 0;
        t.response.status = statusOf(line).value_or(0);
    }
    t.headerBytes += length;
    if (t.headerBytes > maxHeaderBlock) {
        t.headerFault = "response header block exceeds 65536 bytes";
        return 0;
    }
    if (line == "\r\n" || line == "\n") {
        if (t.response.status >= 200) {
            if (!singleLength(t.fields)) {
                // Which length frames the body would be anybody's guess (RFC 9112, 6.3).
                t.headerFault = "response has conflicting Content-Length fields";
                return 0;
            }
            for (auto& [name, value] : t.fields) t.response.headers.add(name, std::move(value));
            t.headersDone = true;
            t.response.headersAt = support::steadyClock::now();
        }
        return length;
    }
    if (line.starts_with("HTTP/")) return length;
    if ((line.front() == ' ' || line.front() == '\t') && !t.fields.empty()) {
        // An obsolete folded continuation of the previous field.
        t.fields.back().second += ' ' + trimmed(line);
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    t.fields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<transfer*>(user);
    const std::size_t length = size * count;
    if (!t.bodyLimitChosen) {
        t.bodyLimitChosen = true;
        t.bodyCap = (*t.limit)(t.response.status) + 1;
        // A declared length saves growing the buffer step by step (for a gzip body it
        // is only a first guess).
        curl_off_t declared = -1;
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared > 0) {
            const auto expected = static_cast<std::size_t>(declared);
            // One block that the body fills where it lies, mapped so that filling
            // megabytes doesn't fault on every page.
            *t.response.body = support::json::paddedText(
                platform::largeBlock(std::min(expected, t.bodyCap) + support::json::paddedText::padding));
            // Uncompressed, the body is exactly as long as declared.
            if (t.request->onBodyPiece && expected < t.bodyCap && !t.response.headers.contains("Content-Encoding")) {
                t.inPlace = expected;
            }
        }
    }
    auto& body = *t.response.body;
    const std::size_t piece = std::min(length, t.bodyCap - body.size());
    // A body that someone reads as it arrives must not move: more than was declared
    // ends the transfer instead.
    if (t.inPlace != 0 && body.size() + piece > t.inPlace) return 0;
    body.append(std::string_view(data, piece));
    if (t.inPlace != 0) t.request->onBodyPiece(t.response, t.inPlace);
    if (body.size() >= t.bodyCap) {
        // One byte past the limit is enough to tell an oversized body; stop reading.
        t.bodyCut = true;
        return 0;
    }
    return length;
}

// Wakes a transfer loop from a context callback, which may run on another thread
// and even after the loop has ended.
class wakeSignal {
public:
    explicit wakeSignal(CURLM* multi) : multi_(multi) {}
    void wake() {
        std::scoped_lock lock(mutex_);
        if (multi_ != nullptr) curl_multi_wakeup(multi_);
    }
    void disarm() {
        std::scoped_lock lock(mutex_);
        multi_ = nullptr;
    }

private:
    std::mutex mutex_;
    CURLM* multi_;
};

// Keeps the easy handle attached to its multi handle for the length of a scope.
class attachment {
public:
    attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) { curl_multi_add_handle(multi_, easy_); }
    ~attachment() { curl_multi_remove_handle(multi_, easy_); }
    attachment(const attachment&) = delete;
    attachment& operator=(const attachment&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

std::string describe(CURLcode code, const char* detail) {
    std::string text = support::terminalText(detail);
    if (text.empty()) text = support::terminalText(curl_easy_strerror(code));
    return text;
}

}  // namespace

// The trust anchors are parsed once per client: reading the system bundle costs tens
// of milliseconds, too much to repeat for every request. Each connection still gets
// a store of its own, since libcurl adjusts the store it is handed.
struct httpClient::state {
    clientSettings settings;
    std::once_flag prepared;
    // The system bundle libcurl would read by itself, then the extra anchors.
    std::vector<x509Ptr> anchors;
    // The hashed certificate directory libcurl would use; looked up only on demand.
    std::string anchorDirectory;
    // A trust anchor that could not be loaded fails every request rather than
    // quietly trusting less than the build asked for.
    std::optional<support::error> setupError;

    // Deferred to the first request: commands that never reach the network don't
    // pay for setting up libcurl and parsing the system bundle.
    void prepare() {
        initialiseCurl();
        loadSystemAnchors();
        for (const auto& file : settings.caFiles) {
            const bioPtr source(BIO_new_file(file.c_str(), "r"));
            if (!source) {
                ERR_clear_error();
                setupError = support::newError("could not read trust anchors from " + file);
                return;
            }
            if (auto loaded = readCertificates(source.get(), file, anchors); !loaded) {
                setupError = loaded.error();
                return;
            }
        }
        for (const auto& text : settings.caCertificates) {
            const bioPtr source(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
            if (auto loaded = readCertificates(source.get(), "trust anchor text", anchors); !loaded) {
                setupError = loaded.error();
                return;
            }
        }
    }

    void loadSystemAnchors() {
        const std::unique_ptr<CURL, easyDeleter> probe(curl_easy_init());
        const char* file = nullptr;
        const char* directory = nullptr;
        if (probe) {
            curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &file);
            curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &directory);
        }
        if (file == nullptr && directory == nullptr) {
            file = X509_get_default_cert_file();
            directory = X509_get_default_cert_dir();
        }
        // A hashed directory is looked up certificate by certificate as a chain needs
        // one, which costs far less than parsing the whole bundle for each run of the
        // program; the bundle is read only when there is no such directory.
        if (directory != nullptr && hasHashedCertificates(directory)) {
            anchorDirectory = directory;
            return;
        }
        if (file != nullptr) {
            // A missing bundle is no error here: verification then fails on its own.
            if (const bioPtr source(BIO_new_file(file, "r")); source) (void)readCertificates(source.get(), file, anchors);
            ERR_clear_error();
        }
        if (directory != nullptr) anchorDirectory = directory;
    }

    // Whether the directory holds OpenSSL's hash links ("5ed36f99.0" and the like).
    static bool hasHashedCertificates(const char* directory) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
            const std::string name = entry.path().filename().string();
            const bool hashed = name.size() >= 10 && name[8] == '.' &&
                                std::all_of(name.begin(), name.begin() + 8,
                                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }) &&
                                std::all_of(name.begin() + 9, name.end(),
                                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
            if (hashed) return true;
        }
        return false;
    }
};

namespace {

CURLcode addAnchors(CURL*, void* sslContext, void* user) {
    const auto& s = *static_cast<const httpClient::state*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // The store takes its own references; a certificate already there is no error.
    for (const auto& cert : s.anchors) X509_STORE_add_cert(store, cert.get());
    if (!s.anchorDirectory.empty()) X509_STORE_load_path(store, s.anchorDirectory.c_str());
    ERR_clear_error();
    return CURLE_OK;
}

using headerListPtr = std::unique_ptr<curl_slist, listDeleter>;

// The request's header fields as libcurl takes them; fails for a field that would
// break the header block.
support::result<headerListPtr> headerList(const httpRequest& request) {
    headerListPtr list;
    const auto append = [&list](const char* line) {
        curl_slist* grown = curl_slist_append(list.get(), line);
        if (grown != nullptr) {
            (void)list.release();
            list.reset(grown);
        }
        return grown != nullptr;
    };
    const auto notSetUp = [] { return support::failure("could not set up an HTTPS request"); };
    // A line break would let a value smuggle in fields of its own.
    const auto wellFormed = [](std::string_view name, std::string_view value) {
        return !name.empty() && name.find_first_of(":\r\n") == std::string_view::npos &&
               value.find_first_of("\r\n") == std::string_view::npos;
    };
    for (const auto& [name, value] : request.headers.entries()) {
        if (!wellFormed(name, value)) return support::failure("invalid request header field");
        // libcurl sends "Name;" as a field with an empty value.
        if (!append((value.empty() ? name + ";" : name + ": " + value).c_str())) return notSetUp();
    }
    for (const auto& [name, value] : request.headers.secretEntries()) {
        if (!wellFormed(name, value.view())) return support::failure("invalid request header field");
        support::secret line;
        line.reserve(name.size() + 2 + value.size());
        line.append(name).append(value.empty() ? ";" : ": ").append(value.view());
        if (!append(line.c_str())) return notSetUp();
    }
    // A request body goes out at once, without waiting for an interim answer.
    if (!append("Expect:")) return notSetUp();
    return list;
}

// The settings every request of the program is sent with, the request itself, and
// where libcurl hands what arrives.
void configure(CURL* h, const httpRequest& request, curl_slist* headers, transfer& t, char* detail,
               const httpClient::state& anchors) {
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // The anchors parsed once take the place of libcurl's reading the bundle anew.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, addAnchors);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &anchors);

    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
        }
    }
}

// How a transfer loop ended: libcurl's outcome when it finished, or an abort when the
// context ended first.
struct transferEnd {
    std::optional<CURLcode> outcome;
    bool aborted = false;
};

// Drives the transfer until it finishes, fails or the context ends (which wakes the
// loop at once).
transferEnd runTransfer(const support::contextRef& ctx, CURLM* multi, CURL* h) {
    const auto wake = std::make_shared<wakeSignal>(multi);
    transferEnd end;
    const attachment attached(multi, h);
    auto registration = ctx->onDone([wake] { wake->wake(); });
    while (true) {
        if (ctx->done()) {
            end.aborted = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) end.outcome = message->data.result;
        }
        if (end.outcome || running == 0) break;
        if (curl_multi_poll(multi, nullptr, 0, pollTimeoutMs, nullptr) != CURLM_OK) break;
    }
    registration.release();
    wake->disarm();
    return end;
}

// The response once its headers are in (the body complete or not), else why none came.
support::result<httpResponse> transferResult(transfer& t, const transferEnd& end, const support::contextRef& ctx,
                                             const char* detail) {
    if (t.headerFault) return support::failure(*t.headerFault);
    if (t.headersDone) {
        t.response.bodyComplete = !end.aborted && end.outcome == CURLE_OK && !t.bodyCut;
        return std::move(t.response);
    }
    if (end.aborted) {
        const auto ended = ctx->err();
        return std::unexpected(support::wrap(ended.value_or(support::canceled()), "HTTPS request ended"));
    }
    if (!end.outcome) return support::failure("HTTPS transfer failed");
    if (*end.outcome == CURLE_OK) return support::failure("no response received");
    return support::failure(describe(*end.outcome, detail));
}

}  // namespace

httpClient::httpClient(clientSettings settings) : state_(std::make_unique<state>()) { state_->settings = std::move(settings); }

httpClient::~httpClient() = default;

support::result<httpResponse> httpClient::send(const support::contextRef& ctx, const httpRequest& request,
                                               const bodyLimit& limit) const {
    if (!httpsAddress(request.url)) return support::failure("refused to send a request without TLS: the address is not https");
    std::call_once(state_->prepared, [this] { state_->prepare(); });
    if (state_->setupError) return std::unexpected(*state_->setupError);
    if (auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, "HTTPS request ended"));

    const std::unique_ptr<CURL, easyDeleter> easy(curl_easy_init());
    const std::unique_ptr<CURLM, multiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return support::failure("could not set up an HTTPS request");
    const auto headers = headerList(request);
    if (!headers) return std::unexpected(headers.error());

    transfer t;
    t.easy = easy.get();
    t.limit = &limit;
    t.request = &request;
    t.response.body = std::make_shared<support::json::paddedText>();
    std::array<char, CURL_ERROR_SIZE> detail{};
    configure(easy.get(), request, headers->get(), t, detail.data(), *state_);
    const transferEnd end = runTransfer(ctx, multi.get(), easy.get());
    return transferResult(t, end, ctx, detail.data());
}

support::status httpClient::trustAnchors(ssl_ctx_st* context) const {
    std::call_once(state_->prepared, [this] { state_->prepare(); });
    if (state_->setupError) return std::unexpected(*state_->setupError);
    addAnchors(nullptr, context, state_.get());
    return {};
}

bool httpsAddress(std::string_view url) noexcept {
    constexpr std::string_view scheme = "https://";
    return url.size() >= scheme.size() && support::equalsIgnoringASCIICase(url.substr(0, scheme.size()), scheme);
}

std::shared_ptr<httpClient> newHTTPClient(clientSettings extra) { return std::make_shared<httpClient>(std::move(extra)); }

}  // namespace brevanta::net
