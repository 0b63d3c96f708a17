#pragma once

#include <string>

// SQL text typed in UTF-8, in the engine's character set (Windows-1252).
// A byte-order mark at the start is dropped (editors write one for "UTF-8
// with BOM") and line breaks become line feeds, as the query component
// counts them (CR LF, a lone CR and a lone LF each end a line), so that a
// line number means the same to the engine and to this tool.
//
// Raises std::runtime_error naming the line for input that is not UTF-8 and
// for a character Windows-1252 cannot hold, rather than let it become '?';
// and naming line and column for a NUL byte, which would end the engine's
// text there and silently cut a value or the statement.
std::string Utf8ToEngineText(const std::string& utf8);
