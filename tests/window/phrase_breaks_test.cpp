// Message lines wrapped between phrases, never inside a word.
#include "window/phrase_breaks.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A line fits when it has at most `width` characters.
auto Width(std::size_t width) {
  return [width](std::string_view line) {
    std::size_t characters = 0;
    for (char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters <= width;
  };
}

constexpr std::string_view kAdvice = "しばらく時間を置いてから再度実行してください。";

TEST(WrapAtPhrases, BreaksBetweenPhrasesOnly) {
  const struct {
    std::string text;
    std::size_t width;
    std::string wrapped;
  } cases[] = {
      {std::string(kAdvice), 12, "しばらく時間を置いてから\n再度実行してください。"},
      // A phrase wider than a line stays whole.
      {std::string(kAdvice), 5, "しばらく\n時間を\n置いてから\n再度実行してください。"},
      {std::string(kAdvice), 40, std::string(kAdvice)},
      // Line feeds stay; each line is wrapped by itself.
      {"サイトへのアクセスができませんでした。\n" + std::string(kAdvice), 30,
       "サイトへのアクセスができませんでした。\n" + std::string(kAdvice)},
      // Latin words break at spaces, which a break drops.
      {"the CA file does not exist", 10, "the CA\nfile does\nnot exist"},
      // Closing marks stay with what they close; an opening one starts a phrase.
      {"ファイル「a.csv」を保存しました。", 9, "ファイル\n「a.csv」を\n保存しました。"},
      {"原因: 接続できません", 6, "原因:\n接続できません"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapAtPhrases(c.text, Width(c.width)), c.wrapped) << c.text << " at " << c.width;
  }
}

TEST(WrapAtPhrases, NeverSplitsAWordAtAnyWidth) {
  for (std::size_t width = 1; width <= 30; ++width) {
    const std::string wrapped = WrapAtPhrases(kAdvice, Width(width));
    std::string joined;
    for (char c : wrapped) {
      if (c != '\n') joined += c;
    }
    EXPECT_EQ(joined, kAdvice) << "nothing lost or added at " << width;
    EXPECT_NE(wrapped.find("再度実行してください。"), std::string::npos) << wrapped;
    EXPECT_NE(wrapped.find("置いてから"), std::string::npos) << wrapped;
  }
}

}  // namespace
}  // namespace qv
