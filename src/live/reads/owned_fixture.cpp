/*
 * Copies a fixture row and repoints its string views at text that the returned value owns.
 */
#include "live/reads/owned_fixture.hpp"

#include <memory>

namespace brevanta::live {

foundFixture ownedFixture(const cli::fixtureRow& row) {
    // No body to borrow from: every string kept is a copy.
    auto text = std::make_shared<cli::recordText>(nullptr);
    foundFixture owned{row, nullptr};
    // The copied row still views the caller's text at this point; a field that the steps below do
    // not repoint would dangle once that text is gone.
    cli::fixtureRow& copy = owned.row;
    for (std::string_view* field :
         {&copy.SourceID, &copy.Original, &copy.ID, &copy.Ref, &copy.Sport, &copy.Bookmaker, &copy.Competition, &copy.Status}) {
        *field = text->keep(*field);
    }
    for (auto& participant : copy.Participants) {
        participant.Name = text->keep(participant.Name);
        participant.Role = text->keep(participant.Role);
    }
    if (copy.Shared) {
        copy.Shared->ID = text->keep(copy.Shared->ID);
        copy.Shared->Epoch = text->keep(copy.Shared->Epoch);
    }
    owned.text = std::move(text);
    return owned;
}

}  // namespace brevanta::live
