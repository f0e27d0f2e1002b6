#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "resolve/columns.h"

// Typed reads of an untyped DataView. A view's element type is recognised by the identity of its
// `elementType`; there is no conversion between kinds, so a bool column is never numeric.
//
//   numeric (read as double): signed char, unsigned char, char (as a signed 8-bit value), short,
//     unsigned short, int, unsigned int, long, unsigned long, long long, unsigned long long,
//     float, double, long double
//   string (copied):          std::string, std::string_view, const char*, char*
//   boolean:                  bool
//
// Floating values must be finite once converted to double; integers never fail. The stride is the
// size of the recognised type, never `elementSize`. `path` names the field in error texts only.
// Every failure is a std::runtime_error and discards the partly filled result.

namespace quorvane {

// All values of a numeric column, one double per element in element order. Expects `category`
// Number; refuses a non-numeric element type even when the view is empty. `data` may be null only
// when `count` is 0 (binding guarantees this).
std::vector<double> collectNumericValues(const DataView& view, std::string_view path);

// Smallest and largest value of a numeric column. Returns false for an empty view, leaving `min`
// and `max` untouched and without looking at the element type.
bool numericRange(const DataView& view, double& min, double& max, std::string_view path);

// The per-type workers behind the two operations above, instantiated for the 14 numeric types
// only. Each refuses a view whose `elementType` is not T with "DataView type mismatch".
template <typename T>
std::vector<double> dataViewToDoubles(const DataView& view, std::string_view path);
template <typename T>
bool dataViewMinMax(const DataView& view, double& min, double& max, std::string_view path);

// A copy of every string of a string column; character pointers are read up to their zero byte
// and a null one is an error. Does not look at `category`.
std::vector<std::string> collectStringValues(const DataView& view, std::string_view path);

// One bool per element of a `bool` column. Does not look at `category`.
std::vector<bool> collectBooleanValues(const DataView& view, std::string_view path);

}  // namespace quorvane
