#pragma once

#include <exception>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "render/geometry.h"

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

}  // namespace quorvane::testing
