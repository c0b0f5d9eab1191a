#include "support/error.hpp"

#include <gtest/gtest.h>

namespace brevanta::support {
namespace {

class codedError final : public errorNode {
public:
    explicit codedError(int code) : code_(code) {}
    std::string message() const override { return "coded " + std::to_string(code_); }
    int code() const { return code_; }

private:
    int code_;
};

TEST(Error, PlainErrorShowsItsMessage) { EXPECT_EQ(newError("boom").message(), "boom"); }

TEST(Error, WrapAddsContextAndKeepsTheInnerError) {
    const error inner(std::make_shared<codedError>(7));
    const error outer = wrap(wrap(inner, "reading page"), "fixtures list");
    EXPECT_EQ(outer.message(), "fixtures list: reading page: coded 7");
    ASSERT_NE(outer.find<codedError>(), nullptr);
    EXPECT_EQ(outer.find<codedError>()->code(), 7);
}

TEST(Error, WrapWithMessageReplacesTheTextButNotTheChain) {
    const error outer = wrapWithMessage(canceled(), "API request interrupted: context canceled");
    EXPECT_EQ(outer.message(), "API request interrupted: context canceled");
    EXPECT_TRUE(outer.contains(canceled()));
}

TEST(Error, SharedErrorsAreComparedByIdentity) {
    const error lookalike = newError("context canceled");
    EXPECT_FALSE(lookalike.contains(canceled()));
    EXPECT_TRUE(canceled().contains(canceled()));
    EXPECT_FALSE(wrap(deadlineExceeded(), "x").contains(canceled()));
    EXPECT_TRUE(wrap(deadlineExceeded(), "x").contains(deadlineExceeded()));
    EXPECT_EQ(canceled(), canceled());
}

TEST(Error, FindReturnsNothingWhenTheKindIsAbsent) { EXPECT_EQ(wrap(newError("a"), "b").find<codedError>(), nullptr); }

}  // namespace
}  // namespace brevanta::support
