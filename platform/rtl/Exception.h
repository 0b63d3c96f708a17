#pragma once

#include <exception>
#include <string>

// Root of every exception the system raises. Each unit declares its own
// subclasses (one line each: `class EFoo : public Exception { using Exception::Exception; };`)
// so handlers can tell operator messages, device faults and engine errors apart
// while still catching everything through this one type.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
