// The internal result type of the parser: a value or a failure description.
//
// The parser's internals avoid std::expected so that they also build with clang 14 and
// libstdc++ 12 (whose <expected> needs newer clang), which is what the fuzzing build
// uses. The public functions turn it into std::expected.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace dervalon::url::detail {

// A failure with one of the descriptions of dervalon::url::error.
struct Failure {
  std::string_view description;
};

template <typename T>
class Result {
 public:
  Result(T value) : m_value(std::move(value)) {}             // NOLINT(google-explicit-constructor)
  Result(Failure failure) : m_error(failure.description) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] explicit operator bool() const noexcept { return m_value.has_value(); }
  [[nodiscard]] T& operator*() noexcept { return *m_value; }
  [[nodiscard]] T* operator->() noexcept { return &*m_value; }
  [[nodiscard]] std::string_view error() const noexcept { return m_error; }

 private:
  std::optional<T> m_value;
  std::string_view m_error;
};

}  // namespace dervalon::url::detail
