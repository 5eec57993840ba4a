#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmor {

// One row of an enum's registry: a value and the text JSON and flags carry
// for it. Each enum has exactly one such table; its text is looked up there
// and nowhere else.
template <class E>
struct WireName {
  E value;
  std::string_view text;
};

template <class E, std::size_t N>
constexpr std::string_view TextOf(const std::array<WireName<E>, N>& table, E value) {
  for (const auto& row : table) {
    if (row.value == value) return row.text;
  }
  return {};
}

// The value whose text is text exactly, or nothing.
template <class E, std::size_t N>
constexpr std::optional<E> ValueOf(const std::array<WireName<E>, N>& table, std::string_view text) {
  for (const auto& row : table) {
    if (row.text == text) return row.value;
  }
  return std::nullopt;
}

}  // namespace velmor
