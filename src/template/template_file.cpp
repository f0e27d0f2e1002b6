#include "template/template_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "template/json_text.h"

namespace quorvane {

rapidjson::Document loadTemplateFile(std::string path) {
  if (std::filesystem::path(path).extension() != ".json") path += ".json";

  // The system calls read a path up to its first NUL, so a path holding one would open another
  // file: it is never opened.
  std::ifstream file;
  if (path.find('\0') == std::string::npos) file.open(path, std::ios::binary);
  if (!file.is_open()) throw std::runtime_error("plot: unable to open template file '" + path + "'");

  rapidjson::Document document;
  const rapidjson::ParseResult result = parseJsonStream(document, file);
  if (result.IsError()) {
    throw std::runtime_error("plot: failed to parse JSON template '" + path + "' at offset " +
                             std::to_string(result.Offset()) + ": " + jsonErrorText(result.Code()));
  }
  if (!document.IsObject()) throw std::runtime_error("plot: template root must be a JSON object");
  return document;
}

}  // namespace quorvane
