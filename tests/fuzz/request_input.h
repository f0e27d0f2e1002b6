#pragma once

// One whole request driven by a string of bytes: what the fuzz target runs on every input, and
// what the regression test runs on the saved inputs. The request runs as the module's write_png
// runs it (the default font, then the request's own steps: template fonts, the request stages and
// the drawing of the commands through one RequestTextEngine), with the image encoded in memory
// (runPngBytesRequest) and the commands weighed against the budgets below before they are drawn.
//
// The bytes of an input, in this order (tests/fuzz/make_seeds.py writes them):
//   - the template document (JSON text), up to the first line that starts with "%%";
//   - any number of columns, each a line "%%n dataset.field" (numbers, one per following line,
//     read as by strtod; a line that is no number is left out) or "%%s dataset.field" (strings,
//     one per following line); a column name that with_data would refuse leaves the column out,
//     and other "%%" lines are ignored with what follows them up to the next one;
//   - optionally a line "%%font" and then, up to the end of the input, a font file that becomes
//     the default font. Without one the default font is metrics.ttf.
//
// Files: the request works in the current directory, which prepareRequestDirectory fills. The
// default font is read from "input.font" there (rewritten by every call, empty without a font
// section) and template `fonts` entries are read from there too, so their paths must be plain file
// names (the fixture fonts are there under their own names); an input with any other font path is
// skipped. Inputs that would cost far more time or memory than a fuzz run can spend on one input
// (figures of more than a million pixels, counts of ticks, bins or panels beyond what a chart
// shows, drawing that touches hundreds of millions of pixels) are skipped as well.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quorvane::fuzzing {

struct RequestOutcome {
  enum class Kind { Rendered, Failed, Skipped };
  Kind kind = Kind::Skipped;
  // Rendered: "<width> x <height>"; Failed: the exception's kind and message; Skipped: the reason.
  std::string detail;
  std::size_t pngBytes = 0;  // Rendered only

  // One line: "rendered 480 x 320, 9137 bytes of PNG", "failed runtime_error: <message>" or
  // "skipped: <reason>". The PNG's size stands in for its bytes, which stay the same from run to
  // run as every output does.
  std::string describe() const;
};

// Copies the fixture fonts (tests/fixtures/fonts) into `directory`, which must exist.
void prepareRequestDirectory(const std::filesystem::path& directory,
                             const std::filesystem::path& fixtureFonts);

// Runs one request. Every exception of the request's own stages ends up in the outcome; only a
// failure to write input.font escapes (std::runtime_error).
RequestOutcome runRequestInput(std::span<const std::uint8_t> input);

}  // namespace quorvane::fuzzing
