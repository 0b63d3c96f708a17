#pragma once

#include "dbengine/base/TQLMSQLProcessor.h"

#include <memory>

class TQLMLexer;
class TQLMSQLCommand;

// Runs the SQL text of a query component: statement after statement (split
// by the lexer at ";"), each made into a command object by its first keyword
// (TQLMSQLCommand.h says how statements register), parsed, executed against
// the query's database, its rows affected added up. The run stops at the
// first empty statement. The result is the cursor of the last statement, or
// nullptr when that statement returns no rows; the command that owns it
// lives until the next statement of a later run or the processor's end.
//
// A failing statement ends the run; the statements before it stay done
// (there is no transaction around a run). A statement that runs out of
// memory fails as the engine's buffers do, with "GetMem error" (30015); an
// error raised while a statement is parsed comes as EQLMParseError, which
// also tells where parsing stopped.
//
// A text of a single statement that ran to its end keeps its command: the
// next run hands the command the new parameter values, and parses the text
// again only when the command cannot take them (TQLMSQLCommand::Rebind).
class TQLMLocalSQLProcessor : public TQLMSQLProcessor {
public:
    explicit TQLMLocalSQLProcessor(TQLMQuery* query);
    ~TQLMLocalSQLProcessor() override;

    TQLMCursor* Execute() override;

    // The command of the last statement run; nullptr before the first.
    TQLMSQLCommand* CurrentCommand() const noexcept { return command_.get(); }

private:
    TQLMCursor* RunText();
    std::unique_ptr<TQLMSQLCommand> CreateCommand(TQLMLexer& lexer);
    // Runs the current command; its result cursor, set to its start.
    TQLMCursor* RunCommand();

    std::unique_ptr<TQLMSQLCommand> command_;
    bool singleStatement_ = false; // the last run read one statement, all of it
};

// What the engine's users call once at start-up (after the components exist,
// before the first query): registers the SQL expressions for the lower
// layers, this processor for the query component and every statement class
// with the processor.
void RegisterSQLEngine();
