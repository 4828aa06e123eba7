// Comparing two runs' files of a large register: reading both, pairing their
// rows and writing the changes file. The argument is the number of rows per
// file; the time per row should stay flat as it grows.
#include <benchmark/benchmark.h>

#include "job/output_file.h"
#include "job/run_changes.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"

namespace qv {
namespace {

// `rows` office rows of businesses with one to three offices each, as a run
// of kind MS writes them. `shift` moves which businesses exist and which
// values they hold, so two shifts differ in a few per cent of the rows.
std::string RunBytes(int rows, int shift) {
  const std::string head = Cp932("本店");
  const std::string branch = Cp932("支店");
  const std::string name = Cp932("株式会社見本不動産管理");
  const std::string address = Cp932("東京都千代田区丸の内１－２－３　見本ビル４階");
  const std::string number = Cp932("国土交通大臣（５）第０１２３４５号");
  std::string text = CsvHeader(RegistryKind::MS) + "\r\n";
  int written = 0;
  for (int business = 0; written < rows; ++business) {
    // Every 50th business is only in one of the two files.
    if ((business + shift) % 50 == 0) continue;
    const std::string id = std::to_string(1000000 + business);
    const int offices = 1 + business % 3;
    for (int office = 0; office < offices && written < rows; ++office, ++written) {
      CompanyRecord row(kCondominiumFieldCount);
      row[ms_field::kCompanyId] = id;
      row[ms_field::kLicenseNo] = number;
      row[ms_field::kTradeName] = name;
      row[ms_field::kOfficeName] = office == 0 ? head : branch + std::to_string(office);
      row[ms_field::kAddress] = address;
      // Every 40th row's telephone number differs between the shifts.
      row[ms_field::kPhone] =
          "03-5550-" + std::to_string((written % 40 == 0 ? shift : 0) + business % 10000);
      row[ms_field::kCapital] = "10,000,000";
      row[ms_field::kPageUrl] = CondominiumSummaryUrl("https://register.test", id);
      text += FormatCsvLine(row) + "\r\n";
    }
  }
  return text;
}

void BM_CompareRunFiles(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string before = RunBytes(rows, 0);
  const std::string after = RunBytes(rows, 7);
  std::size_t changeRows = 0;
  for (auto _ : state) {
    const auto old = ParseRunFile(before);
    const auto now = ParseRunFile(after);
    const RunChanges changes = CompareRuns(*old, *now);
    const std::string file = FormatChangesFile(changes);
    benchmark::DoNotOptimize(file.data());
    changeRows = changes.rows.size();
  }
  state.counters["change_rows"] = static_cast<double>(changeRows);
  state.counters["seconds_per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * rows * 2);
}
BENCHMARK(BM_CompareRunFiles)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The pairing alone, on files already read.
void BM_PairRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const RunFile old = *ParseRunFile(RunBytes(rows, 0));
  const RunFile now = *ParseRunFile(RunBytes(rows, 7));
  for (auto _ : state) benchmark::DoNotOptimize(CompareRuns(old, now).rows.data());
  state.SetItemsProcessed(state.iterations() * rows * 2);
}
BENCHMARK(BM_PairRows)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
