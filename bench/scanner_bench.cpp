// The engine's work per page, without the network: result-page passes,
// detail-page scans, line splitting and the CSV line. The register's pauses
// (at least 800 ms per business) dwarf all of it; these numbers show how far.
#include <benchmark/benchmark.h>

#include <atomic>

#include "common/page_lines.h"
#include "common/text.h"
#include "job/output_file.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"
#include "register/search.h"

namespace qv {
namespace {

// A result page listing 1000 offices, as the register sends it at most.
std::string LargeResultPage() {
  // Built in UTF-8 and converted to CP932 once at the end, so the Japanese text arrives in the
  // register's encoding. Rows are numbered 1 to 1000, and each carries an id from 100000 upward in
  // its detail() call.
  std::string page = "<html>\r\n<body>\r\n<p style=\"count\">検索結果：1000件</p>\r\n<table>\r\n";
  for (int i = 0; i < 1000; ++i) {
    page += "<tr>\r\n<td class=\"no\">" + std::to_string(i + 1) +
            "</td>\r\n<td>\r\n<a href=\"#\" onclick=\"detail('" + std::to_string(100000 + i) +
            "'); return false;\">\r\n株式会社サンプル不動産管理</a></td>\r\n<td>本店</td>\r\n"
            "<td>東京都千代田区丸の内１－２－３　サンプルビル４階</td>\r\n</tr>\r\n";
  }
  page += "</table>\r\n</body>\r\n</html>\r\n";
  return Cp932(page);
}

// A kind-MS summary page. Five unrelated 備考 rows of 200 bytes each come before the labelled rows
// that the scan reads, so the scan has to pass over them.
std::string SummaryPage() {
  std::string page = "<html>\r\n<body>\r\n<table>\r\n";
  // The representative's cell holds a tagged reading followed by the name, and the money cells use
  // 万円 amounts with commas.
  const char* rows[][2] = {{"登録番号", "国土交通大臣（５）第０１２３４５号"},
                           {"登録の有効期間", "令和５年４月１日から令和１０年３月３１日まで"},
                           {"法人・個人の別", "法人"},
                           {"最初の登録年月日", "平成１３年８月１日"},
                           {"代表者の氏名", "<p>ヤマダ タロウ</p>山田 太郎"},
                           {"主たる事務所の所在地", "東京都港区虎ノ門１－２－３　ビル"},
                           {"資本金", "1,000万円"},
                           {"基準資産額", "5,000万円"}};
  for (int repeat = 0; repeat < 5; ++repeat) {
    page += "<tr>\r\n<th>備考</th>\r\n<td>" + std::string(200, 'x') + "</td>\r\n</tr>\r\n";
  }
  for (auto& row : rows) {
    page += "<tr>\r\n<th class=\"label\">" + std::string(row[0]) + "</th>\r\n<td>" + row[1] +
            "</td>\r\n</tr>\r\n";
  }
  page += "</table>\r\n</body>\r\n</html>\r\n";
  return Cp932(page);
}

// Bytes processed is iterations times the page size, so the report gives throughput in bytes per
// second.
void BM_SplitPageLines(benchmark::State& state) {
  const std::string page = LargeResultPage();
  for (auto _ : state) benchmark::DoNotOptimize(SplitPageLines(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_SplitPageLines);

// The page is split once, outside the loop, so only the count scan is timed. stop is never set.
void BM_ResultCountScan(benchmark::State& state) {
  const std::vector<std::string> lines = SplitPageLines(LargeResultPage());
  std::atomic<bool> stop{false};
  for (auto _ : state) benchmark::DoNotOptimize(ScanResultCount(lines, stop));
}
BENCHMARK(BM_ResultCountScan);

// Items are lines, so the rate is per line of the 1000-row page, tag-only lines included.
void BM_CellTextOfEveryLine(benchmark::State& state) {
  const std::vector<std::string> lines = SplitPageLines(LargeResultPage());
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(CellText(line));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_CellTextOfEveryLine);

// A fresh record each iteration means every scan fills empty fields, as it would for a new
// business.
void BM_CondominiumSummaryScan(benchmark::State& state) {
  const std::vector<std::string> lines = SplitPageLines(SummaryPage());
  std::atomic<bool> stop{false};
  for (auto _ : state) {
    CompanyRecord record(kCondominiumFieldCount);
    ScanSummaryPage(DetailProfileOf(RegistryKind::MS), lines, record, stop);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CondominiumSummaryScan);

void BM_NarrowDigits(benchmark::State& state) {
  // The address mixes full-width digits with other full-width text, so there is conversion work as
  // well as copying.
  const std::string address = Cp932("東京都千代田区丸の内１－２－３　サンプルビル４階");
  for (auto _ : state) benchmark::DoNotOptimize(NarrowDigits(address));
}
BENCHMARK(BM_NarrowDigits);

void BM_FormatCsvLine(benchmark::State& state) {
  // Every field holds the same text with a space and embedded double quotes, the characters that
  // CSV formatting has to escape.
  CompanyRecord record(kCondominiumFieldCount, Cp932("株式会社サンプル \"不動産\" 管理"));
  for (auto _ : state) benchmark::DoNotOptimize(FormatCsvLine(record));
}
BENCHMARK(BM_FormatCsvLine);

}  // namespace
}  // namespace qv
