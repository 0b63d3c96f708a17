#pragma once

namespace cardtest {

// Starts the database engine as the program does: sessions and built-in
// databases, the local table cursors and the SQL layer. (Its own unit, so that
// tests of the form need no engine header beside the window headers.)
void StartEngine();

} // namespace cardtest
