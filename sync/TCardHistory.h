#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

// This card's history of its backup, by which a copy of a backup (on drive
// E:, on the stick, in the archive) is told to be this card's or not: the
// card's identity, made with its first backup and kept by every backup made
// anew for it, and the marks of its backup, one random mark for each time a
// run left the backup changed, the oldest first. A card imaged from another
// (a fleet's cards made from one master card, a spare copied from a working
// one) starts with the same identity and marks; each adds marks of its own
// from its next run on, so that copies made since carry marks the other card
// never made. A copy is this card's when the mark it carries is one this card
// made; a copy made by an earlier version, which carries no mark, when its
// card's identity, or without one its backup's, is one the card's backup or
// records carry.
class TCardHistory {
public:
    enum class TWhose { ThisCards, AnotherCards, Untold };

    // What a backup file carries of its card's history (the one row of its
    // table BackupIdentity); "" and none for what it lacks or that cannot
    // be read.
    struct TCarried {
        std::string backup; // the identity of the backup file itself
        std::string card;
        std::string mark;               // "" when an earlier version made it
        std::vector<std::string> marks; // the card's marks then, oldest first
    };

    // The marks a card keeps, one for each run that changed its backup: a
    // year or more of flying, older than the copies the machine and the
    // stick keep (the archive ring's 21, the pilots', the stick's) seldom
    // are. An older copy does not tell whose it is.
    static constexpr size_t kKeptMarks = 1000;

    // A card known by nothing: no copy is told to be its own or another
    // card's.
    TCardHistory() = default;
    // A card whose identity and marks are known, the oldest mark first, and
    // the identities (of its card, of its backups) its backup and records
    // carry, which copies made by an earlier version tell.
    TCardHistory(std::string card, std::vector<std::string> marks,
                 std::set<std::string> identities = {});

    bool Known() const noexcept { return !card_.empty(); }
    const std::string& Card() const noexcept { return card_; }
    const std::vector<std::string>& Marks() const noexcept { return marks_; }
    // Adds a mark made now as this card's newest (the oldest beyond
    // kKeptMarks go): a copy that carries it is this card's, but whether a
    // copy went on without this card is still told by the newest mark of
    // the history as it was settled (Whose).
    void Add(const std::string& mark);

    // Whose backup a copy is that carries `copy`: this card's when its mark
    // is one this card made; another card's when it tells another card's
    // identity, or when its marks and this card's share a past but each went
    // on without the other's since (cards imaged from one); otherwise it
    // does not tell (one made before the marks this card knows begin, or by
    // a card that shares all this card knows and went on from there: this
    // card may be an image of it that has not run since).
    TWhose Whose(const TCarried& copy) const;

    // Marks as they are kept in a text field, and back.
    static std::string Joined(const std::vector<std::string>& marks);
    static std::vector<std::string> Split(const std::string& text);
    // A new random mark or identity: 128 bits as hexadecimal digits.
    static std::string NewMark();

private:
    bool Knows(const std::string& mark) const;
    bool WentOnWithoutThisCard(const std::vector<std::string>& copyMarks) const;

    std::string card_;
    std::vector<std::string> marks_;
    std::set<std::string> known_;
    std::set<std::string> identities_;
    // The newest mark when the history was settled: a copy whose marks hold
    // it may be of this card's own later backup.
    std::string settledNewest_;
};
