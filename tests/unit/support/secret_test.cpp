#include "support/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness/watched_memory.hpp"
#include "support/json.hpp"

namespace brevanta::support {
namespace {

using testing::watchedMemory;

TEST(Secret, EveryBufferGoesBackZeroedInFull) {
    const std::string token = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJl";
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"destroyed", [&] { const secret s(token); }},
        {"destroyed with room to spare",
         [&] {
             secret s;
             s.reserve(200);
             s.append(token);
         }},
        {"grown byte by byte",
         [&] {
             secret s;
             for (const char c : token) s.push_back(c);
         }},
        {"grown by appends",
         [&] {
             secret s("Bearer ");
             s.append(token).append(token);
         }},
        {"cut short",
         [&] {
             secret s(token);
             s.resize(4);
         }},
        {"cleared",
         [&] {
             secret s(token);
             s.clear();
             s.append("again");
         }},
        {"moved over",
         [&] {
             secret s(token);
             secret other("bvk_other_key");
             s = std::move(other);
         }},
        {"copied over",
         [&] {
             secret s(token);
             const secret other("bvk_other_key");
             s = other;
         }},
        {"absorbed from a string", [&] { const secret s(std::string(token) + token); }},
    };
    for (const auto& [label, use] : cases) {
        const watchedMemory memory;
        use();
        EXPECT_TRUE(memory.allReturnedZeroed()) << label;
    }
}

TEST(Secret, MovingHandsTheBufferOverWithoutACopy) {
    const watchedMemory memory;
    secret first("bvk_live_moving_key");
    const char* bytes = first.c_str();
    secret second(std::move(first));
    EXPECT_EQ(second.c_str(), bytes);
    EXPECT_EQ(second, "bvk_live_moving_key");
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): what a move leaves behind
    EXPECT_EQ(first.capacity(), 0U);
    secret third;
    third = std::move(second);
    EXPECT_EQ(third.c_str(), bytes);
    EXPECT_EQ(memory.allocated(), 1);
    EXPECT_EQ(memory.returned(), 0);
}

// The string's whole buffer, also past its current length.
std::string_view wholeBuffer(const std::string& text) { return {text.data(), text.capacity()}; }

TEST(Secret, TakingOverAStringZeroesItsWholeBuffer) {
    const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
        {"small-string storage", [] { return std::string("bvk_short"); }},
        {"own buffer", [] { return std::string(100, 'x'); }},
        {"spare room",
         [] {
             std::string text;
             text.reserve(300);
             text = "bvk_live_0123456789abcdef0123456789";
             return text;
         }},
        {"cut short",
         [] {
             std::string text(200, 'k');
             text.resize(12);  // the other 188 bytes are still in its buffer
             return text;
         }},
    };
    for (const auto& [label, make] : cases) {
        std::string text = make();
        const std::string expected = text;
        const secret taken(std::move(text));
        EXPECT_EQ(taken, expected) << label;
        EXPECT_TRUE(text.empty()) << label;  // NOLINT(bugprone-use-after-move): the string stays usable
        const std::string_view buffer = wholeBuffer(text);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; }))
            << label << ": " << buffer.size() << " bytes";
    }
}

TEST(Secret, ActsAsText) {
    secret s;
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");
    s.append("bvk").push_back('_');
    s += "live";
    EXPECT_EQ(s, "bvk_live");
    EXPECT_EQ(s.size(), 8U);
    EXPECT_EQ(s.c_str()[s.size()], '\0');
    s.resize(10);
    EXPECT_EQ(s.view(), std::string_view("bvk_live\0\0", 10));
    s.resize(3);
    EXPECT_EQ(s, "bvk");
    EXPECT_EQ(s.c_str()[3], '\0');

    const secret copy = s;
    s.clear();
    EXPECT_EQ(copy, "bvk");
    EXPECT_TRUE(s.empty());
    EXPECT_NE(copy, s);
    EXPECT_EQ(copy, secret("bvk"));
}

TEST(Secret, ReadFromAJSONString) {
    const auto doc = json::document::parse(R"({"access_token":"a\u0062c.d\"e","other":1})");
    ASSERT_TRUE(doc.has_value());
    secret token;
    secret untouched("kept");
    EXPECT_TRUE(json::objectReader(doc->root()).text("access_token", token).text("missing", untouched).finish());
    EXPECT_EQ(token, "abc.d\"e");
    EXPECT_EQ(untouched, "kept");
    secret wrong;
    EXPECT_FALSE(json::objectReader(doc->root()).text("other", wrong).finish());
}

}  // namespace
}  // namespace brevanta::support
