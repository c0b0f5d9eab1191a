// A fixture row copied with its own text outlives the page it was read from.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "live/reads/owned_fixture.hpp"

namespace brevanta::live::testing {
namespace {

// Each field is a view into one packed string, cut by offset and length: the slice at 12 of length
// 4 is "fx-9", and the last one, at 77 of length 10, ends exactly at the end of the text. Changing
// the packed text means shifting each offset behind the change.
TEST(OwnedFixture, EveryStringOutlivesThePageItCameFrom) {
    auto page = std::make_unique<std::string>(
        "1004{\"id\":1}fx-9c1_ref_9footballpinnacleLeaguescheduledHomehomeAwayawaylink-1brv-2025.1");
    // The views point into the heap string that page owns, so page has to stay alive until
    // ownedFixture has copied from row.
    const std::string_view p(*page);
    cli::fixtureRow row;
    row.SourceID = p.substr(0, 4);
    row.Original = p.substr(4, 8);
    row.ID = p.substr(12, 4);
    row.Ref = p.substr(16, 8);
    row.Sport = p.substr(24, 8);
    row.Bookmaker = p.substr(32, 8);
    row.Competition = p.substr(40, 6);
    row.Status = p.substr(46, 9);
    row.StartsAt = support::timestamp{std::chrono::seconds(1'741'372'200)};
    row.Participants = {{p.substr(55, 4), p.substr(59, 4)}, {p.substr(63, 4), p.substr(67, 4)}};
    row.Shared = cli::fixtureLink{p.substr(71, 6), p.substr(77, 10), 3};

    const auto owned = ownedFixture(row);
    // From here on the views in row dangle. Only StartsAt, which holds a time and no view, may
    // still be read from it, which is why the strings are compared with literals.
    page.reset();
    ASSERT_NE(owned.text, nullptr);
    const auto& copy = owned.row;
    EXPECT_EQ(copy.SourceID, "1004");
    EXPECT_EQ(copy.Original, "{\"id\":1}");
    EXPECT_EQ(copy.ID, "fx-9");
    EXPECT_EQ(copy.Ref, "c1_ref_9");
    EXPECT_EQ(copy.Sport, "football");
    EXPECT_EQ(copy.Bookmaker, "pinnacle");
    EXPECT_EQ(copy.Competition, "League");
    EXPECT_EQ(copy.Status, "scheduled");
    EXPECT_EQ(copy.StartsAt, row.StartsAt);
    ASSERT_EQ(copy.Participants.size(), 2U);
    EXPECT_EQ(copy.Participants[0].Name, "Home");
    EXPECT_EQ(copy.Participants[0].Role, "home");
    EXPECT_EQ(copy.Participants[1].Name, "Away");
    EXPECT_EQ(copy.Participants[1].Role, "away");
    ASSERT_TRUE(copy.Shared.has_value());
    EXPECT_EQ(copy.Shared->ID, "link-1");
    EXPECT_EQ(copy.Shared->Epoch, "brv-2025.1");
    EXPECT_EQ(copy.Shared->Revision, 3);
}

}  // namespace
}  // namespace brevanta::live::testing
