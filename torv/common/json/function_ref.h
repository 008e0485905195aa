#pragma once
// A non-owning reference to a callable, for the reader's per-item callbacks: calling it
// costs one indirect call and making it allocates nothing. It must not outlive the
// callable it refers to, so it is only ever a parameter.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace torv::json {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  // Makes an empty reference; calling it is not allowed.
  FunctionRef(std::nullptr_t = nullptr) {}  // NOLINT(google-explicit-constructor)

  // Refers to `callable`, which must outlive this reference.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& callable)  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  // Returns true when the reference refers to a callable.
  explicit operator bool() const { return call_ != nullptr; }

  // Calls the referred callable.
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace torv::json
