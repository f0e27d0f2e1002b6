#pragma once

#include <string_view>

// The runtime errors of binding and plot resolution. Each message family is built here and nowhere
// else, so that every failing check reads as one call and the prefixes cannot drift.

namespace quorvane {

// std::runtime_error "buildBoundIR: " + message.
[[noreturn]] void failBinding(std::string_view message);

// std::runtime_error "resolvePlotIR: " + message.
[[noreturn]] void failResolve(std::string_view message);

// std::runtime_error "resolvePlotIR: " + phrase + " at '" + path + "'".
[[noreturn]] void failResolveAt(std::string_view phrase, std::string_view path);

// std::runtime_error "resolvePlotIR: '" + path + "' " + phrase.
[[noreturn]] void failResolvePath(std::string_view path, std::string_view phrase);

// std::runtime_error "resolvePlotIR: unsupported " + what + " '" + text + "' at '" + path + "'",
// quoting the text as the template wrote it.
[[noreturn]] void failResolveUnsupported(std::string_view what, std::string_view text,
                                         std::string_view path);

}  // namespace quorvane
