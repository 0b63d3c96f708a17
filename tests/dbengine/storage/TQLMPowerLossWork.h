#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// What the power-loss drill (TQLMPowerLossDrill) runs and expects: the work
// on disk tables and the states of the tables that its commits leave.
namespace powerloss {

// A table as the tests see it: its indexes and its rows by key, each row
// its columns V, S and B put together.
struct TTableState {
    std::set<std::string> indexes;
    std::map<int64_t, std::string> rows;
    bool operator==(const TTableState&) const = default;
};
using TState = std::map<std::string, TTableState>;

struct TRow {
    int64_t v = 0;
    std::string s;
    std::string b; // empty: null
};

inline std::string Digest(const TRow& row) {
    return std::to_string(row.v) + "|" + row.s + "|" + std::to_string(row.b.size()) + ":" + row.b;
}

// What a run got done: the states its commits left, from the one the last
// commit with syncs left on, and the state the commit under way makes.
struct TProgress {
    std::vector<TState> committed;
    size_t durableFrom = 0;
    std::optional<TState> running;
    bool created = false;
    // Commits told that their durability is not confirmed (CommitTold).
    int64_t notConfirmed = 0;

    const TState& Current() const { return committed.back(); }
    void Committed(const TState& state, bool durable) {
        committed.push_back(state);
        if (durable)
            durableFrom = committed.size() - 1;
        running.reset();
    }
};

// A row for key n, with a BLOB of that many bytes.
// A row made from n, with a BLOB of that many bytes (none: null).
inline TRow Row(int64_t n, size_t blobBytes = 0) {
    TRow row{n, std::string(static_cast<size_t>(5 + n % 50), static_cast<char>('a' + n % 26)), {}};
    for (size_t i = 0; i < blobBytes; ++i)
        row.b.push_back(static_cast<char>('A' + (n + static_cast<int64_t>(i / 7)) % 26));
    return row;
}

// The work of a drill: table operations on one session, each on its own
// (a commit with syncs) or inside a transaction; every step noted in the
// progress before and after. Partner sessions on the same file note theirs
// in the same progress; each transaction's tables are its session's alone.
class TQLMPowerLossWork {
public:
    TQLMPowerLossWork(TQLMDiskTableTestEnvironment& env, TProgress& progress)
        : env_(env), progress_(progress), session_(env.Connect()) {}

    TQLMDiskPageManager& Pages() { return *env_.database->DiskPageManager(); }
    TQLMDiskTableTestEnvironment& Environment() { return env_; }
    // The fault layer under the file, for work that sets off a failure
    // itself at the step it concerns.
    TQLMFaultyFileSystem& Files() {
        return dynamic_cast<TQLMFaultyFileSystem&>(Pages().DatabaseFile().FileSystem());
    }
    // Another session of the process on the file.
    TQLMPowerLossWork Partner() { return TQLMPowerLossWork(env_, progress_); }

    void CreateTable(const std::string& name, bool compressed = false) {
        auto fields =
            Fields({{"K", aftInteger}, {"V", aftInteger}, {"S", aftString, 60}, {"B", aftBlob}});
        if (compressed) {
            TQLMFieldDef& blob = *fields->GetFieldDef(fields->IndexOfName("B"));
            blob.BLOBCompressionAlgorithm = 1;
            blob.BLOBCompressionMode = 6;
        }
        TState next = State();
        next[name].indexes = {"PK", "ByV"};
        Step(next, [&] {
            TQLMDiskTestCursor creator(session_, name);
            creator.CreateTable(*fields, *Indexes({{"PK", {"K"}, true, true}, {"ByV", {"V"}}}),
                                TQLMConstraintDefs());
        });
    }
    void DropTable(const std::string& name) {
        TState next = State();
        next.erase(name);
        cursors_.erase(name);
        Step(next, [&] { TQLMDiskTestCursor(session_, name, true).DeleteTable(false); });
    }
    void AddIndex(const std::string& table, const std::string& index, const std::string& column) {
        TState next = State();
        next[table].indexes.insert(index);
        cursors_.erase(table);
        Step(next, [&] {
            auto cursor = env_.Open(session_, table, true);
            cursor->AddIndex(*Indexes({{index, {column}}})->GetIndexDef(0));
        });
    }

    void Begin() {
        session_.StartTransaction();
        transaction_ = State();
        begun_ = transaction_;
    }
    // A commit whose durability the file cannot confirm (11641) stands, but
    // may be lost to a power cut; it raises all the same.
    void Commit(bool durable) {
        const TState next = Committing();
        progress_.running = next;
        try {
            session_.Commit(durable);
        } catch (const EQLMException& e) {
            if (NotConfirmed(e, next))
                transaction_.reset();
            throw;
        }
        progress_.Committed(next, durable);
        transaction_.reset();
    }
    // What a commit with syncs told its caller, who reports it and goes on.
    enum class TTold { Ok, NotConfirmed, Failed };
    // A commit with syncs that goes on past its error: any other than 11641
    // undid the transaction. Where the error was the power going, no one
    // was told and the commit may have counted all the same: its state stays
    // one the file may hold until the next commit begins.
    TTold CommitTold() {
        try {
            Commit(true);
        } catch (const EQLMException& e) {
            if (e.NativeError() == QLMNativeErrors::kCommitNotConfirmed)
                return TTold::NotConfirmed;
            transaction_.reset();
            return TTold::Failed;
        }
        return TTold::Ok;
    }
    void Rollback() {
        transaction_.reset();
        progress_.running.reset();
        session_.Rollback();
    }
    // The work stopped on an error: what it was doing counts for nothing.
    void Abandon() {
        transaction_.reset();
        progress_.running.reset();
    }
    TQLMDiskTestSession& Session() { return session_; }
    // Tables are opened exclusively from now on (before a transaction: the
    // session's X locks pass to it).
    void OpenExclusively() { exclusive_ = true; }
    bool Exclusive() const noexcept { return exclusive_; }
    void CloseCursors() { cursors_.clear(); }

    void Insert(const std::string& table, int64_t key, const TRow& row) {
        TState next = State();
        next[table].rows[key] = Digest(row);
        Step(next, [&] {
            TQLMDiskTestCursor& cursor = Cursor(table);
            cursor.InitRecordBuffer(cursor.RecordBuffer, true);
            Write(cursor, key, row);
            cursor.PostRecord(true);
        });
    }
    void Update(const std::string& table, int64_t key, const TRow& row) {
        TState next = State();
        next[table].rows[key] = Digest(row);
        Step(next, [&] {
            TQLMDiskTestCursor& cursor = At(table, key);
            cursor.BeginEdit();
            try {
                Write(cursor, key, row);
                cursor.PostRecord(false);
            } catch (...) {
                // As a dataset's cancel after a failed post: the record
                // lock goes.
                cursor.CancelRecord(false);
                throw;
            }
        });
    }
    void Delete(const std::string& table, int64_t key) {
        TState next = State();
        next[table].rows.erase(key);
        Step(next, [&] { At(table, key).DeleteRecord(); });
    }

private:
    // The state the session sees now.
    const TState& State() const { return transaction_ ? *transaction_ : progress_.Current(); }
    // The state the transaction's commit makes: the tables it changed as it
    // left them, the others as the commits of partner sessions left them.
    TState Committing() const {
        TState next = progress_.Current();
        std::set<std::string> names;
        for (const TState* state : {&*begun_, &*transaction_})
            for (const auto& [name, table] : *state)
                names.insert(name);
        for (const std::string& name : names) {
            const auto was = begun_->find(name);
            const auto now = transaction_->find(name);
            if (now == transaction_->end())
                next.erase(name);
            else if (was == begun_->end() || !(was->second == now->second))
                next[name] = now->second;
        }
        return next;
    }
    // Outside a transaction a step is a commit with syncs of its own.
    void Step(const TState& next, const std::function<void()>& work) {
        if (transaction_) {
            work();
            *transaction_ = next;
            return;
        }
        progress_.running = next;
        try {
            work();
        } catch (const EQLMException& e) {
            NotConfirmed(e, next);
            throw;
        }
        progress_.Committed(next, true);
    }
    // Whether the error says the commit that makes `state` stands, its
    // durability not confirmed: it is noted as a commit without syncs.
    bool NotConfirmed(const EQLMException& e, const TState& state) {
        if (e.NativeError() != QLMNativeErrors::kCommitNotConfirmed)
            return false;
        progress_.Committed(state, false);
        ++progress_.notConfirmed;
        return true;
    }
    TQLMDiskTestCursor& Cursor(const std::string& table) {
        auto& cursor = cursors_[table];
        if (!cursor) {
            cursor = env_.Open(session_, table, exclusive_);
            cursor->SetIndexName("PK");
        }
        return *cursor;
    }
    TQLMDiskTestCursor& At(const std::string& table, int64_t key) {
        TQLMDiskTestCursor& cursor = Cursor(table);
        const auto& rows = State().at(table).rows;
        cursor.SetRecNo(std::distance(rows.begin(), rows.find(key)) + 1);
        if (cursor.GetRecord(grmCurrent) != grrOK || disktest::Get(cursor, "K") != key)
            throw std::runtime_error("the row to change was not found");
        return cursor;
    }
    static void Write(TQLMDiskTestCursor& cursor, int64_t key, const TRow& row) {
        using namespace disktest;
        Put(cursor, "K", key);
        Put(cursor, "V", row.v);
        PutText(cursor, "S", row.s);
        PutBlob(cursor, "B", row.b);
    }

    TQLMDiskTableTestEnvironment& env_;
    TProgress& progress_;
    TQLMDiskTestSession& session_;
    std::optional<TState> transaction_;
    // The state the transaction began from.
    std::optional<TState> begun_;
    bool exclusive_ = false;
    std::map<std::string, std::unique_ptr<TQLMDiskTestCursor>> cursors_;
};

using TWorkload = std::function<void(TQLMPowerLossWork&)>;

} // namespace powerloss
