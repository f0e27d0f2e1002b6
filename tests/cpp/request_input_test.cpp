// The fuzz target's request driver: its input layout, its seeds (each must render, or the fuzzer
// starts from nothing), and every input the fuzzer has found a fault with, each with the outcome
// recorded beside it once the fault was fixed.

#include "request_input.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font_fixtures.h"
#include "test_support.h"

namespace quorvane::fuzzing {
namespace {

namespace fs = std::filesystem;

// Seeds and regression inputs live under tests/fuzz in the directory named by QUORVANE_SOURCE_DIR.
const fs::path kFuzzDir = fs::path(QUORVANE_SOURCE_DIR) / "tests" / "fuzz";

// Runs each test in a scratch directory prepared for requests, and returns to where it was.
class RequestInputTest : public ::testing::Test {
 protected:
  // previous_ is taken before the directory changes. The scratch directory is prepared with the
  // fixture fonts' directory before it becomes current, and the cases expect relative font names
  // such as gpos.ttf to be found from there.
  RequestInputTest() : dir_("request_input"), previous_(fs::current_path()) {
    prepareRequestDirectory(dir_.path(), testing::fixtureFont("metrics.ttf").parent_path());
    fs::current_path(dir_.path());
  }
  // Restoring in the destructor body runs before dir_ is destroyed, so the process never stays in
  // a removed directory.
  ~RequestInputTest() override { fs::current_path(previous_); }

  static RequestOutcome run(const std::string& text) {
    // Views the text's bytes as unsigned bytes of the same length.
    return runRequestInput({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  static RequestOutcome runFile(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = testing::readBytes(path);
    return runRequestInput(bytes);
  }

 private:
  testing::ScratchDir dir_;
  fs::path previous_;
};

std::vector<fs::path> filesIn(const fs::path& dir) {
  // A missing directory gives an empty list; sorting fixes the order, which directory_iterator
  // leaves unspecified.
  std::vector<fs::path> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads raw bytes and drops every trailing newline, so a .expected file may end with one; the
  // font bytes embedded in inputs below lose theirs too.
  std::string text(std::istreambuf_iterator<char>(in), {});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A 400x300 scatter of dataset d against itself, with a number column x and a string column s for
// the sections below to fill.
const std::string kSmall = R"({"version":"2.0","figure":{"width":400,"height":300,
  "title":{"visible":true,"text":"Ab","fontSize":10}},
  "datasets":[{"name":"d","schema":{"x":"number","s":"string"}}],
  "panels":[{"layers":[{"type":"scatter","dataset":"d","mapping":{"x":{"field":"x"},"y":{"field":"x"}}}]}]})";

// An input is the template JSON, then sections opened by %%n name (numbers), %%s name (strings) or
// %%font (raw font bytes). A line that is not a number still renders, and after an unknown %%x
// section the following %%n is still applied, as its PNG size shows. The outcomes record exact PNG
// sizes, so any change in what is drawn or how it is encoded changes them.
TEST_F(RequestInputTest, TheInputLayoutSplitsTemplateColumnsAndFont) {
  const struct {
    std::string what;
    std::string input;
    std::string outcome;
  } cases[] = {
      {"template only", R"({"version":"2.0","figure":{"width":300,"height":200}})",
       "rendered 300 x 200, 3223 bytes of PNG"},
      {"columns", kSmall + "\n%%n d.x\n1\n2.5\nnot a number\n1e1\n%%s d.s\na\nb c\n\n",
       "rendered 400 x 300, 6183 bytes of PNG"},
      {"a column of the wrong kind", kSmall + "\n%%s d.x\n1\n2\n",
       "failed runtime_error: buildBoundIR: type mismatch for 'd.x' (schema='number', provided='string')"},
      {"no column", kSmall, "rendered 400 x 300, 5956 bytes of PNG"},
      // Left out, as with_data refuses them: the chart is the one without columns.
      {"names with_data refuses", kSmall + "\n%%s .x\na\n%%s d.\nb\n%%s d\nc\n",
       "rendered 400 x 300, 5956 bytes of PNG"},
      {"an unknown section", kSmall + "\n%%x d.x\n1\n%%n d.x\n1\n", "rendered 400 x 300, 6032 bytes of PNG"},
      {"a font", R"({"version":"2.0"})" "\n%%font\n" + textOf(testing::fixtureFont("cff.otf")),
       "rendered 1200 x 800, 39812 bytes of PNG"},
      {"a font that is none", R"({"version":"2.0"})" "\n%%font\nnot a font",
       "failed runtime_error: StbTextEngine::registerFont: failed to initialize TTF 'input.font'"},
      {"an empty font", R"({"version":"2.0"})" "\n%%font\n",
       "failed runtime_error: StbTextEngine::registerFont: font file is empty 'input.font'"},
      {"template fonts by name",
       R"({"version":"2.0","fonts":[{"family":"F","style":"","path":"gpos.ttf","weight":1},
           {"family":"G","style":"","path":"missing.ttf","weight":1}]})",
       "failed runtime_error: StbTextEngine::registerFont: unable to open font file 'missing.ttf'"},
      {"a template font elsewhere",
       R"({"version":"2.0","fonts":[{"family":"F","style":"","path":"/dev/zero","weight":1}]})",
       "skipped: a font path outside the request directory"},
      {"not JSON", "{\"version\":", "skipped: the template is not a JSON object"},
      {"a byte-order mark, as plot() reads files", "\xEF\xBB\xBF{}", "skipped: the template is not a JSON object"},
      {"an array", "[]", "skipped: the template is not a JSON object"},
      {"many ticks", R"({"panels":[{"xAxis":{"tickCount":100000}}]})", "skipped: a tick count beyond the fuzz budget"},
      {"many bins", R"({"x":[{"binCount":1e9}]})", "skipped: a bin count beyond the fuzz budget"},
      {"many panels", R"({"layout":{"rows":1000}})", "skipped: a panel grid beyond the fuzz budget"},
      {"a large figure", R"({"version":"2.0","figure":{"width":2000,"height":1000}})",
       "skipped: a figure larger than the fuzz budget"},
      {"huge text", R"({"version":"2.0","figure":{"title":{"visible":true,"text":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","fontSize":5000}}})",
       "skipped: drawing beyond the fuzz budget"},
  };
  // All cases share this fixture's scratch directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.input).describe(), c.outcome);
  }
}

TEST_F(RequestInputTest, RenderedRequestsEncodeTheImage) {
  const RequestOutcome outcome = run(kSmall + "\n%%n d.x\n1\n2\n");
  ASSERT_EQ(outcome.kind, RequestOutcome::Kind::Rendered);
  // pngBytes is only checked once the kind is known to be Rendered.
  EXPECT_GT(outcome.pngBytes, 60u);
  // Every call starts afresh: the font of one input is gone in the next.
  EXPECT_EQ(run(R"({"version":"2.0"})" "\n%%font\n" + textOf(testing::fixtureFont("cid.otf"))).describe(),
            "rendered 1200 x 800, 39812 bytes of PNG");
  // After a font input, the plain 300x200 template still gives the same size as in the layout
  // table.
  EXPECT_EQ(run(R"({"version":"2.0","figure":{"width":300,"height":200}})").describe(),
            "rendered 300 x 200, 3223 bytes of PNG");
}

TEST_F(RequestInputTest, EverySeedRenders) {
  const std::vector<fs::path> seeds = filesIn(kFuzzDir / "seeds");
  // At least nine seeds must be found, and each must come back Rendered, not failed or skipped.
  EXPECT_GE(seeds.size(), 9u);
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.filename());
    const RequestOutcome outcome = runFile(seed);
    EXPECT_EQ(outcome.kind, RequestOutcome::Kind::Rendered) << outcome.describe();
  }
}

// tests/fuzz/regressions/<name> holds an input, <name>.expected its outcome. hollow-glyph draws
// "!!!!" in a font whose "!" has a box but no outline: the PNG of a blank title, on every run.
TEST_F(RequestInputTest, EveryRegressionInputGivesItsRecordedOutcome) {
  int inputs = 0;
  for (const fs::path& file : filesIn(kFuzzDir / "regressions")) {
    // Outcome files sit beside their inputs in the same directory and are not inputs themselves.
    if (file.extension() == ".expected") continue;
    ++inputs;
    SCOPED_TRACE(file.filename());
    fs::path expected = file;
    expected += ".expected";
    // An input without its .expected file stops the test here.
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_EQ(runFile(file).describe(), textOf(expected));
  }
  // An empty or missing regressions directory would otherwise pass with nothing checked.
  EXPECT_GE(inputs, 1);
}

}  // namespace
}  // namespace quorvane::fuzzing
