// What a statement whose subqueries nest far past the nesting limit costs
// before it is refused with 30072: time, and peak memory as the counter
// "peak_MB". Each statement runs in a child process: its peak resident size
// less what it had when it was forked is the figure, and its address space
// is capped so that a statement that grows with its depth ends in an error
// instead of taking the machine's memory.

#include "bench/dbengine_sql/SqlBenchEngine.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr rlim_t kAddressSpaceCapMB = 4096;

std::string Repeated(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// `depth` times `open`, then `innermost` and the brackets that close them.
std::string Nested(const std::string& open, const std::string& innermost, int depth) {
    const auto brackets = static_cast<size_t>(std::count(open.begin(), open.end(), '('));
    return Repeated(open, depth) + innermost + std::string(brackets * size_t(depth), ')');
}

std::string Statement(int shape, int depth) {
    switch (shape) {
    case 0:
        return "SELECT id FROM n WHERE " +
               Nested("id IN (SELECT id FROM n WHERE ", "id = 1", depth);
    case 1:
        return "SELECT id FROM n WHERE " +
               Nested("EXISTS (SELECT id FROM n WHERE ", "id = 1", depth);
    case 2:
        return "SELECT id FROM n WHERE id = " + Nested("(SELECT id FROM n WHERE id = ", "1", depth);
    case 3:
        return "SELECT n.id FROM n WHERE " +
               Nested("n.id IN (SELECT n.id FROM n JOIN n m ON m.id = n.id WHERE ", "n.id = 1",
                      depth);
    default:
        return "SELECT id FROM n WHERE " +
               Nested("(id IN ((SELECT id FROM n WHERE ", "id = 1", depth);
    }
}

const char* const kShapeNames[] = {"IN", "EXISTS", "scalar", "join", "parentheses"};

long ResidentKB() {
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%*d %ld", &resident) != 1)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Exits 0 for 30072, 1 for any other answer, 2 when memory ran out.
[[noreturn]] void RunInChild(const std::string& sql) {
    const rlimit cap{kAddressSpaceCapMB << 20, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &cap);
    int status = 1;
    try {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetSQLText(sql);
        query.Open();
    } catch (const EQLMException& e) {
        status = e.NativeError() == 30072 ? 0 : (e.NativeError() == 30015 ? 2 : 1);
        if (status == 1)
            std::fprintf(stderr, "%s\n", e.Message().c_str());
    } catch (const std::bad_alloc&) {
        status = 2;
    }
    std::_Exit(status);
}

void BM_NestedSubqueriesRefused(benchmark::State& state) {
    StartSqlBenchEngine();
    static const bool made = [] {
        TQLMTable table(nullptr);
        table.SetDatabaseName("MEMORY");
        table.SetTableName("N");
        table.FieldDefs().Add("ID", ftInteger);
        table.CreateTable();
        table.Open();
        for (int i = 1; i <= 3; ++i)
            table.AppendRecord({i});
        table.Close();
        return true;
    }();
    (void)made;
    const int shape = static_cast<int>(state.range(0));
    const std::string sql = Statement(shape, static_cast<int>(state.range(1)));
    state.SetLabel(std::string(kShapeNames[shape]) + ", " + std::to_string(sql.size() / 1024) +
                   " KB of text");
    long peakKB = 0;
    int outcome = 0;
    for (auto _ : state) {
        const long before = ResidentKB();
        const pid_t child = fork();
        if (child == 0)
            RunInChild(sql);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        peakKB = std::max(peakKB, usage.ru_maxrss - before);
        outcome = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    }
    state.counters["peak_MB"] = static_cast<double>(peakKB) / 1024.0;
    if (outcome != 0)
        state.SkipWithError(outcome == 2 ? "ran out of memory" : "not refused with 30072");
}

} // namespace

BENCHMARK(BM_NestedSubqueriesRefused)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {20000, 200000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
