#pragma once

#include <cstdint>

// Tells a copy of a table's definition list whether the list may have
// changed since the copy was taken: a copy taken at the same stamp is still
// current. Stamps are unequal to every one handed out before in this
// process, so a list made anew (another table object, perhaps at the same
// address) never repeats an old list's stamp.
class TQLMDefinitionStamp {
public:
    // Renews the stamp before and after a change, so that no copy taken
    // halfway keeps the stamp of the finished change.
    class TChange {
    public:
        explicit TChange(TQLMDefinitionStamp& stamp) : stamp_(stamp) { stamp_.Renew(); }
        ~TChange() { stamp_.Renew(); }
        TChange(const TChange&) = delete;
        TChange& operator=(const TChange&) = delete;

    private:
        TQLMDefinitionStamp& stamp_;
    };

    uint64_t Value() const noexcept { return value_; }
    void Renew() noexcept { value_ = Next(); }

private:
    static uint64_t Next() noexcept;

    uint64_t value_ = Next();
};
