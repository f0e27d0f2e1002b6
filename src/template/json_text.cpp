#include "template/json_text.h"

#include <stdexcept>

#include <rapidjson/error/en.h>

namespace quorvane {

std::string jsonErrorText(rapidjson::ParseErrorCode code) {
  return rapidjson::GetParseError_En(code);
}

std::size_t byteOrderMarkLength(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

void parseJsonText(rapidjson::Document& document, std::string_view text, std::size_t skip,
                   const std::string& failurePrefix) {
  document.Parse(text.data() + skip, text.size() - skip);
  if (document.HasParseError()) {
    throw std::runtime_error(failurePrefix + std::to_string(document.GetErrorOffset() + skip) +
                             ": " + jsonErrorText(document.GetParseError()));
  }
}

}  // namespace quorvane
