// The system's own text for an error, in the language a message is written in.
#pragma once

#include <string>
#include <system_error>

namespace qv {

// The C library's Japanese text for `error` (UTF-8), or empty where it has
// no translation: the Japanese locale is not installed, or the system's C
// library carries no Japanese texts.
std::string JapaneseSystemErrorText(std::error_code error);

}  // namespace qv
