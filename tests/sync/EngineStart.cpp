/*
 * Brings up the engine singleton, then registers local table cursors and the SQL layer.
 */
#include "tests/sync/EngineStart.h"

#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

void cardtest::StartEngine() {
    TQLMEngine::Instance();
    RegisterLocalTableCursors();
    RegisterSQLEngine();
}
