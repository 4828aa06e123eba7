// The system's error texts in Japanese, from the C library's translations.
#include "platform/system_error_text.h"

#include <gtest/gtest.h>
#include <locale.h>

namespace qv {
namespace {

bool JapaneseLocaleInstalled() {
  const locale_t japanese = ::newlocale(LC_MESSAGES_MASK, "ja_JP.UTF-8", locale_t{});
  if (japanese == locale_t{}) return false;
  ::freelocale(japanese);
  return true;
}

TEST(JapaneseSystemErrorText, ComesFromTheCLibrarysTranslations) {
  if (!JapaneseLocaleInstalled()) GTEST_SKIP() << "no ja_JP.UTF-8 locale (tools/install-deps.sh)";
  EXPECT_EQ(JapaneseSystemErrorText(std::make_error_code(std::errc::no_space_on_device)),
            "デバイスに空き領域がありません");
  EXPECT_EQ(JapaneseSystemErrorText(std::make_error_code(std::errc::permission_denied)),
            "許可がありません");
}

TEST(JapaneseSystemErrorText, IsEmptyWhereThereIsNothingToTranslate) {
  EXPECT_EQ(JapaneseSystemErrorText(std::error_code()), "");
  // An error of another kind than the C library's numbers.
  EXPECT_EQ(JapaneseSystemErrorText(std::make_error_code(std::io_errc::stream)), "");
}

}  // namespace
}  // namespace qv
