// The error model shared by every module: an operation returns a value or an Error, never throws
// across a module boundary. An Error carries a kind and a user-facing message; steps that add
// context put their own phrase in front of the inner message (with_prefix).
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvane {

enum class ErrorKind {
  kInvalidInput,
  kInvalidData,
  kNotFound,
  kUnexpectedEof,
  kTimeout,
  kOther,
  kOs,  // an operating-system error; `code` holds the system's error number
};

struct Error {
  ErrorKind kind = ErrorKind::kOther;
  std::string message;
  int code = 0;

  bool operator==(const Error&) const = default;
};

inline Error make_error(ErrorKind kind, std::string message) {
  return Error{kind, std::move(message), 0};
}

// "Opening the extension popup: " + inner message; kind and code stay those of the inner error.
inline Error with_prefix(std::string_view prefix, Error inner) {
  inner.message.insert(0, prefix);
  return inner;
}

// A value of T or an Error. Deliberately small: ok(), value(), error(), and moving out.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(state_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Success or an Error, for operations without a value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit by design

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(failed_); return error_; }
  Error&& error() && { assert(failed_); return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quorvane
