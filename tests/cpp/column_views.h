#pragma once

// Columns for tests and benchmarks, viewed as the module views the columns it is given.

#include <iterator>
#include <ranges>
#include <typeinfo>

#include "resolve/columns.h"

namespace quorvane::testing {

// A view of contiguous `elements` (a vector, an array, a span) typed as they are stored, each
// element the size of its type.
template <std::ranges::contiguous_range Elements>
DataView columnView(const Elements& elements, DataCategory category) {
  using T = std::ranges::range_value_t<Elements>;
  return DataView{std::ranges::data(elements), std::ranges::size(elements), sizeof(T), &typeid(T),
                  category};
}

}  // namespace quorvane::testing
