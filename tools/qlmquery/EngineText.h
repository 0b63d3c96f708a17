#pragma once

#include <string>

// SQL text typed in UTF-8, in the engine's character set (Windows-1252).
// Raises std::runtime_error naming the line for input that is not UTF-8 and
// for a character Windows-1252 cannot hold, rather than let it become '?'.
std::string Utf8ToEngineText(const std::string& utf8);
