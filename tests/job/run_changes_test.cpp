// Comparing two runs' files: identity, the kinds of change, their order,
// the changes file and the summary by prefecture.
#include "job/run_changes.h"

#include <gtest/gtest.h>

#include "job/output_file.h"
#include "job/prefecture_summary.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"

namespace qv {
namespace {

// One MS row; texts are UTF-8 here and CP932 in the row.
struct Office {
  // The default address lies in 東京都 (prefecture 12), so rows without their own address count
  // there.
  std::string id, office, address = "東京都港区見本町１";
  std::string number = "国土交通大臣（１）第001234号";
  std::string phone = "03-5550-0000";
  std::string origin = "https://one.example";
};

// Every text field is converted to CP932 as the real output holds it, and the trade name carries a
// quote and a comma. The page URL is built from the origin, so the origin can be varied on its
// own.
CompanyRecord MsRow(const Office& o) {
  CompanyRecord row(kCondominiumFieldCount);
  row[ms_field::kCompanyId] = o.id;
  row[ms_field::kLicenseNo] = Cp932(o.number);
  row[ms_field::kTradeName] = Cp932("株式会社見本 \"一\", 二");
  row[ms_field::kOfficeName] = Cp932(o.office);
  row[ms_field::kAddress] = Cp932(o.address);
  row[ms_field::kPhone] = o.phone;
  row[ms_field::kPageUrl] = CondominiumSummaryUrl(o.origin, o.id);
  return row;
}

std::string Lines(const std::vector<CompanyRecord>& rows, RegistryKind kind) {
  std::string text = CsvHeader(kind) + "\r\n";
  for (const CompanyRecord& row : rows) text += FormatCsvLine(row) + "\r\n";
  return text;
}

// Dereferences the parse result without checking, so only rows known to parse may be passed in.
RunFile MsFile(const std::vector<Office>& offices) {
  std::vector<CompanyRecord> rows;
  for (const Office& office : offices) rows.push_back(MsRow(office));
  return *ParseRunFile(Lines(rows, RegistryKind::MS));
}

// "変更区分 変更項目 会社ID 事業所名" of each row, UTF-8.
std::vector<std::string> Described(const RunChanges& changes) {
  std::vector<std::string> lines;
  for (const ChangeRow& row : changes.rows) {
    const CompanyRecord fields = ChangesFileRow(changes.kind, row);
    // The company identifier is ASCII, so it is used without conversion.
    lines.push_back(Cp932ToUtf8(fields[0]) + " " + Cp932ToUtf8(fields[1]) + " " +
                    fields[2 + ms_field::kCompanyId] + " " +
                    Cp932ToUtf8(fields[2 + ms_field::kOfficeName]));
  }
  return lines;
}

// A file counts as a finished retrieval only if it has our header, each line ends in CR LF, and
// every row has that kind's shape.
TEST(RunFile, ReadsOnlyWhatARetrievalFinished) {
  const std::vector<CompanyRecord> rows = {MsRow({.id = "1", .office = "本店"}),
                                           MsRow({.id = "1", .office = "支店"})};
  const std::string whole = Lines(rows, RegistryKind::MS);
  const auto read = ParseRunFile(whole);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kind, RegistryKind::MS);
  ASSERT_EQ(read->rows.size(), 2u);
  // Row(1) gives back the parsed record, while rows[1] carries the keys used for comparing:
  // business identifier, office name and prefecture, read from the address.
  EXPECT_EQ(read->Row(1), rows[1]);
  EXPECT_EQ(read->rows[1].business, "1");
  EXPECT_EQ(read->rows[1].office, Cp932("支店"));
  EXPECT_EQ(read->rows[1].prefecture, 12);

  // A header with no rows is still a valid run of that kind.
  const auto rental = ParseRunFile(CsvHeader(RegistryKind::CT) + "\r\n");
  ASSERT_TRUE(rental.has_value());
  EXPECT_EQ(rental->kind, RegistryKind::CT);
  EXPECT_TRUE(rental->rows.empty());

  const std::string ctRow = FormatCsvLine(CompanyRecord(kRentalFieldCount)) + "\r\n";
  const struct {
    std::string bytes;
    int line;
  } notOurs[] = {
      {"", 1},
      {CsvHeader(RegistryKind::MS), 1},                   // header without its line end
      {"\"a\",\"b\"\r\n", 1},                             // someone else's CSV
      {whole.substr(0, whole.size() - 2), 3},             // last row cut short
      {CsvHeader(RegistryKind::MS) + "\r\n" + ctRow, 2},  // a row of the other kind
      {whole + "\"1\",unquoted\r\n", 4},                  // not written by us
      {whole + "\r\n", 4},                                // an empty line
      {"\xEF\xBB\xBF" + whole, 1},                        // a byte-order mark
  };
  for (const auto& bad : notOurs) {
    SCOPED_TRACE(bad.bytes.substr(0, 40));
    int line = 0;
    EXPECT_FALSE(ParseRunFile(bad.bytes, &line).has_value());
    EXPECT_EQ(line, bad.line);
  }
}

// Rows are paired by business identifier and office name. New, changed and added rows come in the
// new file's order, and businesses and offices that are gone follow in the old file's order.
TEST(CompareRuns, EachKindOfChangeInTheNewFilesOrderThenTheGoneInTheOldOnes) {
  const RunFile before = MsFile({
      {.id = "100", .office = "本店"},
      {.id = "100", .office = "支店", .address = "大阪府大阪市北区１"},
      {.id = "200", .office = "本店", .address = "大阪府大阪市中央区２"},
      {.id = "300", .office = "本店"},
      {.id = "300", .office = "営業所", .phone = "1"},
      {.id = "300", .office = "営業所", .phone = "2"},
      {.id = "400", .office = "本店", .address = "北海道札幌市３"},
  });
  // Business 100 gains 横浜支店 and has changed rows, so it counts once as changed. Business 300 only
  // loses an office, so it counts under officesGone, not as changed.
  const RunFile after = MsFile({
      {.id = "500", .office = "本店", .address = "沖縄県那覇市５"},
      {.id = "500", .office = "支店"},
      // A renewal: the number in brackets moves on, the business stays.
      {.id = "100", .office = "本店", .number = "国土交通大臣（２）第001234号"},
      {.id = "100", .office = "横浜支店"},
      {.id = "100", .office = "支店", .address = "大阪府大阪市西区１", .phone = "06"},
      // Of two offices of one name, the second is gone: the first stays paired.
      {.id = "300", .office = "営業所", .phone = "1"},
      {.id = "300", .office = "本店"},
      {.id = "400", .office = "本店", .address = "北海道札幌市３"},
  });
  // 400 is identical in both files and yields no row. The changed columns of 100's 支店 are joined
  // with "・" in column order.
  const RunChanges changes = CompareRuns(before, after);
  EXPECT_EQ(Described(changes), (std::vector<std::string>{
                                    "新規  500 本店",
                                    "新規  500 支店",
                                    "変更 登録番号 100 本店",
                                    "事業所追加  100 横浜支店",
                                    "変更 事業所所在地・電話番号 100 支店",
                                    "廃止  200 本店",
                                    "事業所廃止  300 営業所",
                                }));
  // A gone row keeps the old file's values, which is why rows[6] holds the second 営業所's phone "2".
  EXPECT_EQ(changes.rows[6].record[ms_field::kPhone], "2") << "the old row of what is gone";
  EXPECT_EQ(changes.rows[4].record[ms_field::kPhone], "06") << "the new values of a change";

  const ChangeCounts& totals = changes.totals;
  EXPECT_EQ(totals.newBusinesses, 1);
  EXPECT_EQ(totals.goneBusinesses, 1);
  EXPECT_EQ(totals.changedBusinesses, 1);
  EXPECT_EQ(totals.officesAdded, 1);
  EXPECT_EQ(totals.officesGone, 1);
  // Each business counts where its first row's address lies.
  EXPECT_EQ(changes.byPrefecture.at(46).newBusinesses, 1);   // 沖縄県
  // 100 counts at 12 although its 支店 lies in 大阪府, because its first row's address is in 東京都.
  EXPECT_EQ(changes.byPrefecture.at(26).goneBusinesses, 1);  // 大阪府
  EXPECT_EQ(changes.byPrefecture.at(12).changedBusinesses, 1);
  EXPECT_EQ(changes.byPrefecture.at(12).officesAdded, 1);
  EXPECT_EQ(changes.byPrefecture.at(12).officesGone, 1);
}

// The rows differ only in the origin inside the page URL column, and this is not reported as a
// change.
TEST(CompareRuns, TheSameRegisterReadFromAnotherOriginShowsNoChange) {
  std::vector<Office> offices = {{.id = "7", .office = "本店"}, {.id = "8", .office = "本店"}};
  const RunFile before = MsFile(offices);
  for (Office& office : offices) office.origin = "https://other.example:8443";
  const RunChanges changes = CompareRuns(before, MsFile(offices));
  EXPECT_TRUE(changes.rows.empty());
  EXPECT_EQ(changes.totals.changedBusinesses, 0);
}

// Businesses 1 and 4 are in 東京都, 2 in 大阪府, and 3 has no prefecture in its address. In the complete
// comparison 2, 3 and 4 are gone, and 1's 支店 is an office gone.
TEST(CompareRuns, WhatIsMissingFromAnIncompletePrefectureIsNotReportedGone) {
  const RunFile before = MsFile({
      {.id = "1", .office = "本店"},  // 東京都
      {.id = "1", .office = "支店"},
      {.id = "2", .office = "本店", .address = "大阪府大阪市北区"},  // 大阪府
      {.id = "3", .office = "本店", .address = "見本町のみ"},        // none named
      {.id = "4", .office = "本店"},                                 // 東京都
  });
  const RunFile after = MsFile({{.id = "1", .office = "本店"}});

  const RunChanges complete = CompareRuns(before, after);
  EXPECT_EQ(complete.totals.goneBusinesses, 3);
  EXPECT_EQ(complete.totals.officesGone, 1);

  // With 12 marked incomplete, only 2 (in 大阪府) is reported gone. Businesses 3 and 4 are held back,
  // since a business whose prefecture is unknown cannot be proven gone, and so is 1's missing 支店.
  const RunChanges cut =
      CompareRuns(before, after, {.incompletePrefectures = {12}, .rowsWithFailedPages = {}});
  EXPECT_EQ(Described(cut), (std::vector<std::string>{"廃止  2 本店"}));
  EXPECT_EQ(cut.heldBackBusinesses, 2) << "東京都's and the one whose prefecture is unknown";
  EXPECT_EQ(cut.heldBackOffices, 1);
}

// A row whose detail page failed has empty fields that say nothing of its
// business: it is no change, whatever the old file holds, and its office is
// not gone.
TEST(CompareRuns, RowsWithAFailedPageAreNoChange) {
  const RunFile before = MsFile({
      {.id = "1", .office = "本店"},
      {.id = "2", .office = "本店"},
      {.id = "2", .office = "支店"},
  });
  // What a failed page leaves: the row's identifier, office and address only.
  auto bare = [](const std::string& id, const std::string& office) {
    CompanyRecord row(kCondominiumFieldCount);
    row[ms_field::kCompanyId] = id;
    row[ms_field::kOfficeName] = Cp932(office);
    row[ms_field::kPageUrl] = CondominiumSummaryUrl("https://one.example", id);
    return row;
  };
  // Without the options, each bare row would be a change or a new business: 1 本店 loses its fields,
  // 3 is absent from the old file, and 2 支店 loses its fields.
  const std::vector<CompanyRecord> failed = {bare("1", "本店"), bare("3", "本店"),
                                             bare("2", "支店")};
  const RunFile after = *ParseRunFile(Lines(
      {failed[0], MsRow({.id = "2", .office = "本店", .phone = "03-1"}), failed[1], failed[2]},
      RegistryKind::MS));

  const RunChanges told =
      CompareRuns(before, after, {.incompletePrefectures = {}, .rowsWithFailedPages = failed});

  EXPECT_EQ(Described(told), (std::vector<std::string>{"変更 電話番号 2 本店"}));
  // All three bare rows are skipped, and 2 支店 is not counted as gone either, although the new file
  // holds no full row for it.
  EXPECT_EQ(told.rowsNotCompared, 3);
  EXPECT_EQ(told.totals.newBusinesses, 0);
  EXPECT_EQ(told.totals.officesGone, 0);
  // Without the rows named, the same files tell two changes and a new business.
  EXPECT_EQ(CompareRuns(before, after).totals.changedBusinesses, 2);
}

// PrefectureFailed and NotReadAfterFailure make their prefectures incomplete. PagesFailed does not
// mark 26, because such rows are covered by rowsWithFailedPages instead.
TEST(CompareOptionsAfter, HoldsBackIncompletePrefecturesAndRowsWithFailedPages) {
  JobReport report;
  report.losses.Note(LossKind::PagesFailed, 26, 2);
  report.losses.Note(LossKind::PrefectureFailed, 12, 1);
  report.losses.Note(LossKind::NotReadAfterFailure, 13, 1);
  report.losses.Note(LossKind::RowsNotListed, 12, 5);
  report.rowsWithFailedPages = {MsRow({.id = "1", .office = "本店"})};

  const CompareOptions options = CompareOptionsAfter(report);

  // The list is in ascending order, and 12 appears once although two losses name it.
  EXPECT_EQ(options.incompletePrefectures, (std::vector<int>{12, 13}));
  EXPECT_EQ(options.rowsWithFailedPages, report.rowsWithFailedPages);
}

// Only a name at the start of the address counts, after a leading full-width space is skipped. The
// leading match is what keeps 東京都 from being read as 京都府. An empty address gives -1.
TEST(CompareRuns, PrefectureOfAddressReadsTheLeadingName) {
  EXPECT_EQ(PrefectureOfAddress(Cp932("東京都港区")), 12);
  EXPECT_EQ(PrefectureOfAddress(Cp932("　京都府京都市")), 25);
  EXPECT_EQ(PrefectureOfAddress(Cp932("港区東京都")), -1);
  EXPECT_EQ(PrefectureOfAddress(""), -1);
}

// The two change columns come before the kind's own header. The changed columns become one field
// joined by "・". Inner quotes are doubled and every field is quoted, and the CT record keeps all
// 15 of its columns. The row's prefecture is not written.
TEST(ChangesFile, IsQuotedCp932WithCrLfAndTheKindsHeader) {
  RunChanges changes;
  changes.kind = RegistryKind::CT;
  CompanyRecord row(kRentalFieldCount);
  row[ct_field::kCompanyId] = "030000958";
  row[ct_field::kTradeName] = "a \"b\", c";
  changes.rows.push_back({.kind = ChangeKind::Changed,
                          .record = row,
                          .changedColumns = {ct_field::kTradeName, ct_field::kPhone},
                          .prefecture = -1});
  const std::string text = FormatChangesFile(changes);
  const std::string expected =
      Cp932(R"("変更区分","変更項目",)") + CsvHeader(RegistryKind::CT) + "\r\n" +
      Cp932(R"("変更","商号名・電話番号","030000958","","","","","","a ""b"", c")") +
      R"(,"","","","","","","","")" + "\r\n";
  EXPECT_EQ(text, expected);
}

// Searched prefectures come first in the given order (26 before 12). Other prefectures follow in
// ascending order, including 46, which appears only in the changes, and -1 comes last. Each
// business counts once where its first row lies, but every row adds to officeRows there. That is
// why 12 shows 1 business with 2 rows, and 26 shows none besides its 5 rows not retrieved.
TEST(PrefectureSummary, SearchedPrefecturesFirstThenTheOthersThenNone) {
  const RunFile file = MsFile({
      {.id = "1", .office = "本店"},  // 東京都
      {.id = "1", .office = "支店", .address = "大阪府大阪市"},
      {.id = "2", .office = "本店", .address = "北海道札幌市"},  // not searched
      {.id = "3", .office = "本店", .address = "見本町"},        // no prefecture
  });
  RunChanges changes;
  changes.byPrefecture[12].newBusinesses = 1;
  changes.byPrefecture[46].goneBusinesses = 2;  // 沖縄県: only gone businesses
  const auto lines = SummarizeByPrefecture({26, 12}, file, {{26, 5}}, &changes);

  std::vector<std::string> described;
  for (const PrefectureLine& line : lines) {
    described.push_back(std::to_string(line.position) + ": " + std::to_string(line.businesses) +
                        " " + std::to_string(line.officeRows) + " " +
                        std::to_string(line.notRetrieved) + " +" +
                        std::to_string(line.changes->newBusinesses) + " -" +
                        std::to_string(line.changes->goneBusinesses));
  }
  EXPECT_EQ(described,
            (std::vector<std::string>{"26: 0 0 5 +0 -0", "12: 1 2 0 +1 -0", "0: 1 1 0 +0 -0",
                                      "46: 0 0 0 +0 -2", "-1: 1 1 0 +0 -0"}));
  // Without a changes argument, no line carries change counts.
  EXPECT_FALSE(SummarizeByPrefecture({12}, file, {}, nullptr).front().changes.has_value());
}

}  // namespace
}  // namespace qv
