#include "render/utf8.h"

#include <string>
#include <vector>

#include "test_support.h"

namespace quorvane {
namespace {

constexpr std::uint32_t R = kReplacementCharacter;

TEST(DecodeUtf8, WellFormedSequencesAndOneReplacementPerBadByte) {
  const struct {
    std::string bytes;
    std::vector<std::uint32_t> codepoints;
  } cases[] = {
      {"", {}},
      {"Az~", {'A', 'z', '~'}},
      {std::string("a\0b", 3), {'a', 0, 'b'}},
      {"\x7F\xC2\x80\xDF\xBF", {0x7F, 0x80, 0x7FF}},
      {"\xE0\xA0\x80\xEC\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", {0x800, 0xCFFF, 0xD7FF, 0xE000, 0xFFFF}},
      {"\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF3\xBF\xBF\xBF\xF4\x8F\xBF\xBF", {0x10000, 0x1F600, 0xFFFFF, 0x10FFFF}},
      {"\xC3\x28", {R, '('}},
      {"\xE2\x82\x41", {R, R, 'A'}},
      {"\xE2\x82", {R, R}},                    // cut off by the end of the text
      {"\xED\xA0\x80", {R, R, R}},             // surrogate U+D800
      {"\xF4\x90\x80\x80", {R, R, R, R}},      // above U+10FFFF
      {"\xC0\xAF\xC1\xBF", {R, R, R, R}},      // overlong two-byte forms
      {"\xE0\x9F\xBF", {R, R, R}},             // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", {R, R, R, R}},      // overlong four-byte form
      {"\x80\xBF", {R, R}},                    // stray continuation bytes
      {"\xF5\xFF\xFE", {R, R, R}},
      {"\xF0\x9F\x98", {R, R, R}},
      {"\xF0\x9F\x98\x41", {R, R, R, 'A'}},
      {"\xC2\xC2\xA9", {R, 0xA9}},             // the second lead byte starts afresh
      {"\xEF\xBF\xBD", {R}},                   // a real U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decodeUtf8(c.bytes), c.codepoints);
  }
}

TEST(DecodeUtf8, IntoAKeptVectorReplacesWhatItHeld) {
  // Longer texts before shorter ones: nothing of an earlier text is left over.
  const struct {
    std::string bytes;
    std::vector<std::uint32_t> codepoints;
  } texts[] = {
      {"\xF0\x9F\x98\x80 ab\xE2\x82", {0x1F600, ' ', 'a', 'b', R, R}},
      {"\xC3\xA9", {0xE9}},
      {std::string("\0", 1), {0}},
      {"", {}},
      {"\xED\xA0\x80x", {R, R, R, 'x'}},
  };
  std::vector<std::uint32_t> kept = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  for (const auto& t : texts) {
    decodeUtf8(t.bytes, kept);
    EXPECT_EQ(kept, t.codepoints) << ::testing::PrintToString(t.bytes);
  }
}

}  // namespace
}  // namespace quorvane
