// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace quellmar {

// Errors as values across the core's interfaces (std::expected is not in C++20).
template <typename E>
struct Unexpected {
  E error;
};
// Decays the argument, so passing a reference or an array yields an Unexpected that holds a plain
// value type.
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  // Both constructors are implicit, so a function can return a T or an unexpected(...) directly.
  Expected(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  // G only needs to be movable into E, for example an Unexpected<const char*> into a std::string
  // error.
  template <typename G>
  Expected(Unexpected<G> error) : storage_(std::in_place_index<1>, std::move(error.error)) {}

  bool hasValue() const { return storage_.index() == 0; }
  explicit operator bool() const { return hasValue(); }
  // Calling value() on an error breaks a precondition that only assert checks.
  T& value() & {
    assert(hasValue());
    return std::get<0>(storage_);
  }
  const T& value() const& {
    assert(hasValue());
    return std::get<0>(storage_);
  }
  T&& value() && {
    assert(hasValue());
    return std::get<0>(std::move(storage_));
  }
  const E& error() const {
    assert(!hasValue());
    return std::get<1>(storage_);
  }

 private:
  // Index 0 holds the value and index 1 the error; selecting by position lets T and E be the same
  // type.
  std::variant<T, E> storage_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <typename G>
  Expected(Unexpected<G> error) : error_(std::move(error.error)), failed_(true) {}

  bool hasValue() const { return !failed_; }
  explicit operator bool() const { return hasValue(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  // Success is the default state, so E must be default-constructible here.
  E error_{};
  bool failed_ = false;
};

}  // namespace quellmar
