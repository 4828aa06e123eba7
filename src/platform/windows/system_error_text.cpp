// The Windows C runtime carries its error texts in English only.
#include "platform/system_error_text.h"

namespace qv {

std::string JapaneseSystemErrorText(std::error_code) {
  return {};
}

}  // namespace qv
