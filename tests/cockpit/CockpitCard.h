#pragma once

#include "core/DataSafePassword.h"
#include "core/TCheckDatabase.h"
#include "platform/data/TField.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "tests/core/DataSafeSupport.h"
#include "tests/platform/os/FileSizeLimit.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

class TChildProgram;

// A fresh card on drive D: of a sandbox machine as the card tool makes it from
// data/ (schema, seismic job, empty map frames and button-pad tables), with
// what a card carries besides: a data safe whose constants keep the raw store
// small, and the program folder D:\prog with stand-ins for the table engine's
// files (the engine locator only needs to find them).
struct TCockpitCard {
    static constexpr int RowsPerStore = 40;
    static constexpr int Stores = 3;

    static void Make(const TSandboxMachine& sandbox);

    // The three data safe tables with the ring's size among the constants.
    static void MakeDataSafe(const TSandboxMachine& sandbox, int rowsPerStore = RowsPerStore) {
        sandbox.MakeFolder("D/Kestrix/DATASAFE");
        const std::string folder = "D:\\Kestrix\\DATASAFE";
        MakeDataSafeTables(folder, DefaultDataSafePassword);
        TSession::Default().AddPassword(DefaultDataSafePassword);
        TTable numbers(nullptr);
        numbers.SetDatabaseName(folder);
        numbers.SetTableName("numdata.db");
        numbers.Open();
        for (const auto& [key, value] : std::vector<std::pair<const char*, int>>{
                 {"RECORDS_PER_RAWFILE", rowsPerStore}, {"NUMBER_OF_RAW_FILES", Stores}}) {
            numbers.Append();
            numbers.FieldByName("ApplicationName").SetAsString("Quakepod");
            numbers.FieldByName("DataFieldName").SetAsString(key);
            numbers.FieldByName("longint").SetAsInteger(value);
            numbers.Post();
        }
        numbers.Close();
        TSession::Default().RemovePassword(DefaultDataSafePassword);
    }

    // The raw store's master template rawtemp, made as the table checker makes
    // it and preallocated with `rows` unfilled rows, as a card may carry it:
    // the store's first start copies it whole.
    static void PreallocateRawTemplate(int rows) {
        TCheckDatabase checker(nullptr);
        checker.SchemaFolder = "D:\\Kestrix";
        checker.SetDefaultAlias("D:\\Kestrix");
        checker.CheckGroup("RawData");
        checker.CloseTables();
        TTable raw(nullptr);
        raw.SetDatabaseName("D:\\Kestrix\\rawtemp");
        raw.SetTableName("RawData.db");
        raw.Open();
        for (int id = 1; id <= rows; ++id) {
            raw.Append();
            raw.FieldByName("RawID").SetAsInteger(id);
            raw.FieldByName("Filled").SetAsBoolean(false);
            raw.Post();
        }
        raw.Close();
    }

    struct TRawRow {
        int RawID = 0;
        double GPSNow = 0;
        double Lati = 0;
        double Longi = 0;
        int Status = 0;
    };

    // The rows of a raw store that hold a fix.
    static std::vector<TRawRow> FixRows(const std::string& folder) {
        TTable t(nullptr);
        t.SetDatabaseName(folder);
        t.SetTableName("rawdata.db");
        t.SetReadOnly(true);
        t.Open();
        std::vector<TRawRow> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.FieldByName("GPSNow").IsNull())
                continue;
            rows.push_back({t.FieldByName("RawID").AsInteger(),
                            t.FieldByName("GPSNow").AsDateTime(), t.FieldByName("Lati").AsFloat(),
                            t.FieldByName("Longi").AsFloat(), t.FieldByName("Status").AsInteger()});
        }
        return rows;
    }
};

// A program started for a test; ended by its id when the test is done.
class TChildProgram {
public:
    // `errorFile`, when given, takes the program's standard error. With a
    // `fileSizeLimit` no file of the program may grow past it (LimitFileSize),
    // as if its drive had only that much room.
    TChildProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder = {}, const std::string& errorFile = {},
                  rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        Pid = fork();
        if (Pid != 0)
            return;
        // The child: only async-signal-safe calls until the program runs.
        if (fileSizeLimit != RLIM_INFINITY)
            LimitFileSize(fileSizeLimit);
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(127);
        if (!errorFile.empty()) {
            const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
                _exit(127);
            close(fd);
        }
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    ~TChildProgram() {
        if (Pid > 0 && !Status) {
            ::kill(Pid, SIGKILL);
            Wait(std::chrono::seconds(5));
        }
    }
    TChildProgram(const TChildProgram&) = delete;
    TChildProgram& operator=(const TChildProgram&) = delete;

    bool Started() const { return Pid > 0; }
    void Signal(int signal) const { ::kill(Pid, signal); }
    // The exit status once the program ended within `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Status && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(Pid, &status, WNOHANG) == Pid)
                Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Status;
    }

private:
    pid_t Pid = -1;
    std::optional<int> Status;
};

inline void TCockpitCard::Make(const TSandboxMachine& sandbox) {
    TChildProgram tool(SCHEMATABLES_PROGRAM,
                       {"--card", std::string(SKYROW_SOURCE_DIR) + "/data", sandbox.Native("D")});
    if (tool.Wait(std::chrono::seconds(60)) != std::optional<int>(0))
        throw std::runtime_error("the card tool failed");
    sandbox.MakeFile("D/prog/BDE/idapi32.cfg", "engine configuration stand-in");
    sandbox.MakeFile("D/prog/BDE/idapi32.dll", "engine library stand-in");
    MakeDataSafe(sandbox);
}
