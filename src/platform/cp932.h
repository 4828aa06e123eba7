// Conversion between UTF-8 and CP932 (Windows Shift-JIS): glibc iconv on
// Linux, the system code page 932 on Windows.
// Used at the edges only: the engine keeps CP932 bytes throughout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct Cp932Failure {
  std::string character;  // the UTF-8 character that has no CP932 form (or the bad bytes)
};

// CP932 bytes of a UTF-8 text; nullopt when a character has no CP932 form or
// the input is not UTF-8, with `failure` (when given) naming the character.
std::optional<std::string> Utf8ToCp932(std::string_view utf8, Cp932Failure* failure = nullptr);

// UTF-8 of CP932 bytes; bytes that are not CP932 become U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 of CP932 bytes, each character that is not CP932 (a stray byte, or a
// pair of bytes the code page assigns no character) written as `replacement`
// and counted in `replaced`.
std::string Cp932ToUtf8(std::string_view cp932, std::string_view replacement,
                        std::size_t& replaced);

// CP932 bytes of a UTF-8 literal known to be convertible (labels, headers,
// messages written in the source). Throws std::logic_error otherwise.
std::string Cp932(std::string_view utf8);

}  // namespace qv
