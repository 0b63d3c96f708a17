#pragma once

#include <functional>
#include <string>

// A disk database file and its rollback journal, handled as one set: what
// is done to the file is done to the journal beside it, so that a journal
// is never played back into a file that is not its own. Used wherever a
// database file is made aside and swapped in, set aside or removed (the
// repair's files, the card backup's files). Names are Windows-form paths
// or native ones, as the file services take them.
class TQLMDatabaseFiles {
public:
    // The name of the rollback journal of `file`.
    static std::string JournalName(const std::string& file);
    // Whether the file or its journal is there.
    static bool AnyExists(const std::string& file);
    // Deletes the file and its journal, each when there. False when one
    // stays; `reason` then says why.
    static bool Delete(const std::string& file, std::string& reason) noexcept;
    static void Delete(const std::string& file) noexcept;
    // The first of make(1), make(2), ... under whose name neither a file nor
    // a journal exists.
    static std::string FreeName(const std::function<std::string(int)>& make);
    // Moves the file and its journal to `target`, replacing the set there
    // (which goes whole, also where the file has no journal or the journal
    // no file). False, with `reason`, when the old set cannot go, the file
    // cannot be moved or its journal cannot follow.
    static bool SetAside(const std::string& file, const std::string& target, std::string& reason);
    // `newFile`, complete and on the medium, takes the place of `file` in one
    // rename, while no one else holds `file` open. The old file's journal
    // goes first (it must be empty: one that holds a commit to undo refuses
    // the swap), since it must never be played back into the new file; the
    // new file's emptied journal goes after. False, with `reason`, when the
    // swap is not made; `file` is then as it was.
    static bool SwapIn(const std::string& newFile, const std::string& file, std::string& reason);
};
