#pragma once

#include <cstdint>

// Where a page manager stands with a commit of a session's pages.
enum class TQLMCommitState : uint8_t {
    // No commit runs: the storage holds the last committed state.
    Idle,
    // The commit's pages go to the storage (a database file's journal holds
    // what they overwrite, on the medium): a failure takes the storage back.
    Writing,
    // Every page is written: the storage makes the commit count (the
    // journal is emptied); a failure before it counts takes it back.
    Committing,
    // The commit counts, durably where it asked to be: the pages it freed go
    // back to free space, and once it is confirmed durable, those that
    // commits before it withheld.
    Done,
    // The commit counts in the storage and in memory, but whether it
    // survives a power loss is not confirmed (the emptied journal could not
    // be put on the medium, nor made unable to play back): its freed pages
    // are withheld from free space, and the caller is told so instead of
    // success.
    Unconfirmed,
    // A failed commit could not be undone in the storage: every page is
    // refused until the storage closes.
    Refused,
    // The storage is closed; opened again, it undoes a refused commit.
    Closed,
};

// The moves a page manager's commit state may make (a move to the state it
// is in changes nothing and is always allowed):
//
//   from \ to    Idle  Writing  Committing  Done  Unconfirmed  Refused  Closed
//   Idle          -      x                                               x
//   Writing       x      -          x                             x
//   Committing    x                 -        x        x           x
//   Done          x                          -
//   Unconfirmed   x                                   -
//   Refused                                                       -       x
//   Closed        x                                                       -
//
// Writing or Committing back to Idle: the commit failed and was undone.
// Done and Unconfirmed end in Idle once the commit's work after it counts is
// over. A refused storage leaves that state only by closing.
constexpr bool QLMCommitMoveAllowed(TQLMCommitState from, TQLMCommitState to) noexcept {
    constexpr bool kMoves[7][7] = {
        // Idle  Writing Committing Done  Unconfirmed Refused Closed
        {true, true, false, false, false, false, true},  // Idle
        {true, true, true, false, false, true, false},   // Writing
        {true, false, true, true, true, true, false},    // Committing
        {true, false, false, true, false, false, false}, // Done
        {true, false, false, false, true, false, false}, // Unconfirmed
        {false, false, false, false, false, true, true}, // Refused
        {true, false, false, false, false, false, true}, // Closed
    };
    return kMoves[static_cast<int>(from)][static_cast<int>(to)];
}

constexpr const char* QLMCommitStateName(TQLMCommitState state) noexcept {
    constexpr const char* kNames[7] = {"idle",        "writing", "committing", "done",
                                       "unconfirmed", "refused", "closed"};
    return kNames[static_cast<int>(state)];
}
