#pragma once

// Shared helpers of the template compiler tests: compile a template text, expect a fault of a
// given kind and text, and print records compactly so that a mismatch shows every field at once.

#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane::testing {

enum class Fault { Runtime, Argument };

struct FailureCase {
  const char* templateText;
  Fault fault;
  const char* message;
};

inline PlotSpec compileText(const std::string& templateText) {
  const rapidjson::Document document = parseJson(templateText);
  return compileTemplateToSpec(document);
}

// Runs `compile` and checks that it throws exactly the kind and text of `expected`.
template <typename Compile>
void expectFault(Compile&& compile, Fault fault, const std::string& message,
                 const std::string& context) {
  try {
    compile();
    ADD_FAILURE() << "no exception for " << context;
  } catch (const std::invalid_argument& thrown) {
    EXPECT_EQ(fault, Fault::Argument) << "invalid_argument for " << context << ": " << thrown.what();
    EXPECT_EQ(std::string(thrown.what()), message) << context;
  } catch (const std::runtime_error& thrown) {
    EXPECT_EQ(fault, Fault::Runtime) << "runtime_error for " << context << ": " << thrown.what();
    EXPECT_EQ(std::string(thrown.what()), message) << context;
  } catch (const std::exception& thrown) {
    ADD_FAILURE() << "unexpected exception type for " << context << ": " << thrown.what();
  }
}

inline void expectCompileFailure(const FailureCase& c) {
  const rapidjson::Document document = parseJson(c.templateText);
  expectFault([&] { compileTemplateToSpec(document); }, c.fault, c.message, c.templateText);
}

inline std::string describe(std::optional<float> value) {
  if (!value) return "-";
  std::ostringstream out;
  out << *value;
  return out.str();
}

inline std::string describe(const BoxSpec& box) {
  std::ostringstream out;
  out << "(" << describe(box.x) << "," << describe(box.y) << "," << describe(box.width) << ","
      << describe(box.height) << ")";
  return out.str();
}

inline std::string describe(const PaddingSpec& padding) {
  std::ostringstream out;
  out << "(" << padding.left << "," << padding.right << "," << padding.top << ","
      << padding.bottom << ")";
  return out.str();
}

// Every field of a text style in declaration order, enumerations as numbers.
inline std::string describe(const TextSpec& style) {
  std::ostringstream out;
  out << (style.visible ? "visible" : "hidden") << " '" << style.text << "' " << style.fontFamily
      << " " << style.fontSize << " " << style.fontWeight << " " << style.fontStyle << " "
      << style.color << " " << style.overflow << " " << (style.clip ? "clip" : "noclip") << " "
      << style.hAlign << " " << style.vAlign << " o" << int(style.orientation) << " w"
      << int(style.wrapMode) << " wm" << int(style.widthMode) << " hm" << int(style.heightMode)
      << " box" << describe(style.box);
  return out.str();
}

}  // namespace quorvane::testing
