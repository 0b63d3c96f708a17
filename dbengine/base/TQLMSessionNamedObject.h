#pragma once

#include <string>

// An object a session keeps by name.
class TQLMSessionNamedObject {
public:
    explicit TQLMSessionNamedObject(std::string name) : Name(std::move(name)) {}
    virtual ~TQLMSessionNamedObject() = default;

    std::string Name;
};
