#pragma once

#include <cstdint>

namespace quorvane {

// Kind of a schema field and of an attached column. Binding prints 3 and above as "unknown".
enum class DataCategory : std::uint8_t { Number = 0, String = 1, Boolean = 2, Unset = 3 };

}  // namespace quorvane
