#include "template/json_text.h"

#include <stdexcept>

#include "test_support.h"

namespace quorvane {
namespace {

TEST(JsonText, ErrorTextsComeFromTheReaderTable) {
  EXPECT_EQ(jsonErrorText(rapidjson::kParseErrorNone), "No error.");
  EXPECT_EQ(jsonErrorText(rapidjson::kParseErrorUnspecificSyntaxError), "Unspecific syntax error.");
  EXPECT_EQ(jsonErrorText(static_cast<rapidjson::ParseErrorCode>(99)), "Unknown error.");
}

TEST(JsonText, OffsetsCountTheSkippedByteOrderMark) {
  const std::string bomOnly = "\xEF\xBB\xBF";
  EXPECT_EQ(byteOrderMarkLength(bomOnly), 3u);
  EXPECT_EQ(byteOrderMarkLength("\xEF\xBB"), 0u);
  rapidjson::Document document;
  EXPECT_THROW_MSG(parseJsonText(document, bomOnly, 3, "p: at offset "), std::runtime_error,
                   "p: at offset 3: The document is empty.");
  EXPECT_THROW_MSG(parseJsonText(document, "{} x", 0, "p: "), std::runtime_error,
                   "p: 3: The document root must not be followed by other values.");
  parseJsonText(document, bomOnly + "[1]", 3, "p: ");
  EXPECT_EQ(testing::toJson(document), "[1]");
}

}  // namespace
}  // namespace quorvane
