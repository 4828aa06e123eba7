// One job that meets every kind of loss, run by the window and by the command
// line: each front end tells every loss with the prefectures it hit.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "job/job_words.h"
#include "platform/utf8_path.h"
#include "support/every_loss.h"
#include "window_fixture.h"

namespace qv::test {
namespace {

// The line each front end tells a loss with, in one language.
std::string LossLine(const ExpectedLoss& loss, bool japanese) {
  // Every loss kind needs a pattern in both languages. An empty one would leave a line holding
  // only the ": " and the prefectures.
  const Words words = LossWords(loss.kind);
  const std::string_view pattern = japanese ? words.japanese : words.english;
  EXPECT_FALSE(pattern.empty());
  // The count fills the pattern's one blank. Prefectures are joined with "、" in Japanese and ", "
  // in English, matching what WithLosses produces.
  return FillIn(pattern, {std::to_string(loss.count)}) + ": " +
         PrefectureNames(loss.prefectures, japanese ? "、" : ", ");
}

class EveryLossTold : public WindowLogicTest {};

TEST_F(EveryLossTold, InTheWindowInTheMessageThatEndsTheJob) {
  WriteOriginIni();
  // Set before Create, so that every transport the logic makes serves the pages that cause each
  // kind of loss.
  pages = [](FakeTransport& http) { EveryLossPages(http, kTestOrigin); };
  Create();
  const SearchCriteria criteria = EveryLossCriteria();
  for (int position : criteria.prefectures) view.controls.area[position] = true;
  view.controls.licenseFrom = criteria.licenseNoFrom;
  view.controls.licenseTo = criteria.licenseNoTo;
  // A save path answers the file dialog; without it the dialog would count as cancelled and no job
  // would run.
  view.saveAnswer = PathIn("out.csv");

  logic->btnActionClick();
  ASSERT_TRUE(WaitUntilSettled());

  // The ending and all the losses must arrive in one box, not in several.
  ASSERT_EQ(view.shown.size(), 1u) << "one message tells the end and every loss";
  // The added "\n" lets the last loss line match the same "・…\n" form as the others, so each find
  // matches a whole line.
  const std::string text = view.shown.front().text + "\n";
  // rfind at position 0 is a starts-with test: the job ends as a failed site access.
  EXPECT_EQ(text.rfind("サイトへのアクセスができませんでした。", 0), 0u) << text;
  for (const ExpectedLoss& loss : EveryLossExpected()) {
    EXPECT_NE(text.find("・" + LossLine(loss, true) + "\n"), std::string::npos)
        << LossLine(loss, true) << "\n in \n"
        << text;
  }
}

TEST_F(EveryLossTold, ByTheCommandLineInBothLanguages) {
  WriteOriginIni();
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    FakeTransport http;
    EveryLossPages(http, kTestOrigin);
    std::ostringstream out;
    std::ostringstream err;
    cli::CliEnvironment env;
    env.settingsFile = PathIn("qvn.ini");
    // BorrowedTransport lets the test keep owning http, which was filled with pages before the
    // run.
    env.makeTransport = [&http](const TransportSettings&) {
      return std::make_unique<BorrowedTransport>(http);
    };
    env.pause = [](std::chrono::milliseconds) {};
    env.out = &out;
    env.err = &err;
    env.language = japanese ? cli::Language::Japanese : cli::Language::English;

    const SearchCriteria criteria = EveryLossCriteria();
    const int code = cli::RunCli(
        {"--kind", "MS", "--prefectures", "1-5", "--license-from", criteria.licenseNoFrom,
         "--license-to", criteria.licenseNoTo, "--output", PathUtf8(PathIn("out.csv"))},
        env);

    // The run ends with the site-failure exit code, and its losses still appear on the error
    // stream as warnings.
    EXPECT_EQ(code, cli::kExitSiteFailure) << err.str();
    const std::string warning = japanese ? "警告: " : "warning: ";
    for (const ExpectedLoss& loss : EveryLossExpected()) {
      EXPECT_NE(err.str().find(warning + LossLine(loss, japanese) + "\n"), std::string::npos)
          << LossLine(loss, japanese) << "\n in \n"
          << err.str();
    }
  }
}

}  // namespace
}  // namespace qv::test
