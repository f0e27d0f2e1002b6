/*
 * Tests registerFonts, which reads the "fonts" array of a template document and registers each
 * entry with a text engine. Most cases use FakeTextEngine, which records every registerFont call
 * and can be set to refuse one path; the final test uses StbTextEngine. The tests cover the order
 * in which fields are checked and their exact error messages, style parsing errors, registration
 * in array order, stopping at the first engine failure, and engine errors passed through to the
 * caller.
 */
#include "render/font_registration.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fake_text_engine.h"
#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::parseJson;

using testing::FakeTextEngine;

TEST(RegisterFonts, ChecksEntriesInOrderWithExactMessages) {
  // The members of a valid entry, used by the last case to place two good entries ahead of a
  // non-object, so the error names index 2.
  const std::string ok = R"("family":"F","style":"","path":"f.ttf","weight":400)";
  // Each case pairs a document with its expected runtime_error message. An empty message marks a
  // document that must register without error.
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {R"([])", "registerFonts: template root must be a JSON object"},
      {R"({"fonts":{}})", "registerFonts: 'fonts' must be an array"},
      {R"({"fonts":null})", "registerFonts: 'fonts' must be an array"},
      {R"({"fonts":[3]})", "registerFonts: 'fonts[0]' must be an object"},
      {R"({"fonts":[{}]})", "registerFonts: 'fonts[0].family' is required"},
      {R"({"fonts":[{"family":1}]})", "registerFonts: 'fonts[0].family' must be a string"},
      {R"({"fonts":[{"family":"F"}]})", "registerFonts: 'fonts[0].style' is required"},
      {R"({"fonts":[{"family":"F","style":null}]})", "registerFonts: 'fonts[0].style' must be a string"},
      {R"({"fonts":[{"family":"F","style":""}]})", "registerFonts: 'fonts[0].path' is required"},
      {R"({"fonts":[{"family":"F","style":"","path":["p"]}]})", "registerFonts: 'fonts[0].path' must be a string"},
      {R"({"fonts":[{"family":"F","style":"","path":"p"}]})", "registerFonts: 'fonts[0].weight' is required"},
      {R"({"fonts":[{"family":"F","style":"","path":"p","weight":"400"}]})", "registerFonts: 'fonts[0].weight' must be a non-negative integer"},
      {R"({"fonts":[{"family":"F","style":"","path":"p","weight":400.0}]})", "registerFonts: 'fonts[0].weight' must be a non-negative integer"},
      {R"({"fonts":[{"family":"F","style":"","path":"p","weight":4e2}]})", "registerFonts: 'fonts[0].weight' must be a non-negative integer"},
      {R"({"fonts":[{"family":"F","style":"","path":"p","weight":-1}]})", "registerFonts: 'fonts[0].weight' must be a non-negative integer"},
      {R"({"fonts":[{"family":"F","style":"","path":"p","weight":4294967296}]})", "registerFonts: 'fonts[0].weight' must be a non-negative integer"},
      {R"({"fonts":[{"family":"F","style":"","path":"p","weight":65536}]})", "registerFonts: 'fonts[0].weight' is out of uint16 range"},
      // Weight before style: the out-of-range weight is reported, not the bold style.
      {R"({"fonts":[{"family":"F","style":"bold","path":"p","weight":70000}]})", "registerFonts: 'fonts[0].weight' is out of uint16 range"},
      // The first member of a repeated key counts.
      {R"({"fonts":[{"family":"F","family":2,"style":"","path":"p","weight":1,"weight":-1}]})", ""},
      {R"({"fonts":[{)" + ok + R"(},{)" + ok + R"(},"x"]})", "registerFonts: 'fonts[2]' must be an object"},
  };
  // A fresh engine for each case keeps one case's recorded calls out of the next case's count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    FakeTextEngine engine;
    const rapidjson::Document root = parseJson(c.json);
    if (c.message.empty()) {
      registerFonts(engine, root);
      // Exactly one registration for the repeated-key case shows that family "F" and weight 1 were
      // used, not the later duplicate members.
      EXPECT_EQ(engine.calls.size(), 1u);
    } else {
      EXPECT_THROW_MSG(registerFonts(engine, root), std::runtime_error, c.message);
    }
  }
}

// A style string that cannot be parsed raises invalid_argument from parseFontStyle rather than the
// runtime_error used for shape checks, and weight 0 is accepted.
TEST(RegisterFonts, UnsupportedStyleIsAnInvalidArgument) {
  FakeTextEngine engine;
  EXPECT_THROW_MSG(
      registerFonts(engine, parseJson(R"({"fonts":[{"family":"F","style":" italic","path":"p","weight":0}]})")),
      std::invalid_argument, "parseFontStyle: unsupported font style ' italic'");
  // The failing entry never reaches the engine.
  EXPECT_TRUE(engine.calls.empty());
}

TEST(RegisterFonts, RegistersEachEntryAsWrittenAndStopsAtTheFirstFailure) {
  FakeTextEngine engine;
  // A root without "fonts" and an empty array are both accepted and register nothing.
  registerFonts(engine, parseJson(R"({"version":"2.0"})"));
  registerFonts(engine, parseJson(R"({"fonts":[]})"));
  EXPECT_TRUE(engine.calls.empty());

  // Member order inside an entry does not matter, unknown members such as "extra" are ignored,
  // style matching ignores case, and weights 0 and 65535 are both in range.
  const rapidjson::Document root = parseJson(R"({"fonts":[
      {"path":"fonts/a.ttf","weight":0,"style":"ITALIC","family":"My Sans","extra":true},
      {"family":"Serif","style":"","path":"b.otf","weight":65535},
      {"family":"Mono","style":"Oblique","path":"bad","weight":700},
      {"family":"Never","style":"","path":"c.ttf","weight":400}]})");
  // The fake refuses this path, so the third entry's call is recorded and then throws, and "Never"
  // is not registered.
  engine.refusedPath = "bad";
  EXPECT_THROW_MSG(registerFonts(engine, root), std::runtime_error, "cannot read bad");
  using Call = FakeTextEngine::Call;
  EXPECT_EQ(engine.calls, (std::vector<Call>{
                              Call::registerFont("My Sans", "fonts/a.ttf", 0, FontStyle::Italic),
                              Call::registerFont("Serif", "b.otf", 65535, FontStyle::Normal),
                              Call::registerFont("Mono", "bad", 700, FontStyle::Oblique)}));
}

TEST(RegisterFonts, EngineErrorsPropagate) {
  // The scratch directory exists but holds no file, so missing.ttf is a path that cannot be
  // opened.
  testing::ScratchDir dir("register_fonts");
  const std::string font = testing::fixtureFont("metrics.ttf").string();
  const std::string missing = (dir.path() / "missing.ttf").string();
  StbTextEngine engine;
  rapidjson::Document root = parseJson(R"({"fonts":[
      {"family":"Sans","style":"","path":")" + font + R"(","weight":400},
      {"family":"Serif","style":"","path":")" + missing + R"(","weight":400}]})");
  EXPECT_THROW_MSG(registerFonts(engine, root), std::runtime_error,
                   "StbTextEngine::registerFont: unable to open font file '" + missing + "'");
  // The first entry stays registered after the second fails, and the lower-case query still finds
  // the family registered as "Sans".
  EXPECT_TRUE(engine.hasFont("sans", 400, FontStyle::Normal));
  EXPECT_FALSE(engine.hasFont("serif", 400, FontStyle::Normal));

  // A device without end is refused like a file too large, without reading it to its end.
  root = parseJson(R"({"fonts":[{"family":"Zero","style":"","path":"/dev/zero","weight":400}]})");
  EXPECT_THROW_MSG(registerFonts(engine, root), std::runtime_error,
                   "StbTextEngine::registerFont: failed to initialize TTF '/dev/zero'");
  EXPECT_FALSE(engine.hasFont("zero", 400, FontStyle::Normal));

  // An empty family passes the template checks and is refused by the engine.
  root = parseJson(R"({"fonts":[{"family":"","style":"","path":")" + font + R"(","weight":400}]})");
  // The same engine is reused, so this failure comes after the earlier registrations.
  EXPECT_THROW_MSG(registerFonts(engine, root), std::invalid_argument,
                   "StbTextEngine::registerFont: family name cannot be empty");
}

}  // namespace
}  // namespace quorvane
