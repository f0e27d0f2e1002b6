/*
 * Builds each resolve or binding error message and throws it as std::runtime_error. Every
 * failResolve variant composes its message and passes it to failResolve, so they all share
 * kResolvePrefix. failBinding passes its own prefix to the same thrower.
 */
#include "resolve/resolve_errors.h"

#include <stdexcept>
#include <string>

namespace quorvane {
namespace {

constexpr std::string_view kResolvePrefix = "resolvePlotIR: ";

// The prefix and message are joined into one std::string before the throw, so the exception holds
// the full text.
[[noreturn]] void throwRuntime(std::string_view prefix, std::string_view message) {
  std::string text(prefix);
  text.append(message);
  throw std::runtime_error(text);
}

}  // namespace

void failBinding(std::string_view message) { throwRuntime("buildBoundIR: ", message); }

void failResolve(std::string_view message) { throwRuntime(kResolvePrefix, message); }

void failResolveAt(std::string_view phrase, std::string_view path) {
  std::string message(phrase);
  // For example, the phrase "x" at path "p" becomes "x at 'p'".
  message.append(" at '").append(path).append("'");
  failResolve(message);
}

void failResolvePath(std::string_view path, std::string_view phrase) {
  std::string message("'");
  message.append(path).append("' ").append(phrase);
  failResolve(message);
}

void failResolveUnsupported(std::string_view what, std::string_view text, std::string_view path) {
  std::string message("unsupported ");
  message.append(what).append(" '").append(text).append("' at '").append(path).append("'");
  failResolve(message);
}

}  // namespace quorvane
