#pragma once

#include <type_traits>
#include <utility>

// Gives a variable a value for the life of the object and puts back the one
// it had: a flag set for one operation, a buffer swapped into a cursor for
// one read. The value given converts to the variable's type.
template <class T>
class TQLMValueScope {
public:
    TQLMValueScope(T& place, std::type_identity_t<T> value)
        : place_(place), saved_(std::exchange(place, std::move(value))) {}
    ~TQLMValueScope() { place_ = std::move(saved_); }
    TQLMValueScope(const TQLMValueScope&) = delete;
    TQLMValueScope& operator=(const TQLMValueScope&) = delete;

private:
    T& place_;
    T saved_;
};
