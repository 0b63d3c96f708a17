#pragma once

#include <exception>
#include <string>

// What the synchroniser says of an error: its message, except for a commit
// that was made but whose durability the medium did not confirm (engine
// error 11641, EQLMCommitNotConfirmed), told by its code and values in the
// synchroniser's own words: the engine's message ends with advice for any
// work (the changes need not be made again), while a run fails the step all
// the same and does its work again at the next run.
std::string ErrorText(const std::exception& error);
