// An output that another program holds open as Excel does (without delete
// sharing), on Windows, where that keeps it from being replaced.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "cli/cli_fixture.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "register/detail_pages.h"
#include "support/register_pages.h"

namespace qv::cli {
namespace {

// The file held as Excel holds a workbook or CSV file it shows.
class HeldLikeExcel {
 public:
  explicit HeldLikeExcel(const std::filesystem::path& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldLikeExcel() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HeldLikeExcel(const HeldLikeExcel&) = delete;
  HeldLikeExcel& operator=(const HeldLikeExcel&) = delete;
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class HeldOutputTest : public test_support::InProcessCli {
 protected:
  HeldOutputTest() : InProcessCli("held") {}
  void SetUp() override {
    InProcessCli::SetUp();
    env_.language = Language::Japanese;
    const std::string origin = "https://register.test";
    http_.SetPage(CondominiumSummaryUrl(origin, "0001"),
                  test::CondominiumSummaryPage("第0001号", "株式会社0001", "カブシキガイシャ",
                                               "東京都港区１－２－３"));
    http_.SetPage(CondominiumOfficeUrl(origin, "0001"),
                  test::OfficePage({{"本店", "〒105-0001<br />東京都港区１－２－３", "03-1"}}));
    http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  }
  int Run() {
    return RunCli({"--kind", "MS", "--prefectures", "13", "--origin", "https://register.test",
                   "--output", Output().string()},
                  env_);
  }
  std::filesystem::path Output() const { return dir_ / "out.csv"; }
};

TEST_F(HeldOutputTest, AnOutputHeldOpenIsRefusedBeforeTheFirstRequest) {
  std::ofstream(Output()) << "yesterday";
  const HeldLikeExcel excel(Output());
  ASSERT_TRUE(excel.Held());

  EXPECT_EQ(Run(), kExitUsage);
  EXPECT_NE(err_.str().find(Output().string()), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("閉じてから再度実行してください"), std::string::npos) << err_.str();
  EXPECT_TRUE(http_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv.part"));
}

// Opened in Excel while the run fetches: the run's file stays for --resume,
// and the advice is to close it there, not to free disk space.
TEST_F(HeldOutputTest, AnOutputHeldDuringTheRunKeepsTheRunsFile) {
  std::ofstream(Output()) << "yesterday";
  std::optional<HeldLikeExcel> excel;
  http_.OnRequest([&](const test::FakeTransport::Request& request) {
    if (request.method == "GET" && !excel) excel.emplace(Output());
  });

  EXPECT_EQ(Run(), kExitOutputFailed);
  ASSERT_TRUE(excel && excel->Held());
  const std::string told = err_.str();
  EXPECT_NE(told.find("Excel など）で閉じてから再度実行してください"), std::string::npos) << told;
  EXPECT_NE(told.find("--resume"), std::string::npos) << told;
  EXPECT_EQ(told.find("ディスクの空き容量"), std::string::npos) << told;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out.csv.part"));
  excel.reset();
  std::ifstream in(Output());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "yesterday");
}

}  // namespace
}  // namespace qv::cli
