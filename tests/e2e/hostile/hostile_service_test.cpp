// The real program against a hostile service: every answer below, for the data
// commands in every output format, must end with one of the program's exit codes
// (never a signal, never a hang), put no terminal control into table or TSV output
// and let no credential reach standard output or standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/hostile/program_run.hpp"
#include "harness/raw_tls_server.hpp"
#include "server/certificates.hpp"

namespace brevanta::testing {
namespace {

using namespace std::chrono_literals;

// Every run gets this key through its environment, and several answers send it back in headers or
// bodies, so check can search both output streams for it.
constexpr std::string_view apiKey = "bvk_hostile_secret_5f0c2d9e71";

// Terminal controls in every form a body can carry them: JSON escapes of C0, DEL and
// C1 characters, and bidirectional controls both escaped and as raw UTF-8.
constexpr std::string_view hostileText = R"(\u001b]52;c;aGk=\u0007\u001b[2J\u009b31m\u202eevil\u2066x\u200f\r\n\t\u0000\u007f)"
                                         "\xe2\x80\xae\xe2\x81\xa7\xc2\x9b";

// Throws when the variable is unset, so a missing setting shows up as an error with the variable's
// name and not as an empty path or port.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

// The first terminal control in `text` (C0 but line feed and, where allowed, tab; DEL;
// C1; the bidirectional controls), described; nullopt when there is none.
std::optional<std::string> firstControl(std::string_view text, bool tabAllowed) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = at(i);
        // A carriage return counts as a control here; only line feed is exempt without condition.
        const bool c0 = c < 0x20 && c != '\n' && !(tabAllowed && c == '\t');
        // UTF-8 writes U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F. The second byte has to
        // be looked at because printable characters share the lead byte: C2 9B is a control, C2 A3
        // is a pound sign. The length test comes first, so text that ends in the middle of a
        // character is not read past its end.
        const bool c1 = c == 0xc2 && i + 1 < text.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9f;
        // The byte ranges stand for U+200E, U+200F and U+202A to U+202E (E2 80 xx), U+2066 to
        // U+2069 (E2 81 xx) and U+061C (D8 9C). Other characters that start with E2 80, such as
        // the dash E2 80 94, pass.
        const bool bidi = (c == 0xe2 && i + 2 < text.size() && at(i + 1) == 0x80 &&
                           (at(i + 2) == 0x8e || at(i + 2) == 0x8f || (at(i + 2) >= 0xaa && at(i + 2) <= 0xae))) ||
                          (c == 0xe2 && i + 2 < text.size() && at(i + 1) == 0x81 && at(i + 2) >= 0xa6 && at(i + 2) <= 0xa9) ||
                          (c == 0xd8 && i + 1 < text.size() && at(i + 1) == 0x9c);
        if (c0 || c == 0x7f || c1 || bidi) {
            // The excerpt is at most 80 bytes and starts up to 40 before the hit: a control at 100
            // shows bytes 60 to 139, one at 10 shows bytes 0 to 79.
            return "byte " + std::to_string(c) + " at " + std::to_string(i) +
                   " in: " + std::string(text.substr(i < 40 ? 0 : i - 40, 80));
        }
    }
    return std::nullopt;
}

// Valid pages for the two data commands.
const std::string fixturesPage =
    R"({"data":[{"id":"f1","fixture_ref":"fx:4:f1","bookmaker_id":"4","sport":"football","competition":"Premier League",)"
    R"("status":"scheduled","starts_at":"2025-03-08T15:00:00Z","participants":[{"name":"Arsenal","role":"home"},)"
    R"({"name":"Chelsea","role":"away"}]}],"missing":[{"bookmaker_id":"9","source_id":17,"sport":"football",)"
    R"("reason":"not_covered","detail":"no feed"}],"meta":{"next_cursor":"c1","bookmakers":[{"bookmaker_id":"4",)"
    R"("sport":"football","status":"ok","fixtures":1}]}})";
const std::string oddsPage =
    R"({"data":[{"bookmaker_id":"4","sport":"football","fixture_id":"f1","fixture_ref":"fx:4:f1","market_id":"m-ah",)"
    R"("market_name":"Asian Handicap","line":"-1.5","line_unit":"goals","period":"full_time","selection_id":"s-home",)"
    R"("selection_name":"Arsenal","unit":"decimal_odds","value":"1.95","price_currency":"EUR","side":"back",)"
    R"("quote_side":"offer","state":"active","phase":"pre_match","size_unit":"EUR","fee_model":"none",)"
    R"("fresh_until":"2025-03-07T18:31:00Z","evidence":{"mode":"live_confirmed","confirmed_at":"2025-03-07T18:29:48Z"}}],)"
    R"("missing":[{"bookmaker_id":"9","source_id":17,"sport":"football","reason":"not_covered","detail":"no feed"}],)"
    R"("meta":{"next_cursor":"c2"}})";

// The page for the request's path, or a problem for anything else.
std::string pageFor(const std::string& head) {
    // The head begins with the request line, so a prefix test is enough to tell the paths apart,
    // whatever query follows.
    if (head.starts_with("GET /v1/fixtures")) return fixturesPage;
    if (head.starts_with("GET /v1/odds")) return oddsPage;
    return R"({"status":404,"code":"not_found","title":"Not Found"})";
}

// The last CRLF is the blank line that ends the header block, so each field in `fields` must bring
// its own CRLF.
std::string answerHead(std::string_view status, std::string_view fields) {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(fields) + "\r\n";
}

// Adds the true Content-Length and puts head and body into a single piece. Cases that reuse a
// finished answer through pieces.front() rely on that single piece. Cases that need a false length
// build their answer from answerHead instead.
rawAnswer complete(std::string_view status, std::string_view fields, const std::string& body) {
    return {{answerHead(status, std::string(fields) + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body}};
}

rawAnswer jsonPage(const std::string& head, std::string_view extraFields = {}) {
    return complete("200 OK", "Content-Type: application/json\r\n" + std::string(extraFields), pageFor(head));
}

rawAnswer problem(std::string_view status, const std::string& body, std::string_view extraFields = {}) {
    return complete(status, "Content-Type: application/problem+json\r\n" + std::string(extraFields), body);
}

// Every string value of `json` (names left alone) with the hostile text after it.
std::vector<std::string> eachValueTainted(const std::string& json) {
    // One variant is made for each string value, with only that value changed, so a failure points
    // to one field. Numbers are not touched.
    std::vector<std::string> variants;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '"') continue;
        // Looks for the closing quote and steps over a backslash together with the character after
        // it, so an escaped quote does not end the string.
        std::size_t end = i + 1;
        while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        // A string directly followed by a colon is a name. In {"id":"f1"} the string at 1 to 4 has
        // a colon at 5 and is skipped, while the one at 6 to 9 is followed by a brace and gets the
        // text before its closing quote. This needs compact JSON: a space before a colon would
        // make a name look like a value.
        const bool name = json[end + 1] == ':';
        if (!name) variants.push_back(json.substr(0, end) + std::string(hostileText) + json.substr(end));
        i = end;
    }
    return variants;
}

// Puts the controls into every text field of a problem, including the nested parameter list, and
// the key into the detail, so whichever field the program prints is put to the test.
const std::string problemBody = R"({"status":500,"code":"server_error)" + std::string(hostileText) + R"(","title":"Oops)" +
                                std::string(hostileText) + R"(","detail":"key )" + std::string(apiKey) + " " +
                                std::string(hostileText) + R"(","request_id":"req-)" + std::string(hostileText) +
                                R"(","invalid_params":[{"name":"x)" + std::string(hostileText) + R"(","reason":"y)" +
                                std::string(hostileText) + R"("}]})";

struct hostileCase {
    std::string name;
    rawResponder responder;
    // When empty, the server presents the good certificate; otherwise one with this flaw is issued
    // just for the case.
    std::optional<sandbox::flawedCertificate> certificate;
    // The exit code every run must end with, when the answer decides it.
    std::optional<int> exitCode;
};

// Chunk sizes are written in hexadecimal: 10000 is 65536, the number of spaces that follow.
const std::string chunkOf64KiB = "10000\r\n" + std::string(65536, ' ') + "\r\n";

std::vector<hostileCase> hostileCases() {
    const std::string key(apiKey);
    return {
        {"a valid page, for comparison", [](const std::string& head) { return jsonPage(head); }, {}, 0},
        {"a declared length past the limit",
         [](const std::string&) {
             // 800 blocks of 65536 bytes make 52,428,800, more than the 50,000,000 declared, so
             // the body does not fall short of its length and the case differs from the one cut
             // short below.
             return rawAnswer{{answerHead("200 OK", "Content-Type: application/json\r\nContent-Length: 50000000\r\n"),
                               {std::string(65536, ' '), 800}}};
         },
         {},
         6},
        {"chunks past the limit",
         [](const std::string&) {
             // No length is declared, so the size can only be noticed while the chunks are being
             // read.
             return rawAnswer{
                 {answerHead("200 OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"), {chunkOf64KiB, 800}}};
         },
         {},
         6},
        {"a body cut short",
         [](const std::string& head) {
             const std::string body = pageFor(head);
             // The length is that of the whole page but only half of it follows, so the missing
             // part can be told from the framing without parsing the JSON.
             return rawAnswer{{answerHead("200 OK", "Content-Type: application/json\r\nContent-Length: " +
                                                        std::to_string(body.size()) + "\r\n") +
                               body.substr(0, body.size() / 2)}};
         },
         {},
         6},
        {"chunks cut short",
         [](const std::string&) {
             // The one chunk is well formed, since {"dat has the 5 bytes announced. What is
             // missing is the zero-sized chunk that ends a chunked body.
             return rawAnswer{
                 {answerHead("200 OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") + "5\r\n{\"dat\r\n"}};
         },
         {},
         6},
        {"no answer at all",
         [](const std::string&) {
             return rawAnswer{{}, 0ms, true};
         },
         {},
         6},
        {"a body that trickles past the deadline",
         [](const std::string& head) {
             rawAnswer a = jsonPage(head);
             const std::string whole = a.pieces.front().bytes;
             a.pieces.clear();
             // Cuts the whole answer, head included, into pieces of 16 bytes. With a pause of 150
             // ms between them, the 2 seconds that run allows cover about 14 pieces, or 224 bytes,
             // which is less than the page. Bytes keep arriving all the while, so a limit on idle
             // time alone would not end the request.
             for (std::size_t i = 0; i < whole.size(); i += 16) a.pieces.push_back(whole.substr(i, 16));
             a.pause = 150ms;
             return a;
         },
         {},
         6},
        {"two different Content-Types",
         [](const std::string& head) {
             const std::string body = pageFor(head);
             return complete("200 OK", "Content-Type: text/html\r\nContent-Type: application/json\r\n", body);
         },
         {},
         {}},
        {"two different Content-Lengths",
         [](const std::string& head) {
             const std::string body = pageFor(head);
             // The body is complete and agrees with the second length, so only the disagreement
             // between the two fields sets this answer apart from the valid page.
             return rawAnswer{{answerHead("200 OK", "Content-Type: application/json\r\nContent-Length: 7\r\nContent-Length: " +
                                                        std::to_string(body.size()) + "\r\n") +
                               body}};
         },
         {},
         6},
        {"a flood of interim answers",
         [](const std::string& head) {
             // A valid page comes after the interim answers, so exit code 6 shows that the program
             // gave up before reaching it.
             return rawAnswer{{{"HTTP/1.1 100 Continue\r\n\r\n", 200000}, jsonPage(head).pieces.front()}};
         },
         {},
         6},
        {"interim answers with large header blocks",
         [](const std::string&) {
             const std::string hint = "HTTP/1.1 103 Early Hints\r\nLink: <" + std::string(60000, 'a') + ">\r\n\r\n";
             // Each block is about 60 kB and no final answer follows, so this case turns on the
             // total size as well as on the count.
             return rawAnswer{{{hint, 2000}}};
         },
         {},
         6},
        {"a header block past its limit",
         [](const std::string&) {
             return rawAnswer{{answerHead("200 OK", "X-Pad: " + std::string(70000, 'p') + "\r\nContent-Length: 0\r\n")}};
         },
         {},
         6},
        {"not HTTP", [](const std::string&) { return rawAnswer{{"\x1b[2J\x1b]0;owned\x07HELLO\r\n\r\n"}}; }, {}, 6},
        {"controls in the status line and the headers",
         [](const std::string& head) {
             // The body is the valid page, so a control found in the output of this case came from
             // a header value. The exit code is left open, as the program may accept or refuse
             // such headers.
             return jsonPage(head,
                             "X-Brevanta-Credit-Cost: 1\x1b[2J\r\nX-Brevanta-Usage-State: ok\x1b]0;t\x07\r\n"
                             "X-Brevanta-Rate-Remaining: 9\xe2\x80\xae\r\nX-Brevanta-Rate-Limit: 10\xc2\x9b\r\n"
                             "X-Request-Id: req\x1b[31m-1\r\n");
         },
         {},
         {}},
        {"a redirect carrying the key",
         [key](const std::string&) {
             // The lambda holds its own copy of the key because the responder runs after
             // hostileCases has returned and its local is gone.
             return complete("302 Found", "Location: https://other.example/steal?key=" + key + "\r\nContent-Type: text/plain\r\n",
                             "moved " + key);
         },
         {},
         {}},
        {"a problem echoing the key and full of controls",
         [key](const std::string&) {
             // The key comes back in two headers as well as in the body's detail, so hiding it in
             // the message alone does not pass.
             return problem("500 Internal Server Error", problemBody,
                            "X-Request-Id: " + key + "\r\nWWW-Authenticate: Bearer error=\"" + key + "\"\r\n");
         },
         {},
         5},
        {"an authentication problem echoing the key",
         [key](const std::string&) {
             return problem("401 Unauthorized",
                            R"({"status":401,"code":"invalid_key","detail":"the key )" + key + R"( is not valid"})",
                            "X-Api-Key: " + key + "\r\n");
         },
         {},
         3},
        {"a problem past its size limit",
         [](const std::string&) {
             return problem("500 Internal Server Error", R"({"status":500,"detail":")" + std::string(70000, 'x') + "\"}");
         },
         {},
         {}},
        {"a certificate for another host", [](const std::string& head) { return jsonPage(head); },
         sandbox::flawedCertificate::otherHost, 6},
        {"an expired certificate", [](const std::string& head) { return jsonPage(head); }, sandbox::flawedCertificate::expired,
         6},
    };
}

// The order matters: the second test pairs the first command with the fixtures page and the second
// with the odds page by index.
const std::vector<std::vector<std::string>> commands = {
    {"fixtures", "list", "--sport", "football"},
    {"odds", "get", "--fixture", "fx:4:f1"},
};
const std::vector<std::string> formats = {"table", "json", "tsv"};

class HostileService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = sandbox::createCertificates();
        if (!made) throw std::runtime_error(made.error().message());
        material_ = std::make_unique<sandbox::tlsMaterial>(std::move(*made));
        const std::filesystem::path ca = environmentValue("BREVANTA_HOSTILE_CA");
        std::filesystem::create_directories(ca.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any run of the program. Truncation replaces the CA of an earlier run,
        // which would not match the certificates just made.
        std::ofstream(ca, std::ios::binary | std::ios::trunc) << material_->caCertificate;
        server_ = std::make_unique<rawTLSServer>(static_cast<std::uint16_t>(std::stoi(environmentValue("BREVANTA_HOSTILE_PORT"))),
                                                 *material_);
    }
    static void TearDownTestSuite() {
        // The server was built from the material, so it goes first.
        server_.reset();
        material_.reset();
    }

    // The program run once, with nothing but the key and a home of its own.
    programRun run(std::vector<std::string> arguments) const {
        // The arguments were taken by value, so adding the program's path in front and the timeout
        // at the end leaves the caller's list as it was.
        arguments.insert(arguments.begin(), environmentValue("BREVANTA_HOSTILE_BIN"));
        arguments.emplace_back("--timeout");
        arguments.emplace_back("2s");
        // NO_COLOR and a dumb terminal ask for plain output, since a colour sequence starts with
        // ESC and firstControl would report it. The bus address names a path that is not meant to
        // exist, which keeps the runs away from a desktop session.
        const std::vector<std::string> environment = {
            "BREVANTA_API_KEY=" + std::string(apiKey),
            "HOME=" + (std::filesystem::temp_directory_path() / "brevanta-hostile-home").string(),
            "PATH=/usr/bin:/bin",
            "NO_COLOR=1",
            "TERM=dumb",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
            "ASAN_OPTIONS=detect_leaks=1",
        };
        // The limit is far above the 2 seconds given to the program, so reaching it means a hang
        // and not a slow answer.
        return runProgram(arguments, environment, 30s);
    }

    // Every rule for one run; `expected` is the exit code the answer decides, if any.
    void check(const std::vector<std::string>& arguments, const std::string& format, std::optional<int> expected) const {
        std::vector<std::string> withFormat = arguments;
        withFormat.push_back("-o");
        withFormat.push_back(format);
        std::string line;
        for (const auto& a : withFormat) line += a + " ";
        SCOPED_TRACE(line);
        const programRun r = run(withFormat);
        // The two ASSERT checks return from this function only, so the calling test goes on with
        // its next run. They come first because the exit code is dereferenced below.
        ASSERT_FALSE(r.timedOut) << "the program hung";
        ASSERT_TRUE(r.exitCode.has_value()) << "ended by signal " << r.signal << "\n" << r.err;
        // 1 is not in the set, so a run that ends with AddressSanitizer's default error status
        // fails here even when the case leaves its exit code open.
        static const std::set<int> programCodes = {0, 2, 3, 4, 5, 6};
        EXPECT_TRUE(programCodes.contains(*r.exitCode)) << "exit code " << *r.exitCode << "\n" << r.err;
        if (expected) {
            EXPECT_EQ(*r.exitCode, *expected) << r.err;
        }
        EXPECT_EQ(r.out.find(apiKey), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(apiKey), std::string::npos) << r.err;
        // JSON on standard output is searched for the key but not for controls. Tabs separate the
        // columns of TSV and are allowed there, while in a table a tab counts as a control.
        if (format != "json") {
            const auto inOut = firstControl(r.out, format == "tsv");
            // The message is evaluated only when the expectation fails, so the optional is
            // dereferenced only when it holds a value.
            EXPECT_FALSE(inOut.has_value()) << "standard output: " << *inOut;
        }
        const auto inErr = firstControl(r.err, true);
        EXPECT_FALSE(inErr.has_value()) << "standard error: " << *inErr;
    }

    static inline std::unique_ptr<sandbox::tlsMaterial> material_;
    static inline std::unique_ptr<rawTLSServer> server_;
};

TEST_F(HostileService, EveryMutatedAnswerEndsCleanlyInEveryFormat) {
    // Each case takes seven runs: two commands in three formats, then one with --debug.
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        if (c.certificate) {
            auto flawed = sandbox::issueFlawedServer(*material_, *c.certificate);
            ASSERT_TRUE(flawed.has_value()) << flawed.error().message();
            server_->present(*flawed);
        } else {
            // The server is shared by all cases, so the good certificate has to be put back after
            // a case that replaced it.
            server_->present(*material_);
        }
        server_->respond(c.responder);
        for (const auto& command : commands) {
            for (const auto& format : formats) check(command, format, c.exitCode);
        }
        // The request lines of --debug carry the answer's request ID.
        check({"fixtures", "list", "--debug"}, "table", c.exitCode);
    }
}

TEST_F(HostileService, ControlsInAnyTextFieldOfAPageNeverReachTheTerminal) {
    // Needed because the other test can leave its last flawed certificate on the shared server.
    server_->present(*material_);
    const struct {
        std::vector<std::string> command;
        std::string page;
    } pages[] = {{commands[0], fixturesPage}, {commands[1], oddsPage}};
    for (const auto& p : pages) {
        const auto variants = eachValueTainted(p.page);
        // Guards against a scan that finds next to nothing, which would let the loop below pass
        // without testing much. The fixtures page gives 19 variants and the odds page 28.
        ASSERT_GT(variants.size(), 10U);
        for (const auto& body : variants) {
            SCOPED_TRACE(body);
            server_->respond(
                [body](const std::string&) { return complete("200 OK", "Content-Type: application/json\r\n", body); });
            // No exit code is expected, as a tainted value may be shown cleaned or make the page
            // invalid. The json format is left out because check does not look for controls there.
            check(p.command, "table", {});
            check(p.command, "tsv", {});
        }
    }
}

}  // namespace
}  // namespace brevanta::testing
