#pragma once

#include <exception>

// A read served on trust from the page cache found, on its way to the file,
// that another process had committed since the read began: what it read is
// void, and the read runs again holding the file lock. Not an engine error:
// it never reaches a caller of the table.
class EQLMStaleRead : public std::exception {
public:
    const char* what() const noexcept override { return "read on trust went stale"; }
};
