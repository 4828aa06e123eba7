// What the settings file's values are taken for.
#include "common/register_settings.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Notepad on recent Windows saves UTF-8 without a byte-order mark; a value
// read from such a file is told apart from Shift-JIS text.
TEST(LooksLikeUtf8, NonAsciiTextThatIsWholeUtf8) {
  const struct {
    const char* what;
    std::string value;
    bool utf8;
  } cases[] = {
      {"a Japanese path saved as UTF-8", "C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0\\ca.pem", true},
      {"a two-byte character", "caf\xC3\xA9.pem", true},
      {"a four-byte character", "\xF0\x9F\x98\x80.pem", true},
      {"the same path in Shift-JIS", "C:\\Users\\\x8E\x52\x93\x63\\ca.pem", false},
      {"ASCII only", "https://register.example", false},
      {"empty", "", false},
      {"a sequence cut short at the end", "ca\xE5\xB1", false},
      {"a stray continuation byte", "ca\x80.pem", false},
      {"an overlong form of '/'", "\xC0\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"half-width katakana in Shift-JIS", "\xB6\xB0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeUtf8(c.value), c.utf8) << c.what;
}

}  // namespace
}  // namespace qv
