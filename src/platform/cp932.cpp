/*
 * Converts a UTF-8 literal to CP932 bytes, throwing std::logic_error that names the unconvertible
 * character and the whole text.
 */
#include "platform/cp932.h"

#include <stdexcept>

namespace qv {

std::string Cp932(std::string_view utf8) {
  Cp932Failure failure;
  std::optional<std::string> converted = Utf8ToCp932(utf8, &failure);
  if (!converted) {
    throw std::logic_error("no CP932 form for \"" + failure.character + "\" in \"" +
                           std::string(utf8) + "\"");
  }
  // Moves the string out of the optional instead of copying it.
  return *std::move(converted);
}

}  // namespace qv
