#pragma once

// The database component's test fixture: components on disk files of a
// test folder, cursors of their connections and their tables' rows.
#include "QLMLocalTestSupport.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMSession.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class TQLMDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestEngine();
        RegisterDatabaseCreator(&TQLMDatabase::CreateForSession);
    }

    // A component of `session` (the default one when none) on `file`.
    std::unique_ptr<TQLMDatabase> Database(const std::string& name, const std::string& file,
                                           TQLMSession* session = nullptr) {
        auto db = std::make_unique<TQLMDatabase>(session);
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(file);
        db->LockParams().SetRetryCount(1);
        db->LockParams().SetDelay(0);
        return db;
    }

    // A cursor of the component's connection on a table.
    static std::unique_ptr<TQLMLocalCursor> Cursor(TQLMDatabase& db, const std::string& table) {
        auto cursor = std::make_unique<TQLMLocalCursor>();
        cursor->Session = dynamic_cast<TQLMLocalSession*>(db.Handle());
        cursor->TableName = table;
        cursor->InMemory = db.DatabaseName() == "MEMORY";
        return cursor;
    }

    static void CreateTable(TQLMDatabase& db, const std::string& table) {
        Cursor(db, table)->CreateTable(*Fields({{"ID"}, {"Name", aftString, 20}}), TQLMIndexDefs(),
                                       TQLMConstraintDefs());
    }

    static std::vector<TQLMTestValue> Ids(TQLMDatabase& db, const std::string& table) {
        TQLMTestTable t(Cursor(db, table));
        return t.Column(0);
    }

    // A new file with table T, open for writing and, in a second session,
    // for reading, both shared.
    struct TWriterAndReader {
        std::unique_ptr<TQLMDatabase> writer;
        std::unique_ptr<TQLMSession> session;
        std::unique_ptr<TQLMDatabase> reader;
    };
    TWriterAndReader OpenWriterAndReader(const std::string& file) {
        TWriterAndReader opened;
        opened.writer = Database("Writer", file);
        opened.writer->CreateDatabase();
        opened.writer->SetExclusive(false);
        opened.writer->Open();
        CreateTable(*opened.writer, "T");
        opened.session = std::make_unique<TQLMSession>(nullptr);
        opened.session->SetSessionName("Reader");
        opened.reader = Database("Reader", file, opened.session.get());
        opened.reader->SetExclusive(false);
        opened.reader->Open();
        return opened;
    }

    static std::vector<std::string> TableNames(TQLMDatabase& db) {
        std::vector<std::string> names;
        db.GetTableNames(names);
        return names;
    }

    TQLMTestFolder folder;
};
