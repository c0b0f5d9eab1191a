/*
 * Feeds raw terminal bytes to keyDecoder and compares the keys and pastes that come out. feed()
 * returns the events that are complete and holds back an unfinished tail; waiting() says whether
 * that tail needs a time-out, and flush() plays the part of the time-out passing. The table covers
 * whole inputs through decodeAll, and the tests after it cut the input into several reads to look
 * at what is held between them.
 */
#include "tui/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace brevanta::tui {

// Stays outside the unnamed namespace so that GoogleTest's argument-dependent lookup finds it.
// Whatever is not a keyPress is read as a paste, so a further kind of event would make std::get
// throw here.
void PrintTo(const inputEvent& event, std::ostream* os) {
    if (const auto* key = std::get_if<keyPress>(&event)) {
        *os << "key{text=\"" << key->text << "\", name=\"" << key->name << "\"}";
    } else {
        *os << "paste{\"" << std::get<paste>(event).text << "\"}";
    }
}

namespace {

// A key that types nothing carries just its name.
keyPress named(std::string name) { return {"", std::move(name)}; }
// A printable character is its own name. Space is the exception, with the name "space", so the
// table spells that event out.
keyPress typed(std::string text) { return {text, text}; }

// The flush settles a tail that feed() could not decide: a final "\x1b" becomes esc, and "\x1b[1;"
// gives nothing. Its events go last because the held bytes were last in the input.
std::vector<inputEvent> decodeAll(std::string_view bytes) {
    keyDecoder decoder;
    auto events = decoder.feed(bytes);
    for (auto& event : decoder.flush()) events.push_back(std::move(event));
    return events;
}

struct keyCase {
    const char* what;
    // A std::string rather than a C string, because the row of ctrl letters contains a NUL byte
    // and gives its length, 5, explicitly.
    std::string bytes;
    std::vector<inputEvent> events;
};

class KeyDecoderTable : public ::testing::TestWithParam<keyCase> {};

TEST_P(KeyDecoderTable, Decodes) {
    const auto& c = GetParam();
    EXPECT_EQ(decodeAll(c.bytes), c.events) << c.what;
}

// The modifier number is one more than a sum of shift 1, alt 2 and ctrl 4, so 5 is ctrl and 6 is
// ctrl+shift. Unknown sequences are swallowed whole, so that their bytes don't show up as typed
// text. In the invalid UTF-8 row, \xc3 expects a continuation byte; "(" is not one, so \xc3 is
// dropped and "(" is kept. The literal with \x9b is split because the A after it would otherwise
// be read as a third hex digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTable,
    ::testing::Values(keyCase{"enter", "\r", {named("enter")}}, keyCase{"lone esc", "\x1b", {named("esc")}},
                      keyCase{"tab", "\t", {named("tab")}}, keyCase{"shift+tab", "\x1b[Z", {named("shift+tab")}},
                      keyCase{"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {named("up"), named("down"), named("right"), named("left")}},
                      keyCase{"arrows in application mode",
                              "\x1bOA\x1bOB\x1bOC\x1bOD",
                              {named("up"), named("down"), named("right"), named("left")}},
                      keyCase{"home and end, every form",
                              "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF",
                              {named("home"), named("end"), named("home"), named("end"), named("home"), named("end"),
                               named("home"), named("end")}},
                      keyCase{"pages", "\x1b[5~\x1b[6~", {named("pgup"), named("pgdown")}},
                      keyCase{"delete and insert", "\x1b[3~\x1b[2~", {named("delete"), named("insert")}},
                      keyCase{"backspace as DEL and as ^H", "\x7f\x08", {named("backspace"), named("backspace")}},
                      keyCase{"ctrl+c", "\x03", {named("ctrl+c")}},
                      keyCase{"ctrl letters",
                              std::string("\x01\x02\x0a\x1a\0", 5),
                              {named("ctrl+a"), named("ctrl+b"), named("ctrl+j"), named("ctrl+z"), named("ctrl+@")}},
                      keyCase{"space types a space", " ", {keyPress{" ", "space"}}},
                      keyCase{"printable characters one at a time", "aZ?", {typed("a"), typed("Z"), typed("?")}},
                      keyCase{"UTF-8 text", "é界🎉", {typed("é"), typed("界"), typed("🎉")}},
                      keyCase{"modified arrows",
                              "\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;6D",
                              {named("ctrl+up"), named("shift+down"), named("alt+right"), named("ctrl+shift+left")}},
                      keyCase{"modified tilde key", "\x1b[3;5~", {named("ctrl+delete")}},
                      keyCase{"function keys", "\x1bOP\x1b[15~\x1b[24~", {named("f1"), named("f5"), named("f12")}},
                      keyCase{"alt+letter", "\x1bx", {named("alt+x")}}, keyCase{"alt+UTF-8", "\x1b\xc3\xa9", {named("alt+é")}},
                      keyCase{"alt+enter, alt+backspace, alt+space",
                              "\x1b\r\x1b\x7f\x1b ",
                              {named("alt+enter"), named("alt+backspace"), named("alt+space")}},
                      keyCase{"alt+ctrl", "\x1b\x03", {named("alt+ctrl+c")}},
                      keyCase{"esc then a sequence", "\x1b\x1b[A", {named("esc"), named("up")}},
                      keyCase{"unknown CSI is dropped", "a\x1b[99z\x1b[?1;2c\x1b[<0;3;4M\x1b[Ib", {typed("a"), typed("b")}},
                      keyCase{"unknown tilde key is dropped", "\x1b[99~x", {typed("x")}},
                      keyCase{"unknown SS3 is dropped", "\x1bOzq", {typed("q")}},
                      keyCase{"CSI with intermediates is dropped", "\x1b[1 qk", {typed("k")}},
                      keyCase{"stray paste end is dropped", "\x1b[201~k", {typed("k")}},
                      keyCase{"invalid UTF-8 types nothing", "\xff\xc3(\x80ok", {typed("("), typed("o"), typed("k")}},
                      keyCase{"C1 controls type nothing",
                              "\xc2\x9b"
                              "A",
                              {typed("A")}},
                      keyCase{"alt+[ when nothing follows", "\x1b[", {named("alt+[")}},
                      keyCase{"alt+O when nothing follows", "\x1bO", {named("alt+O")}},
                      keyCase{"cut-off sequence is dropped at the time-out", "\x1b[1;", {}},
                      keyCase{"paste", "\x1b[200~hello world\x1b[201~", {paste{"hello world"}}},
                      keyCase{"paste keeps control characters and escapes as text",
                              "\x1b[200~a\tb\r\nc\x1b[A\x03\x7f\x1b[201~",
                              {paste{"a\tb\r\nc\x1b[A\x03\x7f"}}},
                      keyCase{"empty paste", "\x1b[200~\x1b[201~", {paste{""}}},
                      keyCase{"keys around a paste", "x\x1b[200~p\x1b[201~\r", {typed("x"), paste{"p"}, named("enter")}}));

// Four reads make one key: nothing comes out until the final A, which completes "\x1b[1;5A".
TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
    keyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_TRUE(decoder.waiting());
    EXPECT_TRUE(decoder.feed("[").empty());
    EXPECT_TRUE(decoder.feed("1;5").empty());
    EXPECT_EQ(decoder.feed("A"), std::vector<inputEvent>{named("ctrl+up")});
    EXPECT_FALSE(decoder.waiting());
}

TEST(KeyDecoder, LoneEscapeBecomesEscOnlyAtTheTimeOut) {
    keyDecoder decoder;
    // The "a" is delivered at once; just the escape, which could begin a sequence, is held.
    EXPECT_TRUE(decoder.feed("a\x1b").size() == 1);
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.flush(), std::vector<inputEvent>{named("esc")});
    EXPECT_FALSE(decoder.waiting());
    // The first flush used up the held escape, so a second one does not repeat the key.
    EXPECT_TRUE(decoder.flush().empty());
}

TEST(KeyDecoder, UTF8CharacterSplitAcrossReads) {
    keyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\xe7").empty());
    EXPECT_TRUE(decoder.feed("\x95").empty());
    // The last read both completes the three-byte character and brings a further key, and the two
    // come out in input order.
    EXPECT_EQ(decoder.feed("\x8c!"), (std::vector<inputEvent>{typed("界"), typed("!")}));
}

TEST(KeyDecoder, UnfinishedUTF8IsDroppedAtTheTimeOut) {
    keyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\xe7\x95").empty());
    // The two bytes are discarded here; had they been kept, the z below would meet half a
    // character.
    EXPECT_TRUE(decoder.flush().empty());
    EXPECT_EQ(decoder.feed("z"), std::vector<inputEvent>{typed("z")});
}

TEST(KeyDecoder, PasteSplitAcrossReadsIsOneMessage) {
    // Every split point, the markers included.
    const std::string bytes = "\x1b[200~one\ttwo\x1b[201~";
    // The input has 19 bytes, so the cuts run from 1 to 18 and neither part is empty. A new
    // decoder for each cut keeps one pass from affecting the next.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        keyDecoder decoder;
        auto events = decoder.feed(bytes.substr(0, cut));
        EXPECT_TRUE(events.empty()) << "cut at " << cut;
        events = decoder.feed(bytes.substr(cut));
        EXPECT_EQ(events, std::vector<inputEvent>{paste{"one\ttwo"}}) << "cut at " << cut;
    }
}

TEST(KeyDecoder, PasteWaitsForItsEndWithoutTimeOut) {
    keyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b[200~part one ").empty());
    // An open paste does not ask for a time-out, and the flush below leaves it open, so a slow
    // paste is not broken up.
    EXPECT_FALSE(decoder.waiting());
    EXPECT_TRUE(decoder.flush().empty());
    EXPECT_TRUE(decoder.feed("\x1b[20").empty());  // looks like the end marker's start
    // A start marker inside a paste is plain text. The escape at the end is held because it may
    // begin the end marker, which the next read confirms.
    EXPECT_TRUE(decoder.feed("0~ part two\x1b").empty());
    EXPECT_EQ(decoder.feed("[201~q"), (std::vector<inputEvent>{paste{"part one \x1b[200~ part two"}, typed("q")}));
}

TEST(KeyDecoder, ResetForgetsWhatIsHeld) {
    keyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b[200~half").empty());
    decoder.reset();
    // Without the reset this "a" would be added to the open paste and no event would come out.
    EXPECT_EQ(decoder.feed("a"), std::vector<inputEvent>{typed("a")});
}

}  // namespace
}  // namespace brevanta::tui
