/*
 * Checks that set and setJsonAtPath write a value into a rapidjson document along a dotted path
 * with bracketed array indices, by comparing the serialised document with expected JSON text.
 * afterSet turns each table row into one parse, one set and one serialisation. The tables cover
 * several things: creating and replacing containers along the way, appending past an array's end,
 * malformed paths that throw std::invalid_argument together with what the partial walk left in the
 * document, and how each PropertyValue alternative is stored.
 */
#include "template/property_path.h"

#include <stdexcept>
#include <string>

#include "test_support.h"

namespace quorvane {
namespace {

using testing::parseJson;
using testing::toJson;

// Parses before, applies one set and serialises the result, so each table row reads as the
// document before and after writing value at path.
std::string afterSet(const std::string& before, std::string_view path, const PropertyValue& value) {
  rapidjson::Document document = parseJson(before);
  set(document, path, value);
  return toJson(document);
}

struct PathCase {
  const char* before;
  const char* path;
  const char* after;
};

// The rows show the walk's rules. A scalar or object standing where a container is needed is
// replaced. An index at or past the end appends one element, so a[2] on [0] and the 23-digit index
// both land at position 1. Leading zeros parse, so a[001] is index 1. Only the first of duplicate
// keys is written. A token without dots or a well-formed bracket is taken literally as a key.
TEST(SetJsonAtPath, WalksCreatesAndReplaces) {
  const PathCase cases[] = {
      {"{}", "figure.title.text", R"({"figure":{"title":{"text":"v"}}})"},
      {R"({"a":5})", "a.b", R"({"a":{"b":"v"}})"},
      {R"({"a":[0]})", "a[2]", R"({"a":[0,"v"]})"},
      {R"({"a":[0]})", "a[99999999999999999999999]", R"({"a":[0,"v"]})"},
      {R"({"panels":[{"layers":[{"type":"scatter"}]}]})", "panels[0].layers[3].visible",
       R"({"panels":[{"layers":[{"type":"scatter"},{"visible":"v"}]}]})"},
      {R"({"a":{"k":1}})", "a[0].b", R"({"a":[{"b":"v"}]})"},
      {R"({"a":[1,2]})", "a[0]", R"({"a":["v",2]})"},
      {R"({"a":[1,2]})", "a[001]", R"({"a":[1,"v"]})"},
      {R"({"a":[1,{"x":0}]})", "a[0].y", R"({"a":[{"y":"v"},{"x":0}]})"},
      {R"({"x":1,"y":2,"x":3})", "x", R"({"x":"v","y":2,"x":3})"},
      {R"({"b":1})", "a", R"({"b":1,"a":"v"})"},
      {R"({"a":{"b":[1]}})", "a", R"({"a":"v"})"},
      {R"({})", "a]b c", R"({"a]b c":"v"})"},
      {R"({"a":1})", "a.b[0].c", R"({"a":{"b":[{"c":"v"}]}})"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(afterSet(c.before, c.path, std::string("v")), c.after) << c.path;
  }
}

TEST(SetJsonAtPath, ReplacesANonObjectRoot) {
  rapidjson::Document document = parseJson("[1]");
  set(document, "a", 1);
  EXPECT_EQ(toJson(document), R"({"a":1})");
}

struct FailureCase {
  const char* path;
  const char* message;
  const char* afterwards;  // the document once the walk has failed
};

// Tokens are checked as the walk reaches them, so earlier tokens have already created or replaced
// their objects: a..b turns a's 5 into {}, n. adds n, and x.y[z] leaves x behind, while a bad
// first token leaves the document as parsed.
TEST(SetJsonAtPath, MalformedPathsAndWhatTheyLeave) {
  const FailureCase cases[] = {
      {".a", "set: invalid property path '.a'", R"({"a":5})"},
      {"a..b", "set: invalid property path 'a..b'", R"({"a":{}})"},
      {"a.", "set: invalid property path 'a.'", R"({"a":{}})"},
      {"n.", "set: invalid property path 'n.'", R"({"a":5,"n":{}})"},
      {"a[1][2]", "set: invalid token 'a[1][2]'", R"({"a":5})"},
      {"a[1]x", "set: invalid token 'a[1]x'", R"({"a":5})"},
      {"[0]", "set: invalid token '[0]'", R"({"a":5})"},
      {"a[1", "set: invalid token 'a[1'", R"({"a":5})"},
      {"a[]", "set: missing array index in token 'a[]'", R"({"a":5})"},
      {"a[-1]", "set: array index must be numeric in token 'a[-1]'", R"({"a":5})"},
      {"a[ 1]", "set: array index must be numeric in token 'a[ 1]'", R"({"a":5})"},
      {"x.y[z]", "set: array index must be numeric in token 'y[z]'", R"({"a":5,"x":{}})"},
      {"a.b.[0]", "set: invalid token '[0]'", R"({"a":{"b":{}}})"},
  };
  for (const FailureCase& c : cases) {
    // A fresh document per row, so what one failed walk leaves cannot affect the next row.
    rapidjson::Document document = parseJson(R"({"a":5})");
    EXPECT_THROW_MSG(set(document, c.path, 1), std::invalid_argument, c.message);
    EXPECT_EQ(toJson(document), c.afterwards) << c.path;
  }
}

TEST(SetJsonAtPath, EmptyPropertyIsRefusedBeforeAnything) {
  rapidjson::Document document = parseJson("{}");
  // set rejects an empty property with its own message, whereas setJsonAtPath reaches the path
  // check and reports the empty path as invalid.
  EXPECT_THROW_MSG(set(document, "", 1), std::invalid_argument, "set: property cannot be empty");
  rapidjson::Value value(1);
  EXPECT_THROW_MSG(setJsonAtPath(document, "", std::move(value)), std::invalid_argument,
                   "set: invalid property path ''");
}

TEST(ToJsonValue, EveryAlternative) {
  // The string is built with length 3, so the NUL is part of it; the float becomes the double
  // nearest 0.1f, and a null char pointer becomes an empty string.
  const std::string embedded("a\0b", 3);
  const char* nullText = nullptr;
  const struct {
    PropertyValue value;
    const char* json;
  } cases[] = {
      {std::int32_t{800}, R"({"v":800})"},
      {std::int32_t{-2147483647 - 1}, R"({"v":-2147483648})"},
      {0.1f, R"({"v":0.10000000149011612})"},
      {800.0, R"({"v":800.0})"},
      {true, R"({"v":true})"},
      {"text", R"({"v":"text"})"},
      {nullText, R"({"v":""})"},
      {embedded, R"({"v":"a\u0000b"})"},
      {std::string_view("view"), R"({"v":"view"})"},
      {std::string_view(), R"({"v":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(afterSet("{}", "v", c.value), c.json) << c.json;
  }
}

TEST(ToJsonValue, IntegersAndDoublesStayApart) {
  rapidjson::Document document = parseJson("{}");
  set(document, "i", 800);
  set(document, "d", 800.0);
  EXPECT_TRUE(document["i"].IsInt());
  EXPECT_FALSE(document["i"].IsDouble());
  EXPECT_TRUE(document["d"].IsDouble());
}

TEST(ToJsonValue, StringsAreCopiedIntoTheDocument) {
  rapidjson::Document document = parseJson("{}");
  {
    std::string caller = "Sales";
    set(document, "t", std::string_view(caller));
    // Overwriting the caller's buffer after set must not change the document, which only holds if
    // the text was copied in.
    caller.assign("XXXXX");
  }
  EXPECT_EQ(toJson(document), R"({"t":"Sales"})");
}

}  // namespace
}  // namespace quorvane
