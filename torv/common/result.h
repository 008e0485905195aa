#pragma once
// A value-or-error return type shaped like std::expected (not in g++ 12).

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace torv {

// Wraps an error value so it can be returned where a Result is expected.
template <class E>
struct Failure {
  E error;
};

// Returns a Failure holding `e`; converts to any Result with a compatible error type.
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return Failure<std::decay_t<E>>{std::forward<E>(e)};
}

// Returns a Failure holding the text `e`.
inline Failure<std::string> fail(const char* e) { return Failure<std::string>{e}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  template <class E2>
  Result(Failure<E2> f) : state_(std::in_place_index<1>, E(std::move(f.error))) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    assert(!has_value());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class E2>
  Result(Failure<E2> f) : error_(E(std::move(f.error))), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const E& error() const& {
    assert(failed_);
    return error_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

// Success or an error text.
using Status = Result<void>;

}  // namespace torv

// Returns the error of `expr` from the enclosing function when it failed.
#define TORV_TRY(expr)                                                               \
  do {                                                                               \
    auto torv_try_result_ = (expr);                                                  \
    if (!torv_try_result_) return ::torv::fail(std::move(torv_try_result_).error()); \
  } while (0)

#define TORV_CONCAT_INNER_(a, b) a##b
#define TORV_CONCAT_(a, b) TORV_CONCAT_INNER_(a, b)
// Declares `lhs` from the value of `expr`, or returns its error from the enclosing function.
#define TORV_ASSIGN(lhs, expr) TORV_ASSIGN_IMPL_(TORV_CONCAT_(torv_assign_, __LINE__), lhs, expr)
#define TORV_ASSIGN_IMPL_(tmp, lhs, expr)                \
  auto tmp = (expr);                                     \
  if (!tmp) return ::torv::fail(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
