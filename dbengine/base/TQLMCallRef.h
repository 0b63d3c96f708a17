#pragma once

#include <type_traits>
#include <utility>

template <class Signature>
class TQLMCallRef;

// A call handed down to be made where it stands, without the allocation or
// the extra indirect call of a std::function: for work done once a row. It
// refers to the callable it is made from, which must outlive it (a lambda
// passed as an argument does).
template <class Result, class... Args>
class TQLMCallRef<Result(Args...)> {
public:
    template <class Callable>
    TQLMCallRef(Callable&& callable) // implicit: callers pass their lambda as it stands
        : callable_(&callable), call_([](void* c, Args... args) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(c))(
                  std::forward<Args>(args)...);
          }) {}
    Result operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

private:
    void* callable_;
    Result (*call_)(void*, Args...);
};
