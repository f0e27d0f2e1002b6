#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// The ASCII rules by which template words are compared: only 'A' to 'Z' have another case, and
// only the six ASCII white-space bytes are white space. Bytes above 127 are never changed, so a
// UTF-8 text keeps its other letters as written, and nothing depends on the process locale.

inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Drops leading and trailing white space and lower-cases what remains; a text of white space only
// gives the empty string. The one trim-and-lower rule: the compiler and the resolvers both compare
// template words after it.
inline std::string normalizeToken(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isAsciiSpace(text[begin])) ++begin;
  while (end > begin && isAsciiSpace(text[end - 1])) --end;
  std::string token(text.substr(begin, end - begin));
  for (char& c : token) c = asciiLower(c);
  return token;
}

}  // namespace quorvane
