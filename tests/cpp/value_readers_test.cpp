/*
 * Tests the readers that copy one member of a JSON object into a typed target. Each reader looks
 * up the first member whose name matches the key exactly. If the key is absent, or the parent is
 * not an object, it does nothing. A member of the wrong kind, or out of range, raises a Runtime
 * fault naming 'path.key' and leaves the target as it was. The integer readers classify a literal
 * by the form the JSON value holds. Fractions, exponents and values past unsigned 64 bits are held
 * as doubles, so they fail as non-integers before any range check runs.
 */
#include "template/value_readers.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compile_cases.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::expectFault;
using testing::Fault;
using testing::parseJson;

// One literal under the key "k" of a parent at path "figure", read by readUint32.
struct IntegerCase {
  // The JSON text placed after "k":, so the member's kind is whatever that literal parses as.
  const char* literal;
  // When this holds a value the read must succeed and store it; the message is then unused.
  std::optional<std::uint32_t> stored;  // empty: fails with `message`
  const char* message;
};

// Each literal is checked first as an integer, then for sign, then against the uint32 range, and
// the first failing check gives the message. "-0" has no fraction, so it reads as the integer 0.
// "18446744073709551616" does not fit in 64 bits, so it is held as a double and fails the integer
// check rather than the range check.
TEST(ReadUint32, AcceptsOnlyIntegersInRange) {
  const IntegerCase cases[] = {
      {"0", 0u, nullptr},
      {"4294967295", 4294967295u, nullptr},
      {"-0", 0u, nullptr},
      {"3.0", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"1e3", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"\"3\"", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"true", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"null", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"[1]", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"-1", {}, "compileTemplateToSpec: 'figure.k' must be non-negative"},
      {"-9223372036854775808", {}, "compileTemplateToSpec: 'figure.k' must be non-negative"},
      {"4294967296", {}, "compileTemplateToSpec: 'figure.k' is out of uint32 range"},
      {"18446744073709551615", {}, "compileTemplateToSpec: 'figure.k' is out of uint32 range"},
      {"18446744073709551616", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
      {"-9223372036854775809", {}, "compileTemplateToSpec: 'figure.k' must be an integer"},
  };
  for (const IntegerCase& c : cases) {
    // The parent path "figure" and key "k" combine into 'figure.k' in the expected messages.
    const rapidjson::Document parent = parseJson(std::string(R"({"k":)") + c.literal + "}");
    // 77 is a sentinel: if it is still there after a failed read, the target was not written.
    std::uint32_t target = 77;
    if (c.stored) {
      readUint32(parent, "k", target, "figure");
      EXPECT_EQ(target, *c.stored) << c.literal;
    } else {
      expectFault([&] { readUint32(parent, "k", target, "figure"); }, Fault::Runtime, c.message,
                  c.literal);
      EXPECT_EQ(target, 77u) << "target written on failure: " << c.literal;
    }
  }
}

// The two further integer readers share the checks but not the ranges.
TEST(ReadIntegers, Uint16AndInt32Ranges) {
  // Cases that succeed are checked by printing the target back and comparing it with the literal.
  struct Case {
    const char* literal;
    bool ok;
    const char* message;
  };
  const Case uint16Cases[] = {
      {"0", true, nullptr},
      {"65535", true, nullptr},
      {"400.0", false, "compileTemplateToSpec: 'p.k' must be an integer"},
      {"-1", false, "compileTemplateToSpec: 'p.k' must be non-negative"},
      {"65536", false, "compileTemplateToSpec: 'p.k' is out of uint16 range"},
      {"1000000", false, "compileTemplateToSpec: 'p.k' is out of uint16 range"},
  };
  for (const Case& c : uint16Cases) {
    const rapidjson::Document parent = parseJson(std::string(R"({"k":)") + c.literal + "}");
    std::uint16_t target = 9;
    if (c.ok) {
      readUint16(parent, "k", target, "p");
      EXPECT_EQ(std::to_string(target), c.literal);
    } else {
      expectFault([&] { readUint16(parent, "k", target, "p"); }, Fault::Runtime, c.message,
                  c.literal);
      EXPECT_EQ(target, 9);
    }
  }
  // Signed reading accepts negative values and checks both bounds. A literal that fits only an
  // unsigned 64-bit value, such as 9223372036854775808, fails as a non-integer, while
  // 9223372036854775807 reaches the range check.
  const Case int32Cases[] = {
      {"-2147483648", true, nullptr},
      {"2147483647", true, nullptr},
      {"0", true, nullptr},
      {"2.0", false, "compileTemplateToSpec: 'p.k' must be an integer"},
      {"\"1\"", false, "compileTemplateToSpec: 'p.k' must be an integer"},
      {"2147483648", false, "compileTemplateToSpec: 'p.k' is out of int32 range"},
      {"-2147483649", false, "compileTemplateToSpec: 'p.k' is out of int32 range"},
      {"9223372036854775807", false, "compileTemplateToSpec: 'p.k' is out of int32 range"},
      // Held only in the unsigned 64-bit form: not a signed 64-bit integer.
      {"9223372036854775808", false, "compileTemplateToSpec: 'p.k' must be an integer"},
      {"99999999999999999999", false, "compileTemplateToSpec: 'p.k' must be an integer"},
  };
  for (const Case& c : int32Cases) {
    const rapidjson::Document parent = parseJson(std::string(R"({"k":)") + c.literal + "}");
    std::int32_t target = 9;
    if (c.ok) {
      readInt32(parent, "k", target, "p");
      EXPECT_EQ(std::to_string(target), c.literal);
    } else {
      expectFault([&] { readInt32(parent, "k", target, "p"); }, Fault::Runtime, c.message,
                  c.literal);
      EXPECT_EQ(target, 9);
    }
  }
}

// Every value becomes a double first and is then narrowed to float. 16777217 (2^24+1) has no float
// form and rounds to 16777216. 1e39 is beyond float range and becomes ±infinity. The largest
// uint64 becomes 2^64.
TEST(ReadNumber, ConvertsThroughDoubleToFloat) {
  const rapidjson::Document parent = parseJson(
      R"({"int":3,"odd":16777217,"frac":0.1,"big":1e39,"small":-1e39,"u":18446744073709551615})");
  float target = 0.0f;
  readNumber(parent, "int", target, "");
  EXPECT_EQ(target, 3.0f);
  readNumber(parent, "odd", target, "");
  EXPECT_EQ(target, 16777216.0f);
  readNumber(parent, "frac", target, "");
  EXPECT_EQ(target, static_cast<float>(0.1));
  readNumber(parent, "big", target, "");
  EXPECT_EQ(target, std::numeric_limits<float>::infinity());
  readNumber(parent, "small", target, "");
  EXPECT_EQ(target, -std::numeric_limits<float>::infinity());
  readNumber(parent, "u", target, "");
  EXPECT_EQ(target, 18446744073709551615.0f);
}

// Each reader against values of the wrong kind; null is wrong for all but readOptionalNumber.
TEST(Readers, RefuseWrongKindsWithTheirPhrase) {
  // One parent holds a member of each JSON kind, so every reader can be handed a wrong kind.
  const rapidjson::Document parent =
      parseJson(R"({"null":null,"num":1,"str":"s","bool":true,"obj":{},"arr":[]})");
  // Sentinel targets; the checks at the end confirm that no refused read changed them.
  std::string text = "kept";
  bool flag = false;
  float number = 5.0f;
  std::optional<float> optional = 5.0f;
  std::vector<std::string> texts{"kept"};
  struct Case {
    const char* key;
    std::function<void(const char*)> read;
    const char* message;
  };
  // Object and array readers return a pointer and take no target; here only their faults matter.
  const std::function<void(const char*)> object = [&](const char* k) { readObject(parent, k, "a.b"); };
  const std::function<void(const char*)> array = [&](const char* k) { readArray(parent, k, "a.b"); };
  const std::function<void(const char*)> string = [&](const char* k) {
    readString(parent, k, text, "a.b");
  };
  const std::function<void(const char*)> boolean = [&](const char* k) {
    readBool(parent, k, flag, "a.b");
  };
  const std::function<void(const char*)> numeric = [&](const char* k) {
    readNumber(parent, k, number, "a.b");
  };
  const std::function<void(const char*)> optionalNumber = [&](const char* k) {
    readOptionalNumber(parent, k, optional, "a.b");
  };
  const std::function<void(const char*)> stringArray = [&](const char* k) {
    readStringArray(parent, k, texts, "a.b");
  };
  const Case cases[] = {
      {"null", object, "compileTemplateToSpec: 'a.b.null' must be an object"},
      {"arr", object, "compileTemplateToSpec: 'a.b.arr' must be an object"},
      {"null", array, "compileTemplateToSpec: 'a.b.null' must be an array"},
      {"obj", array, "compileTemplateToSpec: 'a.b.obj' must be an array"},
      {"null", string, "compileTemplateToSpec: 'a.b.null' must be a string"},
      {"num", string, "compileTemplateToSpec: 'a.b.num' must be a string"},
      {"null", boolean, "compileTemplateToSpec: 'a.b.null' must be a boolean"},
      {"num", boolean, "compileTemplateToSpec: 'a.b.num' must be a boolean"},
      {"null", numeric, "compileTemplateToSpec: 'a.b.null' must be a number"},
      {"bool", numeric, "compileTemplateToSpec: 'a.b.bool' must be a number"},
      {"str", numeric, "compileTemplateToSpec: 'a.b.str' must be a number"},
      {"str", optionalNumber, "compileTemplateToSpec: 'a.b.str' must be null or a number"},
      {"bool", optionalNumber, "compileTemplateToSpec: 'a.b.bool' must be null or a number"},
      {"null", stringArray, "compileTemplateToSpec: 'a.b.null' must be an array"},
      {"str", stringArray, "compileTemplateToSpec: 'a.b.str' must be an array"},
  };
  for (const Case& c : cases) {
    // The expected message also serves as the trace label for a failing case.
    expectFault([&] { c.read(c.key); }, Fault::Runtime, c.message, c.message);
  }
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(flag);
  EXPECT_EQ(number, 5.0f);
  EXPECT_EQ(optional, 5.0f);
  EXPECT_EQ(texts, std::vector<std::string>{"kept"});
}

// "width" misses "Width" because matching is case-sensitive, so the value stays 7. Duplicate keys
// resolve to the first member, even when it is the invalid one.
TEST(Readers, LookUpTheFirstExactlyNamedMemberOnly) {
  // "Width" is another key; the first "w" counts even though the second one would be valid.
  const rapidjson::Document parent = parseJson(R"({"Width":1,"w":"bad","w":2,"v":3,"v":"x"})");
  float value = 7.0f;
  readNumber(parent, "width", value, "");
  EXPECT_EQ(value, 7.0f);
  expectFault([&] { readNumber(parent, "w", value, ""); }, Fault::Runtime,
              "compileTemplateToSpec: 'w' must be a number", "first occurrence");
  readNumber(parent, "v", value, "");
  EXPECT_EQ(value, 3.0f);
  // A key that is a prefix of a member name, or the reverse, does not match.
  readNumber(parent, "Widt", value, "");
  readNumber(parent, "vv", value, "");
  EXPECT_EQ(value, 3.0f);
}

// With a non-object parent every reader is a no-op, and the pointer-returning ones give nullptr
// instead of faulting.
TEST(Readers, DoNothingOnAParentThatIsNotAnObject) {
  for (const char* text : {"[1,2]", "3", "null", R"("width")"}) {
    const rapidjson::Document parent = parseJson(text);
    std::uint32_t number = 5;
    std::vector<std::string> texts{"a"};
    readUint32(parent, "width", number, "");
    readStringArray(parent, "width", texts, "");
    EXPECT_EQ(number, 5u) << text;
    EXPECT_EQ(texts, std::vector<std::string>{"a"}) << text;
    EXPECT_EQ(readObject(parent, "width", ""), nullptr) << text;
    EXPECT_EQ(readArray(parent, "width", ""), nullptr) << text;
  }
}

// The returned pointers are the addresses of members inside the document, so they stay valid only
// as long as `parent` does.
TEST(Readers, ReturnTheMembersThemselves) {
  const rapidjson::Document parent = parseJson(R"({"o":{"a":1},"l":[1,2]})");
  EXPECT_EQ(readObject(parent, "o", ""), &parent["o"]);
  EXPECT_EQ(readArray(parent, "l", ""), &parent["l"]);
  EXPECT_EQ(readObject(parent, "missing", ""), nullptr);
}

TEST(ReadString, CopiesEveryByteByLength) {
  const rapidjson::Document parent = parseJson(R"({"s":"a\u0000b","e":""})");
  std::string target = "old";
  readString(parent, "s", target, "");
  EXPECT_EQ(target, std::string("a\0b", 3));
  readString(parent, "e", target, "");
  EXPECT_EQ(target, "");
}

// Absent keeps the engaged 40, null resets it, and a number engages the new value.
TEST(ReadOptionalNumber, NullEmptiesAbsentKeeps) {
  const rapidjson::Document parent = parseJson(R"({"n":null,"v":2})");
  std::optional<float> target = 40.0f;
  readOptionalNumber(parent, "missing", target, "");
  EXPECT_EQ(target, 40.0f);
  readOptionalNumber(parent, "n", target, "");
  EXPECT_FALSE(target.has_value());
  readOptionalNumber(parent, "v", target, "");
  EXPECT_EQ(target, 2.0f);
}

// A bad element is reported by its index, and the target keeps its old contents. A valid array
// replaces the whole list, and an empty array clears it.
TEST(ReadStringArray, ReplacesTheListWholeOrNotAtAll) {
  const rapidjson::Document parent = parseJson(R"({"empty":[],"two":["b","a"],"mixed":["a",1]})");
  std::vector<std::string> target{"x", "y"};
  const std::string path = "panels[0].layers[0].mapping.color.colorMapping-scatter";
  expectFault([&] { readStringArray(parent, "mixed", target, path); }, Fault::Runtime,
              "compileTemplateToSpec: 'panels[0].layers[0].mapping.color.colorMapping-scatter."
              "mixed[1]' must be a string",
              "mixed");
  EXPECT_EQ(target, (std::vector<std::string>{"x", "y"}));
  readStringArray(parent, "two", target, path);
  EXPECT_EQ(target, (std::vector<std::string>{"b", "a"}));
  readStringArray(parent, "empty", target, path);
  EXPECT_TRUE(target.empty());
}

// The same reader fills vectors of double or float. The float version rounds 16777217 to 16777216.
// When a later read faults, the three floats stored earlier are kept.
TEST(ReadNumberArray, StoresNumbersAndNamesTheBadIndex) {
  const rapidjson::Document parent = parseJson(R"({"v":[1,2.5,16777217],"bad":[0,"1"],"o":{}})");
  std::vector<double> doubles{9.0};
  readNumberArray(parent, "v", doubles, "ax");
  EXPECT_EQ(doubles, (std::vector<double>{1.0, 2.5, 16777217.0}));
  std::vector<float> floats{9.0f};
  readNumberArray(parent, "v", floats, "ax");
  EXPECT_EQ(floats, (std::vector<float>{1.0f, 2.5f, 16777216.0f}));
  expectFault([&] { readNumberArray(parent, "bad", floats, "ax"); }, Fault::Runtime,
              "compileTemplateToSpec: 'ax.bad[1]' must be a number", "bad");
  expectFault([&] { readNumberArray(parent, "o", doubles, "ax"); }, Fault::Runtime,
              "compileTemplateToSpec: 'ax.o' must be an array", "o");
  EXPECT_EQ(floats.size(), 3u);
}

// Only ' ', '-' and '_' are removed, and only ASCII letters are lowered. Tab, digits, '.' and
// bytes above ASCII are copied unchanged.
TEST(NormalizeEnumText, DropsSeparatorsAndLowersAsciiOnly) {
  EXPECT_EQ(normalizeEnumText("Vertical-Counter_Clockwise"), "verticalcounterclockwise");
  EXPECT_EQ(normalizeEnumText(" - _ "), "");
  EXPECT_EQ(normalizeEnumText("\tA1.\xC3\x89"), "\ta1.\xC3\x89");
}

}  // namespace
}  // namespace quorvane
