#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// Why something was refused, in words a person reads. The program that shows it puts its
// own name before it; nothing below the programs prints it.
struct Refusal {
  std::string reason;
};

inline Refusal Refused(std::string reason) { return {std::move(reason)}; }

// What an operation that can be refused gives back: its value, or why not (`Why`, a
// Refusal or another type with a `reason`). `Result<>` carries no value: done, or why not.
template <class T = std::monostate, class Why = Refusal>
class [[nodiscard]] Result {
 public:
  Result() requires std::is_same_v<T, std::monostate> : state_(std::in_place_index<0>) {}
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Why why) : state_(std::in_place_index<1>, std::move(why)) {}

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  // Only when Ok().
  T& Value() & { return std::get<0>(state_); }
  const T& Value() const& { return std::get<0>(state_); }
  T&& Value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }

  // Only when not Ok().
  const Why& WhyNot() const { return std::get<1>(state_); }
  // Why not; empty when Ok().
  const std::string& Reason() const {
    static const std::string none;
    return Ok() ? none : std::get<1>(state_).reason;
  }

 private:
  std::variant<T, Why> state_;
};
