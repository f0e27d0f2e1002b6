#pragma once

#include <bit>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/vector_width.h"
#include "render/geometry.h"
#include "render/render_vector_width.h"

// Checks that `statement` throws exactly `ExceptionType` (or a subclass) with the text `expected`.
#define EXPECT_THROW_MSG(statement, ExceptionType, expected)                       \
  do {                                                                             \
    try {                                                                          \
      statement;                                                                   \
      ADD_FAILURE() << "no exception from: " #statement;                           \
    } catch (const ExceptionType& thrown) {                                        \
      EXPECT_EQ(std::string(thrown.what()), std::string(expected));                \
    } catch (const std::exception& thrown) {                                       \
      ADD_FAILURE() << "wrong exception type from " #statement ": " << thrown.what(); \
    }                                                                              \
  } while (0)

// How failures print the geometry records. They live here, seen by every test file, because
// GoogleTest's printer of a type is one template instantiation for the whole test binary.
namespace quorvane {

inline void PrintTo(const RectF& r, std::ostream* out) {
  *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
inline void PrintTo(const PointF& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ")";
}

}  // namespace quorvane

namespace quorvane::testing {

inline rapidjson::Document parseJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  EXPECT_FALSE(document.HasParseError()) << "bad test JSON: " << text;
  return document;
}

inline std::string toJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The bits of floating values, so that comparisons tell -0 from 0 and compare NaNs, and a
// failure prints what differs exactly.
inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

inline std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  bits.reserve(values.size());
  for (const double v : values) bits.push_back(bitsOf(v));
  return bits;
}

inline std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  bits.reserve(values.size());
  for (const float v : values) bits.push_back(bitsOf(v));
  return bits;
}

// x then y of every point.
inline std::vector<std::uint32_t> bitsOf(const std::vector<PointF>& points) {
  std::vector<std::uint32_t> bits;
  bits.reserve(2 * points.size());
  for (const PointF& p : points) {
    bits.push_back(bitsOf(p.x));
    bits.push_back(bitsOf(p.y));
  }
  return bits;
}

// A fast path against the plain rule it replaces: when `plain()` throws an ExceptionType,
// `fast()` must throw one with the same text; otherwise `fast()` must succeed, and
// `compare(fastResult, plainResult)` checks the two results.
template <typename ExceptionType, typename Plain, typename Fast, typename Compare>
void expectFastEqualsPlain(Plain&& plain, Fast&& fast, Compare&& compare) {
  std::string plainFault;
  bool plainFailed = false;
  decltype(plain()) plainResult{};
  try {
    plainResult = plain();
  } catch (const ExceptionType& error) {
    plainFailed = true;
    plainFault = error.what();
  }
  if (plainFailed) {
    EXPECT_THROW_MSG((void)fast(), ExceptionType, plainFault);
    return;
  }
  try {
    const auto fastResult = fast();
    compare(fastResult, plainResult);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "the fast path fails where the plain rule does not: " << error.what();
  }
}

// Tests of every instance of a vector path take the width as their parameter, named by it.
inline std::string vectorWidthTestName(const ::testing::TestParamInfo<VectorWidth>& info) {
  switch (info.param) {
    case VectorWidth::Scalar:
      return "Scalar";
    case VectorWidth::Bits128:
      return "Bits128";
    case VectorWidth::Bits256:
      return "Bits256";
  }
  return "Unknown";
}

}  // namespace quorvane::testing

// Ends a test of the instance `width` as skipped, saying why, where this build or processor
// cannot run it: ctest lists it as not run, with the reason in its output.
#define SKIP_UNLESS_VECTOR_WIDTH_RUNS(width)                                            \
  do {                                                                                  \
    if (!::quorvane::vectorWidthRuns(width)) {                                          \
      GTEST_SKIP() << ::quorvane::vectorWidthName(width) << " instance not run: "       \
                   << ::quorvane::vectorWidthAbsence(width);                            \
    }                                                                                   \
  } while (0)

// SKIP_UNLESS_VECTOR_WIDTH_RUNS for an instance of the render stage, which has no 256-bit
// instances and its 128-bit ones only where the target has SSE2 (render/render_vector_width.h).
#define SKIP_UNLESS_RENDER_VECTOR_WIDTH_RUNS(width)                                     \
  do {                                                                                  \
    SKIP_UNLESS_VECTOR_WIDTH_RUNS(width);                                               \
    if (!::quorvane::renderVectorWidthRuns(width)) {                                    \
      GTEST_SKIP() << ::quorvane::vectorWidthName(width) << " instance not run: "       \
                   << ::quorvane::renderVectorWidthAbsence(width);                      \
    }                                                                                   \
  } while (0)
