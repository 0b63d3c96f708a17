#pragma once

#include <stdexcept>

// The output a tool writes its results to did not take them (a full disk, a
// closed descriptor): a script reading it would miss rows without knowing.
class EOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
