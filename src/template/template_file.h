#pragma once

#include <string>

#include <rapidjson/document.h>

namespace quorvane {

// Loads a template file into a fresh document: ".json" is appended unless the path's extension is
// exactly ".json"; the root must be an object. Neither completes nor checks the template.
rapidjson::Document loadTemplateFile(std::string path);

}  // namespace quorvane
