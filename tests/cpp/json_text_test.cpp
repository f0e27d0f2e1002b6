/*
 * Tests the JSON helpers: jsonErrorText maps parse codes to reader messages, parseJsonText and
 * parseJsonOrThrow parse in-memory text and throw std::runtime_error, and parseJsonStream reads a
 * std::istream and returns the ParseResult. parseJsonText puts its prefix right before the offset,
 * so the caller picks the wording, while parseJsonOrThrow writes 'label: failed to parse JSON at
 * offset N: message'. The cases pin down byte-order-mark handling, the kMaxJsonNestingDepth limit
 * and the offsets reported.
 */
#include "template/json_text.h"

#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace quorvane {
namespace {

TEST(JsonText, ErrorTextsComeFromTheReaderTable) {
  EXPECT_EQ(jsonErrorText(rapidjson::kParseErrorNone), "No error.");
  EXPECT_EQ(jsonErrorText(rapidjson::kParseErrorUnspecificSyntaxError), "Unspecific syntax error.");
  // Codes past the table's last (17) that the enumeration can still hold (its values fit in five
  // bits); a larger number is no value of it at all.
  EXPECT_EQ(jsonErrorText(static_cast<rapidjson::ParseErrorCode>(18)), "Unknown error.");
  EXPECT_EQ(jsonErrorText(static_cast<rapidjson::ParseErrorCode>(31)), "Unknown error.");
}

TEST(JsonText, OffsetsCountTheSkippedByteOrderMark) {
  const std::string bomOnly = "\xEF\xBB\xBF";
  rapidjson::Document document;
  // The three skipped mark bytes still count, so the empty-document error is at offset 3; the
  // prefix 'p: at offset ' is used verbatim before the number.
  EXPECT_THROW_MSG(parseJsonText(document, bomOnly, "p: at offset "), std::runtime_error,
                   "p: at offset 3: The document is empty.");
  // In '{} x' the braces are at 0 and 1 and the space at 2, so the trailing value starts at offset
  // 3.
  EXPECT_THROW_MSG(parseJsonText(document, "{} x", "p: "), std::runtime_error,
                   "p: 3: The document root must not be followed by other values.");
  parseJsonText(document, bomOnly + "[1]", "p: ");
  EXPECT_EQ(testing::toJson(document), "[1]");
}

TEST(JsonText, StreamsKeepTheMarkAndHaveTheDepthLimit) {
  const struct {
    std::string text;
    std::size_t offset;
    rapidjson::ParseErrorCode code;
  } cases[] = {
      {"\xEF\xBB\xBF{}", 0, rapidjson::kParseErrorValueInvalid},
      {std::string(kMaxJsonNestingDepth + 1, '['), kMaxJsonNestingDepth + 1,
       rapidjson::kParseErrorTermination},
      {"{} 1", 3, rapidjson::kParseErrorDocumentRootNotSingular},
  };
  // The stream reader keeps the mark, so it is an invalid value at offset 0; the depth limit stops
  // one bracket past it, at offset limit + 1.
  for (const auto& c : cases) {
    std::istringstream input(c.text);
    rapidjson::Document document;
    const rapidjson::ParseResult result = parseJsonStream(document, input);
    EXPECT_EQ(result.Code(), c.code);
    EXPECT_EQ(result.Offset(), c.offset);
  }
  std::istringstream input(" {\"a\": [1, 2.0]} ");
  rapidjson::Document document;
  EXPECT_FALSE(parseJsonStream(document, input).IsError());
  // Whitespace around the root is accepted, and 2.0 keeps its fraction when written back.
  EXPECT_EQ(testing::toJson(document), R"({"a":[1,2.0]})");
}

// The in-memory reader's own byte-order-mark rule: EF, BB and BF are each skipped when they come
// next, once, and offsets still count from the start of the text.
TEST(JsonText, TheReaderSkipsEachByteOfOneMarkWhenItComesNext) {
  const std::pair<std::string, const char*> cases[] = {
      {"\xEF\xBB\xBF[1]", "[1]"},
      {"\xEF\xBB[1]", "[1]"},
      {"\xEF[1]", "[1]"},
      {"\xBB\xBF[1]", "[1]"},
      {"\xBF[1]", "[1]"},
  };
  for (const auto& [text, parsed] : cases) {
    rapidjson::Document document;
    parseJsonText(document, text, "p: ");
    EXPECT_EQ(testing::toJson(document), parsed);
  }
  rapidjson::Document document;
  // A second mark is not skipped: it starts at offset 3 and is an invalid value.
  EXPECT_THROW_MSG(parseJsonText(document, "\xEF\xBB\xBF\xEF\xBB\xBF[1]", "p: "),
                   std::runtime_error, "p: 3: Invalid value.");
  // BF at offset 0 is skipped as the mark's last byte; BB then comes after its turn and is an
  // invalid value at offset 1.
  EXPECT_THROW_MSG(parseJsonText(document, "\xBF\xBB[1]", "p: "), std::runtime_error,
                   "p: 1: Invalid value.");
}

// Concatenates piece the given number of times; zero times gives an empty string.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(JsonText, NestingIsRefusedOneLevelPastTheLimit) {
  const std::size_t limit = kMaxJsonNestingDepth;
  // At most three levels deep, yet more than 3 x limit containers, so only depth could refuse it.
  std::string siblings = "[";
  siblings += repeated("[[]],", 3 * limit);
  siblings += "[]]";
  const std::string accepted[] = {
      repeated("[", limit) + repeated("]", limit),
      repeated(R"({"a":)", limit - 1) + "[1]" + repeated("}", limit - 1),
      // Depth is nesting, not the number of containers.
      siblings,
  };
  for (const std::string& text : accepted) {
    rapidjson::Document document;
    parseJsonText(document, text, "p: ");
    // Each accepted text has no whitespace, so writing the document back must give it byte for
    // byte.
    EXPECT_EQ(testing::toJson(document), text);
  }
  // The offset is one past the opening that exceeds the limit: limit + 1 brackets end at offset
  // limit, and each '{"a":' is 5 bytes, so the extra '{' is at 5 x limit. With 200000 brackets
  // parsing still stops at limit + 1.
  const std::pair<std::string, std::size_t> refused[] = {
      {repeated("[", limit + 1) + repeated("]", limit + 1), limit + 1},
      {repeated("[", 200000), limit + 1},
      {repeated(R"({"a":)", limit) + "{}" + repeated("}", limit), 5 * limit + 1},
  };
  for (const auto& [text, offset] : refused) {
    std::string message = "p: ";
    message += std::to_string(offset);
    message += ": Terminate parsing due to Handler error.";
    rapidjson::Document document;
    EXPECT_THROW_MSG(parseJsonText(document, text, "p: "), std::runtime_error, message);
  }
}

TEST(JsonText, ParseJsonOrThrowLabelsItsFailures) {
  EXPECT_EQ(testing::toJson(parseJsonOrThrow("\xEF\xBB\xBF{\"a\":1.0}", "L")), R"({"a":1.0})");
  EXPECT_THROW_MSG(parseJsonOrThrow("{", "normalizeTemplate: panel defaults"), std::runtime_error,
                   "normalizeTemplate: panel defaults: failed to parse JSON at offset 1: Missing a "
                   "name for object member.");
  // Offsets count the skipped mark: 3 mark bytes plus '[1,' put the bad ']' at offset 6.
  EXPECT_THROW_MSG(parseJsonOrThrow("\xEF\xBB\xBF[1,]", "L"), std::runtime_error,
                   "L: failed to parse JSON at offset 6: Invalid value.");
}

}  // namespace
}  // namespace quorvane
