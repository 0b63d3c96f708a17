#pragma once

#include "dbengine/base/TQLMSequenceDefs.h"

#include <cstdint>
#include <functional>
#include <string>

class TQLMBaseSession;
class TQLMFieldDefs;
class TQLMStream;

// The sequences of one table: one per autoincrement column, named after the
// table and the column. Draws record the drawn value in the drawing session,
// so that a session can ask for its own last value whatever other sessions
// drew since.
//
// Stream form of a table's sequences: int32 count (the number of
// autoincrement columns), then each column's sequence definition once, in
// column order.
class TQLMBaseSequenceManager {
public:
    static constexpr const char* AutoincKind = "S_Autoinc";

    TQLMBaseSequenceManager() = default;
    TQLMBaseSequenceManager(const TQLMBaseSequenceManager&) = delete;
    TQLMBaseSequenceManager& operator=(const TQLMBaseSequenceManager&) = delete;
    virtual ~TQLMBaseSequenceManager() = default;

    // 30013 for an ID of no sequence.
    virtual TQLMSequenceDef& GetSequenceDef(int32_t sequenceID);
    // The sequence's next value (30010 for an ID of no sequence), which the
    // session (when given) keeps as its last value of the sequence. A draw
    // past the maximum of a sequence that does not cycle raises its overflow
    // error and leaves the sequence as it was.
    virtual int64_t GetNextValue(TQLMBaseSession* session, int32_t sequenceID);
    // The session's last value of the sequence: 30011 for an ID of no
    // sequence, 30012 when the session has drawn none.
    virtual int64_t GetLastValue(TQLMBaseSession* session, int32_t sequenceID);

    // "$" kind "$" table "$" field, followed by a random number below 65535
    // while that name is taken among these sequences (ignoring case).
    void MakeSequenceName(const std::string& kind, const std::string& fieldName, std::string& name,
                          const std::string& tableName) const;

    // What a table does with its sequences when it is created, loaded and
    // saved. Creating gives every autoincrement column (in column order) a
    // new sequence from its autoincrement settings, with an object ID from
    // `nextObjectID`, and stores the sequence's ID in the column.
    void CreateAutoincSequences(TQLMFieldDefs& fieldDefs, const std::string& tableName,
                                const std::function<int32_t()>& nextObjectID);
    // Replaces the sequences; 10218 when the count cannot be read.
    void LoadSequences(TQLMStream& stream);
    // 10205 when the count cannot be written.
    void SaveSequences(TQLMStream& stream, const TQLMFieldDefs& fieldDefs);

    TQLMSequenceDefs& SequenceDefs() noexcept { return sequenceDefs_; }
    const TQLMSequenceDefs& SequenceDefs() const noexcept { return sequenceDefs_; }

private:
    TQLMSequenceDef* FindSequence(int32_t sequenceID) const;

    TQLMSequenceDefs sequenceDefs_;
};
