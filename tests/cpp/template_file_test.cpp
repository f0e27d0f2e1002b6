/*
 * Checks how loadTemplateFile turns a name into a file path, and the exact error text it throws
 * for each failure. Each test gets its own directory under the system temporary directory. The
 * directory is named by process id and test name, so runs and tests don't share files, and
 * TearDown removes it. write creates a file there; path only builds the name, so a test can ask
 * for files that don't exist.
 */
#include "template/template_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class TemplateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorvane_template_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    // Binary mode writes the bytes as given, so the byte order mark case reaches the parser
    // unchanged.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(TemplateFile, AppendsJsonUnlessTheExtensionIsExactlyJson) {
  write("sales.json", R"({"n":1})");
  write("sales.JSON.json", R"({"n":2})");
  write("sales.txt.json", R"({"n":3})");
  write(".json.json", R"({"n":4})");
  // This file must not be read: the suffix check is case-sensitive, so sales.JSON resolves to
  // sales.JSON.json.
  write("sales.JSON", R"({"n":99})");
  EXPECT_EQ(testing::toJson(loadTemplateFile(path("sales"))), R"({"n":1})");
  EXPECT_EQ(testing::toJson(loadTemplateFile(path("sales.json"))), R"({"n":1})");
  EXPECT_EQ(testing::toJson(loadTemplateFile(path("sales.JSON"))), R"({"n":2})");
  EXPECT_EQ(testing::toJson(loadTemplateFile(path("sales.txt"))), R"({"n":3})");
  // A name that is only .json still gets the suffix and reads .json.json.
  EXPECT_EQ(testing::toJson(loadTemplateFile(path(".json"))), R"({"n":4})");
}

TEST_F(TemplateFile, Failures) {
  write("empty.json", "");
  write("two.json", "{} []");
  // This parses, but it is refused for its root type, and that message names no path.
  write("array.json", "[]");
  // The UTF-8 byte order mark is not skipped, so parsing fails at offset 0.
  write("bom.json", "\xEF\xBB\xBF{}");
  write("open.json", R"({"a": )");
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"missing", "plot: unable to open template file '" + path("missing.json") + "'"},
      {"sub/", "plot: unable to open template file '" + path("sub/.json") + "'"},
      {"empty", "plot: failed to parse JSON template '" + path("empty.json") +
                    "' at offset 0: The document is empty."},
      {"two", "plot: failed to parse JSON template '" + path("two.json") +
                  "' at offset 3: The document root must not be followed by other values."},
      {"bom", "plot: failed to parse JSON template '" + path("bom.json") +
                  "' at offset 0: Invalid value."},
      {"open", "plot: failed to parse JSON template '" + path("open.json") +
                   "' at offset 6: Invalid value."},
      {"array", "plot: template root must be a JSON object"},
  };
  // A trailing slash still gets the suffix, so the sub/ case reports sub/.json.
  for (const auto& c : cases) {
    EXPECT_THROW_MSG(loadTemplateFile(path(c.name)), std::runtime_error, c.message);
  }
}

}  // namespace
}  // namespace quorvane
