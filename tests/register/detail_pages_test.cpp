// Summary and office pages of both registers, scanned line by line.
#include "register/detail_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_harness.h"

namespace qv {
namespace {

using test::PageLines;
using test::ScanHarness;

// A stop flag that is never raised, so the scans and fetches given it read every line of a page.
const std::atomic<bool> kNoStop{false};
// Profiles for both registers, looked up once. Every scan and fetch below takes one, so the same
// functions are run against either register's layout.
const DetailProfile& kMs = DetailProfileOf(RegistryKind::MS);
const DetailProfile& kCt = DetailProfileOf(RegistryKind::CT);

// A record of `size` fields, the given ones set from UTF-8.
CompanyRecord Record(std::size_t size,
                     const std::vector<std::pair<std::size_t, std::string>>& set) {
  // Every field starts as an empty string. An expected record built here therefore also requires
  // that each field not listed stays empty.
  CompanyRecord record(size);
  // Values are stored as CP932 bytes, the encoding the pages are served in here, so the tests can
  // write their expectations as UTF-8 literals.
  for (const auto& [field, utf8] : set) record[field] = Cp932(utf8);
  return record;
}

// Condominium pages take the identifier as companySeq and rental pages as sv_licenseNo, after the
// origin with its port. Letters, digits and "-._~" pass unchanged. Every other byte becomes %XX in
// upper-case hex, for example "(" to %28, "&" to %26, "/" to %2F and a space to %20; bytes above
// 0x7F are treated the same way.
TEST(DetailUrls, AppendTheIdentifierPercentEncoded) {
  const std::string origin = "https://registry.test:8443";
  EXPECT_EQ(CondominiumSummaryUrl(origin, "0001234"),
            "https://registry.test:8443/TAKKEN/msGaiyo.do?companySeq=0001234");
  EXPECT_EQ(CondominiumOfficeUrl(origin, "Az-9._~"),
            "https://registry.test:8443/TAKKEN/msJimusyo.do?companySeq=Az-9._~");
  EXPECT_EQ(RentalSummaryUrl(origin, "09(01)1&x=/"),
            "https://registry.test:8443/TAKKEN/ctGaiyo.do?sv_licenseNo=09%2801%291%26x%3D%2F");
  EXPECT_EQ(RentalOfficeUrl(origin, "\x93\x8c 1"),
            "https://registry.test:8443/TAKKEN/ctJimusyo.do?sv_licenseNo=%93%8C%201");
}

TEST(CondominiumSummary, FillsEveryLabelUntilTheBaseAssets) {
  // Several rows probe the scan. The second row of the first-registration label overwrites the
  // first one, so the later value wins. A th with a class attribute is still a label, but one with
  // a blank inside the label text is not. The name and representative cells give the reading from
  // <p> and the name after it, including a name on the next line. Only the address is narrowed:
  // full-width digits, the dash and the ideographic space become ASCII, and trailing blanks go.
  // The license number keeps its full-width parentheses and digit. The license row after the base
  // assets is ignored.
  const auto lines = PageLines(
      "<table>\n"
      "<tr>\n<th>登録番号</th>\n<td> 国土交通大臣（３）第012345号 </td>\n</tr>\n"
      "<tr>\n  <th class=\"h\">登録の有効期間</th>\n<td>令和5年4月1日から</td>\n</tr>\n"
      "<tr>\n<th>法人・個人の別</th>\n<td>法人</td>\n</tr>\n"
      "<tr>\n<th>最初の登録年月日</th>\n<td>古い日付</td>\n</tr>\n"
      "<tr>\n<th>最初の登録年月日</th>\n<td>平成13年8月1日</td>\n</tr>\n"
      "<tr>\n<th>商号又は名称</th>\n<td><p>カブシキガイシャ</p>\n株式会社</td>\n</tr>\n"
      "<tr>\n<th>代表者の氏名</th>\n<td><p>ヤマダ タロウ</p>山田 太郎</td>\n</tr>\n"
      "<tr>\n<th>主たる事務所の所在地</th>\n<td>東京都港区１－２－３　ビル　</td>\n</tr>\n"
      "<tr>\n<th>資本 金</th>\n<td>別の行</td>\n</tr>\n"
      "<tr>\n<th>資本金</th>\n<td>1,000万円</td>\n</tr>\n"
      "<tr>\n<th>基準資産額</th>\n<td>5,000万円</td>\n</tr>\n"
      "<tr>\n<th>登録番号</th>\n<td>後の番号</td>\n</tr>\n"
      "</table>");
  CompanyRecord record(kCondominiumFieldCount);

  // The record is filled in place; fields the page does not name keep their prior values.
  ScanSummaryPage(kMs, lines, record, kNoStop);

  using namespace ms_field;
  EXPECT_EQ(record, Record(kCondominiumFieldCount, {{kLicenseNo, "国土交通大臣（３）第012345号"},
                                                    {kValidity, "令和5年4月1日から"},
                                                    {kEntityType, "法人"},
                                                    {kFirstRegistered, "平成13年8月1日"},
                                                    {kTradeName, "株式会社"},
                                                    {kTradeNameReading, "カブシキガイシャ"},
                                                    {kRepresentative, "山田 太郎"},
                                                    {kRepresentativeReading, "ヤマダ タロウ"},
                                                    {kAddress, "東京都港区1-2-3 ビル"},
                                                    {kCapital, "1,000万円"},
                                                    {kBaseAssets, "5,000万円"}}));
}

// A label is only taken when two more lines follow it: the value line and one after it, such as
// </tr>. A trailing newline alone does not count. The representative needs a <p> reading in its
// cell or nothing is stored. Upper-case TH is not recognised as a label on this page.
TEST(CondominiumSummary, NeedsTwoLinesAfterALabelAndAReadingForTheName) {
  using namespace ms_field;
  struct Case {
    std::string page;
    CompanyRecord expected;
  };
  const std::vector<Case> cases = {
      {"<th>資本金</th>\n<td>1</td>", Record(kCondominiumFieldCount, {})},
      {"<th>資本金</th>\n<td>1</td>\n", Record(kCondominiumFieldCount, {})},
      {"<th>資本金</th>\n<td>1</td>\n</tr>", Record(kCondominiumFieldCount, {{kCapital, "1"}})},
      {"<th>代表者の氏名</th>\n<td>山田 太郎</td>\n</tr>", Record(kCondominiumFieldCount, {})},
      {"<TH>資本金</TH>\n<td>1</td>\n</tr>", Record(kCondominiumFieldCount, {})},
  };
  // Each case starts from an empty record, so the comparison shows exactly which fields a page
  // sets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    CompanyRecord record(kCondominiumFieldCount);
    ScanSummaryPage(kMs, PageLines(c.page), record, kNoStop);
    EXPECT_EQ(record, c.expected);
  }
}

// An office page: a heading line, then the office name, the staff count, the
// address cell and the telephone cell.
std::string OfficeRow(const std::string& name, const std::string& address,
                      const std::string& phone) {
  // Seven lines per office: <tr>, the heading with the office number, then the name, staff count,
  // address and telephone cells, and </tr>. Some rental cases rely on that closing line being
  // present.
  return "<tr>\n<th>1</th>\n<td>" + name + "</td>\n<td>3名</td>\n<td>" + address + "</td>\n<td>" +
         phone + "</td>\n</tr>\n";
}

// `what` labels the trace; postal, address and phone are the expected UTF-8 values of those three
// fields after the office scan.
struct OfficeCase {
  std::string what;
  std::string officeName;  // UTF-8
  std::string page;        // UTF-8
  std::string postal, address, phone;
};

// The first row whose name cell equals the listed name wins, and a later row of the same name is
// ignored. The address cell splits at <br />: the postal code is before it, and the narrowed,
// trimmed address follows it. The condominium phone keeps its blanks. A cell without a break goes
// whole into the postal code, unnarrowed, and the summary address stays. A third piece after a
// second break is dropped. A name differing by a trailing blank matches nothing, and so does an
// empty listed name, even against an empty cell. A row that ends before its telephone line changes
// nothing.
TEST(CondominiumOffice, TakesTheFirstOfficeOfTheListedName) {
  const std::vector<OfficeCase> cases = {
      {"postal code and address", "支店",
       OfficeRow("本店", "〒1<br />本店の所在地", "03") +
           OfficeRow("支店", "〒530-0001<br />大阪府大阪市北区１－１　", " 06-1234-5678 ") +
           OfficeRow("支店", "〒2<br />二つ目", "07"),
       "〒530-0001", "大阪府大阪市北区1-1", " 06-1234-5678 "},
      {"cell without a break", "本店", OfficeRow("本店", "東京都港区虎ノ門１－１", "03"),
       "東京都港区虎ノ門１－１", "要約の所在地", "03"},
      {"third piece dropped", "本店", OfficeRow("本店", "〒3<br />港区<br />ビル", "03"), "〒3",
       "港区", "03"},
      {"name with a blank inside the cell", "本店", OfficeRow("本店 ", "〒1<br />x", "03"), "",
       "要約の所在地", ""},
      {"empty listed name", "", OfficeRow("", "〒1<br />x", "03"), "", "要約の所在地", ""},
      {"row cut short at the page end", "本店",
       "<th>1</th>\n<td>本店</td>\n<td>3名</td>\n<td>〒1<br />x</td>", "", "要約の所在地", ""},
  };
  using namespace ms_field;
  for (const OfficeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The address is seeded with a summary value so each case shows whether the office page
    // replaces it or leaves it.
    CompanyRecord record = Record(kCondominiumFieldCount, {{kAddress, "要約の所在地"}});
    ScanOfficePage(kMs, PageLines(c.page), Cp932(c.officeName), record, kNoStop);
    EXPECT_EQ(record, Record(kCondominiumFieldCount,
                             {{kPostalCode, c.postal}, {kAddress, c.address}, {kPhone, c.phone}}));
  }
}

// The rental scan does not stop at any label. The second entity-type row overwrites the first,
// giving "個人". Both validity rows are read into separate fields. The base-assets row is not a
// rental label and is skipped. The principal address splits at <br /> into postal code and
// narrowed address.
TEST(RentalSummary, FillsEveryLabelAndReadsThePageToTheEnd) {
  const auto lines = PageLines(
      "<table>\n"
      "<tr>\n<th>登録番号</th>\n<td>国土交通大臣（０１）第000123号</td>\n</tr>\n"
      "<tr>\n<th>有効期間（満了日）</th>\n<td>令和9年6月14日</td>\n</tr>\n"
      "<tr>\n<th>有効期間（起算日）</th>\n<td>令和4年6月15日</td>\n</tr>\n"
      "<tr>\n<th>最初の登録年月日</th>\n<td>令和4年6月15日</td>\n</tr>\n"
      "<tr>\n<th>法人・個人の別</th>\n<td>法人</td>\n</tr>\n"
      "<tr>\n<th>商号又は名称</th>\n<td><p>カブシキガイシャ</p>株式会社</td>\n</tr>\n"
      "<tr>\n<th>代表者の氏名</th>\n<td><p>ヤマダ タロウ</p> 山田 太郎 </td>\n</tr>\n"
      "<tr>\n<th>主たる事務所の所在地</th>\n<td>〒100-0001<br />東京都千代田区１－２</td>\n</tr>\n"
      "<tr>\n<th>基準資産額</th>\n<td>関係のない行</td>\n</tr>\n"
      "<tr>\n<th>電話番号</th>\n<td>03-1111-2222</td>\n</tr>\n"
      "<tr>\n<th>法人・個人の別</th>\n<td>個人</td>\n</tr>\n"
      "</table>");
  CompanyRecord record(kRentalFieldCount);

  ScanSummaryPage(kCt, lines, record, kNoStop);

  using namespace ct_field;
  EXPECT_EQ(record, Record(kRentalFieldCount, {{kLicenseNo, "国土交通大臣（０１）第000123号"},
                                               {kFirstRegistered, "令和4年6月15日"},
                                               {kValidFrom, "令和4年6月15日"},
                                               {kValidUntil, "令和9年6月14日"},
                                               {kEntityType, "個人"},
                                               {kTradeName, "株式会社"},
                                               {kTradeNameReading, "カブシキガイシャ"},
                                               {kRepresentative, "山田 太郎"},
                                               {kRepresentativeReading, "ヤマダ タロウ"},
                                               {kPostalCode, "〒100-0001"},
                                               {kAddress, "東京都千代田区1-2"},
                                               {kPhone, "03-1111-2222"}}));
}

// When the cell has no inner tag, the postal code keeps its prior value and the whole text becomes
// the address. With an attribute on td and no closing tag, the postal code is empty and the
// address joins the text from both sides of the break. Upper-case TD and BR still split: the
// postal code stays untrimmed ("〒 1 ") while the address loses its trailing ideographic space.
TEST(RentalSummary, SplitsTheHeadOfficeAddressAtItsFirstInnerTag) {
  struct Case {
    std::string valueLine;
    std::string postal, address;
  };
  const std::vector<Case> cases = {
      {"<td>〒100-0001<br />東京都千代田区１－２</td>", "〒100-0001", "東京都千代田区1-2"},
      {"<td>東京都千代田区１－２</td>", "前の値", "東京都千代田区1-2"},
      {"<td class=a>〒100-0001<br />東京都", "", "〒100-0001東京都"},
      {"  <TD>〒 1 <BR>東京都　</Td>", "〒 1 ", "東京都"},
  };
  using namespace ct_field;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueLine);
    // The postal code is seeded with "前の値" so a case can show that it was left alone rather than
    // cleared.
    CompanyRecord record = Record(kRentalFieldCount, {{kPostalCode, "前の値"}});
    ScanSummaryPage(kCt, PageLines("<th>主たる事務所の所在地</th>\n" + c.valueLine + "\n</tr>"),
                    record, kNoStop);
    EXPECT_EQ(record[kPostalCode], Cp932(c.postal));
    EXPECT_EQ(record[kAddress], Cp932(c.address));
  }
}

// On the rental office page the address is narrowed but not trimmed afterwards, so the ideographic
// space ends as one trailing ASCII blank. A cell without a break keeps the summary's postal code
// and address but still takes the telephone. An unlisted office keeps all three summary values.
// Without the </tr> after the telephone cell, the row is not read at all.
TEST(RentalOffice, ReplacesTheSummaryValuesOnlyFromABrokenAddressCell) {
  const std::vector<OfficeCase> cases = {
      {"postal code and address, not trimmed after narrowing", "支店",
       OfficeRow("支店", "〒530-0001<br />大阪府大阪市北区１－１　", "06-1234-5678") +
           OfficeRow("支店", "〒2<br />二つ目", "07"),
       "〒530-0001", "大阪府大阪市北区1-1 ", "06-1234-5678"},
      {"cell without a break", "支店", OfficeRow("支店", "大阪府", "06"), "要約の郵便番号",
       "要約の所在地", "06"},
      {"listed office not on the page", "本社", OfficeRow("支店", "〒1<br />x", "06"),
       "要約の郵便番号", "要約の所在地", "要約の電話"},
      {"four lines after the heading are not enough", "支店",
       "<th>1</th>\n<td>支店</td>\n<td>3名</td>\n<td>〒1<br />x</td>\n<td>06</td>",
       "要約の郵便番号", "要約の所在地", "要約の電話"},
  };
  using namespace ct_field;
  for (const OfficeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CompanyRecord summary = Record(
        kRentalFieldCount,
        {{kPostalCode, "要約の郵便番号"}, {kAddress, "要約の所在地"}, {kPhone, "要約の電話"}});
    // A copy of the summary values, so each case's expectation can be stated as a full record.
    CompanyRecord record = summary;
    ScanOfficePage(kCt, PageLines(c.page), Cp932(c.officeName), record, kNoStop);
    EXPECT_EQ(record, Record(kRentalFieldCount,
                             {{kPostalCode, c.postal}, {kAddress, c.address}, {kPhone, c.phone}}));
  }
}

// With the flag already raised, each scan handles the line it is on and then returns. On the
// summary page, the first label's value is still stored, but the second label is never reached.
// The office scan stops on its leading "<p>" line before any heading, so the record stays empty.
TEST(DetailScans, StopAfterTheCurrentLine) {
  const std::atomic<bool> stop{true};
  CompanyRecord record(kCondominiumFieldCount);
  ScanSummaryPage(kMs,
                  PageLines("<th>資本金</th>\n<td>1</td>\n<th>基準資産額</th>\n<td>2</td>\n</tr>"),
                  record, stop);
  EXPECT_EQ(record[ms_field::kCapital], "1");
  EXPECT_EQ(record[ms_field::kBaseAssets], "");

  CompanyRecord office(kRentalFieldCount);
  ScanOfficePage(kCt, PageLines("<p>\n" + OfficeRow("支店", "〒1<br />x", "06")), Cp932("支店"),
                 office, stop);
  EXPECT_EQ(office, CompanyRecord(kRentalFieldCount));
}

// Minimal summary pages. The condominium one ends at the base assets; the rental one carries the
// principal address with a break and a telephone row.
const std::string kMsSummary =
    "<th>登録番号</th>\n<td>第1号</td>\n<th>主たる事務所の所在地</th>\n<td>東京都港区１</td>\n"
    "<th>基準資産額</th>\n<td>5</td>\n</table>";
const std::string kCtSummary =
    "<th>主たる事務所の所在地</th>\n<td>〒100-0001<br />東京都千代田区１</td>\n"
    "<th>電話番号</th>\n<td>03-0000-0000</td>\n</table>";

// The identifier "12 3" is sent as 12%203 in both URLs. A condominium head office still fetches
// its office page, and the contacts come from there rather than from the summary's "東京都港区１". One
// pause is recorded after each request, 500 ms then 300 ms. The page-URL field holds the summary
// URL.
TEST(FetchBusinessDetails, CondominiumReadsBothPagesEvenForTheHeadOffice) {
  ScanHarness h;
  const std::string id = "12 3";
  h.http.SetPage(CondominiumSummaryUrl(h.ctx.origin, id), Cp932(kMsSummary));
  h.http.SetPage(CondominiumOfficeUrl(h.ctx.origin, id),
                 Cp932(OfficeRow("本店", "〒105-0001<br />東京都港区虎ノ門１－１", "03-1")));

  FetchBusinessDetails(h.ctx, kMs, id, Cp932("本店"));

  EXPECT_EQ(h.RequestTargets(),
            (std::vector<std::string>{
                "GET https://registry.test/TAKKEN/msGaiyo.do?companySeq=12%203",
                "GET https://registry.test/TAKKEN/msJimusyo.do?companySeq=12%203"}));
  EXPECT_EQ(h.PausesMs(), (std::vector<long long>{500, 300}));
  using namespace ms_field;
  ASSERT_EQ(h.sink.rows.size(), 1u);
  CompanyRecord expected = Record(kCondominiumFieldCount, {{kCompanyId, id},
                                                           {kLicenseNo, "第1号"},
                                                           {kOfficeName, "本店"},
                                                           {kPostalCode, "〒105-0001"},
                                                           {kAddress, "東京都港区虎ノ門1-1"},
                                                           {kPhone, "03-1"},
                                                           {kBaseAssets, "5"}});
  expected[kPageUrl] = "https://registry.test/TAKKEN/msGaiyo.do?companySeq=12%203";
  EXPECT_EQ(h.sink.rows[0], expected);
  EXPECT_EQ(h.counters.failedPages, 0);
}

// No page is registered with the fake transport, so every request fails. Condominium rows try both
// pages whatever the office. A rental head office asks only for its summary, so it fails one page.
// The row is written anyway, with just the identifier, office name and summary URL.
TEST(FetchBusinessDetails, PagesThatCannotBeFetchedAreCountedAndTheRowIsStillWritten) {
  struct Case {
    RegistryKind kind;
    std::string office;
    int failedPages;
  };
  const std::vector<Case> cases = {
      {RegistryKind::MS, "支店", 2},
      {RegistryKind::MS, "本店", 2},
      {RegistryKind::CT, "支店", 2},
      {RegistryKind::CT, "本店", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.office + (c.kind == RegistryKind::MS ? " MS" : " CT"));
    ScanHarness h;
    // The counter is seeded with 1 to show that failures add to the job's count rather than reset
    // it.
    h.counters.failedPages = 1;  // from an earlier business of the job
    const DetailProfile& profile = DetailProfileOf(c.kind);

    FetchBusinessDetails(h.ctx, profile, "7", Cp932(c.office));

    EXPECT_EQ(h.counters.failedPages, 1 + c.failedPages);
    ASSERT_EQ(h.sink.rows.size(), 1u);
    CompanyRecord expected(profile.fieldCount);
    expected[profile.companyIdField] = "7";
    expected[profile.officeNameField] = Cp932(c.office);
    expected[profile.pageUrlField] = SummaryUrl(profile, h.ctx.origin, "7");
    EXPECT_EQ(h.sink.rows[0], expected);
  }
}

// An answer on which nothing of the page asked for is found is no page of
// that business: it is asked for again, then counted as a failed page, and
// its row is one written with a failed page. A page that lacks only some of
// its labels is read as it is.
TEST(FetchBusinessDetails, AnAnswerWithNothingOfItsKindIsAFailedPage) {
  const std::string summary = Cp932(kMsSummary);
  const std::string office = Cp932(OfficeRow("支店", "〒1<br />x", "06"));
  const std::string failure = Cp932("<html>\n<H2>System Failure</H2>\n</html>");
  const std::string notice = Cp932("<html><title>メンテナンス中</title>\n<p>停止中</p></html>");
  // The summary page as a page in UTF-8 would send it.
  const std::string utf8Summary = "<th>登録番号</th>\n<td>第1号</td>\n</table>";
  struct Case {
    std::string what;
    std::string summary, office;
    std::vector<std::string> failed;  // the pages that failed
  };
  const std::vector<Case> cases = {
      {"whole pages", summary, office, {}},
      {"a summary page with one label only",
       Cp932("<th>登録番号</th>\n<td>第1号</td>\n</tr>"),
       office,
       {}},
      {"the failure page for the summary", failure, office, {"summary"}},
      {"a notice for the summary", notice, office, {"summary"}},
      {"the summary in UTF-8", utf8Summary, office, {"summary"}},
      {"an empty html for the summary", "<html></html>", office, {"summary"}},
      {"the failure page for the office page", summary, failure, {"office"}},
      {"a notice for both", notice, notice, {"summary", "office"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    // One retry: a failed page is requested twice, which is where the expected 2 + failed requests
    // comes from.
    h.ctx.retries = 1;
    h.http.SetPage(CondominiumSummaryUrl(h.ctx.origin, "1"), c.summary);
    h.http.SetPage(CondominiumOfficeUrl(h.ctx.origin, "1"), c.office);

    FetchBusinessDetails(h.ctx, kMs, "1", Cp932("支店"));

    // For example, "a notice for both" fails two pages: four requests, a count of 2, and both the
    // license number and phone left empty.
    const std::size_t failed = c.failed.size();
    EXPECT_EQ(h.http.Requests().size(), 2 + failed) << "each failed page asked for twice";
    EXPECT_EQ(h.counters.failedPages, static_cast<int>(failed));
    ASSERT_EQ(h.sink.rows.size(), 1u);
    const CompanyRecord& row = h.sink.rows[0];
    // c.failed lists the summary before the office, so front and back tell the two pages apart;
    // both are true in the case where both fail.
    const bool summaryFailed = failed > 0 && c.failed.front() == "summary";
    const bool officeFailed = failed > 0 && c.failed.back() == "office";
    EXPECT_EQ(row[ms_field::kLicenseNo].empty(), summaryFailed);
    EXPECT_EQ(row[ms_field::kPhone].empty(), officeFailed);
    // The row is recorded among rows with failed pages only when at least one page failed, and as
    // the exact row that was written.
    EXPECT_EQ(h.counters.rowsWithFailedPages,
              failed > 0 ? std::vector<CompanyRecord>{row} : std::vector<CompanyRecord>{});
    if (failed > 0) {
      // The first failure message names the page that failed first, as "summary page: " or "office
      // page: ".
      EXPECT_NE(h.counters.firstFailure.find(c.failed.front() + " page: "), std::string::npos)
          << h.counters.firstFailure;
    }
  }
}

// A stop before every page a row needs was fetched and read drops that row,
// whichever page it interrupts; a transfer a stop ended is not a failed page.
TEST(FetchBusinessDetails, AStopBeforeTheLastPageWasReadDropsTheRow) {
  // The stop is raised either when request `stopAtRequest` is made or during the pause after it.
  // Either way no row is written, no failure is counted even when the stopped transfer reports an
  // error, and `requests` shows that nothing is fetched after the stop.
  struct Case {
    std::string what;
    RegistryKind kind;
    std::string office;
    std::size_t stopAtRequest;  // 1-based; the stop comes with this request
    bool stopInPause;           // ...or during the pause after it
    bool transferFails;         // the stopped transfer reports a failure
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"MS, summary page", RegistryKind::MS, "支店", 1, false, false, 1},
      {"MS, summary transfer ended by the stop", RegistryKind::MS, "支店", 1, false, true, 1},
      {"MS, office page", RegistryKind::MS, "本店", 2, false, false, 2},
      {"MS, pause after the office page", RegistryKind::MS, "支店", 2, true, false, 2},
      {"CT, summary page", RegistryKind::CT, "支店", 1, false, false, 1},
      {"CT, office page ended by the stop", RegistryKind::CT, "支店", 2, false, true, 2},
      {"CT head office, pause after its only page", RegistryKind::CT, "本店", 1, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    const DetailProfile& profile = DetailProfileOf(c.kind);
    const std::string summary = c.kind == RegistryKind::MS ? kMsSummary : kCtSummary;
    h.http.SetPage(SummaryUrl(profile, h.ctx.origin, "1"), Cp932(summary));
    h.http.SetPage(OfficeUrl(profile, h.ctx.origin, "1"),
                   Cp932(OfficeRow(c.office, "〒1<br />x", "06")));
    if (c.transferFails) {
      // The same request that carries the stop is made to fail, modelling a transfer that the stop
      // cut off.
      h.http.FailRequest(c.stopAtRequest);
    }
    // The hook runs as each request is made; the count already includes that request, so a
    // stopAtRequest of 1 fires on the first.
    h.http.OnRequest([&h, &c](const test::FakeTransport::Request&) {
      if (!c.stopInPause && h.http.Requests().size() == c.stopAtRequest) h.stop = true;
    });
    // Replacing the pause lets the stop arrive between a finished request and the next step; the
    // real wait is skipped.
    h.ctx.pause = [&h, &c](std::chrono::milliseconds) {
      if (c.stopInPause && h.http.Requests().size() == c.stopAtRequest) h.stop = true;
    };

    FetchBusinessDetails(h.ctx, profile, "1", Cp932(c.office));

    EXPECT_EQ(h.http.Requests().size(), c.requests);
    EXPECT_TRUE(h.sink.rows.empty());
    EXPECT_EQ(h.counters.failedPages, 0);
  }
}

// A rental head office ("本店") fetches only the summary and takes its postal code, address and
// telephone from it. Any other office also fetches the office page and takes its own row there,
// even though "本店" is listed first. In both cases the page-URL field is the summary URL.
TEST(FetchBusinessDetails, RentalHeadOfficeTakesItsContactsFromTheSummaryPage) {
  struct Case {
    std::string office;
    std::vector<std::string> requested;
    std::string postal, address, phone;
  };
  // The literal origin equals the harness's origin, as the earlier URL expectations show, so these
  // URLs match what the fetch asks for.
  const std::string summaryUrl = RentalSummaryUrl("https://registry.test", "5");
  const std::string officeUrl = RentalOfficeUrl("https://registry.test", "5");
  const std::vector<Case> cases = {
      {"本店", {"GET " + summaryUrl}, "〒100-0001", "東京都千代田区1", "03-0000-0000"},
      {"本社", {"GET " + summaryUrl, "GET " + officeUrl}, "〒530-0001", "大阪府1", "06-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.office);
    ScanHarness h;
    h.http.SetPage(summaryUrl, Cp932(kCtSummary));
    h.http.SetPage(officeUrl, Cp932(OfficeRow("本店", "〒1<br />本店", "03") +
                                    OfficeRow("本社", "〒530-0001<br />大阪府１", "06-1")));

    FetchBusinessDetails(h.ctx, kCt, "5", Cp932(c.office));

    EXPECT_EQ(h.RequestTargets(), c.requested);
    ASSERT_EQ(h.sink.rows.size(), 1u);
    using namespace ct_field;
    CompanyRecord expected = Record(kRentalFieldCount, {{kCompanyId, "5"},
                                                        {kOfficeName, c.office},
                                                        {kPostalCode, c.postal},
                                                        {kAddress, c.address},
                                                        {kPhone, c.phone}});
    expected[kPageUrl] = summaryUrl;
    EXPECT_EQ(h.sink.rows[0], expected);
  }
}

// The rows of one business share one fetch of its pages, also when another
// business comes between them, and each row equals the row read on its own.
TEST(FetchBusinessDetails, EachBusinessPagesAreFetchedOnce) {
  struct Case {
    RegistryKind kind;
    std::vector<std::string> requested;  // identifier and page: "A summary", ...
  };
  const std::vector<Case> cases = {
      {RegistryKind::MS, {"A summary", "A office", "B summary", "B office"}},
      {RegistryKind::CT, {"A summary", "A office", "B summary"}},
  };
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"A", "本店"}, {"A", "支店"}, {"B", "本店"}, {"A", "二号店"}, {"A", "本店"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind == RegistryKind::MS ? "MS" : "CT");
    const DetailProfile& profile = DetailProfileOf(c.kind);
    const std::string summary = c.kind == RegistryKind::MS ? kMsSummary : kCtSummary;
    // Both businesses get identical pages apart from the addresses, so a fresh harness can
    // reproduce any single row.
    auto setPages = [&](test::FakeTransport& http, const std::string& origin) {
      for (const std::string id : {"A", "B"}) {
        http.SetPage(SummaryUrl(profile, origin, id), Cp932(summary));
        http.SetPage(OfficeUrl(profile, origin, id),
                     Cp932(OfficeRow("本店", "〒1<br />本店の所在地" + id, "01") +
                           OfficeRow("支店", "〒2<br />支店の所在地" + id, "02") +
                           OfficeRow("二号店", "〒3<br />二号店の所在地" + id, "03")));
      }
    };
    ScanHarness h;
    setPages(h.http, h.ctx.origin);
    for (const auto& [id, office] : rows) FetchBusinessDetails(h.ctx, profile, id, Cp932(office));

    std::vector<std::string> expectedTargets;
    for (const std::string& what : c.requested) {
      // Each entry starts with its one-letter identifier, followed by the page kind.
      const std::string id = what.substr(0, 1);
      expectedTargets.push_back("GET " + (what.ends_with("summary")
                                              ? SummaryUrl(profile, h.ctx.origin, id)
                                              : OfficeUrl(profile, h.ctx.origin, id)));
    }
    EXPECT_EQ(h.RequestTargets(), expectedTargets);
    ASSERT_EQ(h.sink.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Every row is compared with a fetch of that row alone in a new harness, proving that the
      // shared fetch changes no value.
      ScanHarness alone;
      setPages(alone.http, alone.ctx.origin);
      FetchBusinessDetails(alone.ctx, profile, rows[i].first, Cp932(rows[i].second));
      ASSERT_EQ(alone.sink.rows.size(), 1u);
      EXPECT_EQ(h.sink.rows[i], alone.sink.rows[0]) << "row " << i;
    }
  }
}

// A page that still fails is remembered for its business like one that came:
// the further rows of the business ask for nothing, and it is counted once.
TEST(FetchBusinessDetails, APageThatFailedIsAskedForOncePerBusiness) {
  // A's summary is made to fail on the first request, and A's office page is never registered. B
  // has only a summary. A's failed pages are remembered, so its later rows, including the one
  // after B, request nothing. The count of 3 is A's summary, A's office page and B's office page.
  // Only row 3, from B, has the license number.
  ScanHarness h;
  h.http.SetPage(CondominiumSummaryUrl(h.ctx.origin, "A"), Cp932(kMsSummary));
  h.http.SetPage(CondominiumSummaryUrl(h.ctx.origin, "B"), Cp932(kMsSummary));
  h.http.FailRequest(1);

  for (const char* office : {"本店", "支店", "二号店"}) {
    FetchBusinessDetails(h.ctx, kMs, "A", Cp932(office));
  }
  FetchBusinessDetails(h.ctx, kMs, "B", Cp932("本店"));
  FetchBusinessDetails(h.ctx, kMs, "A", Cp932("三号店"));

  // Neither page of A came (the office pages are absent from this register).
  EXPECT_EQ(h.RequestTargets(), (std::vector<std::string>{
                                    "GET " + CondominiumSummaryUrl(h.ctx.origin, "A"),
                                    "GET " + CondominiumOfficeUrl(h.ctx.origin, "A"),
                                    "GET " + CondominiumSummaryUrl(h.ctx.origin, "B"),
                                    "GET " + CondominiumOfficeUrl(h.ctx.origin, "B"),
                                }));
  EXPECT_EQ(h.counters.failedPages, 3);
  ASSERT_EQ(h.sink.rows.size(), 5u);
  for (std::size_t i : {0, 1, 2, 4}) {
    EXPECT_EQ(h.sink.rows[i][ms_field::kLicenseNo], "") << i;
    EXPECT_EQ(h.sink.rows[i][ms_field::kAddress], "") << i;
  }
  EXPECT_EQ(h.sink.rows[3][ms_field::kLicenseNo], Cp932("第1号"));
  EXPECT_TRUE(h.counters.unlistedOffices.empty());
}

// An office the office page does not list is counted with its business, and
// its row gets no other office's contacts: the head office keeps the summary
// page's principal office, any other office's columns stay empty.
TEST(FetchBusinessDetails, AnOfficeNotOnTheOfficePageIsCountedAndGetsNoOtherContacts) {
  // The office page lists only "京都営業所". Non-head offices get empty contacts. The condominium head
  // office keeps the summary's address "東京都港区1" but no postal code or phone. Each case records one
  // unlisted office with the identifier, trade name and office name. The summary gives the trade
  // name on its own line for condominium pages and on the reading's line for rental ones.
  struct Case {
    RegistryKind kind;
    std::string office;
    std::string address;  // UTF-8; the postal code and the telephone stay empty
  };
  const std::vector<Case> cases = {
      {RegistryKind::MS, "京都支店", ""},
      {RegistryKind::MS, "本店", "東京都港区1"},
      {RegistryKind::CT, "京都支店", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.office + (c.kind == RegistryKind::MS ? " MS" : " CT"));
    ScanHarness h;
    const DetailProfile& profile = DetailProfileOf(c.kind);
    const std::string summary =
        c.kind == RegistryKind::MS
            ? "<th>商号又は名称</th>\n<td><p>ヨミ</p>\n京都商事</td>\n" + kMsSummary
            : "<th>商号又は名称</th>\n<td><p>ヨミ</p>京都商事</td>\n</tr>\n" + kCtSummary;
    h.http.SetPage(SummaryUrl(profile, h.ctx.origin, "9"), Cp932(summary));
    h.http.SetPage(OfficeUrl(profile, h.ctx.origin, "9"),
                   Cp932(OfficeRow("京都営業所", "〒600-0001<br />京都府", "075")));

    FetchBusinessDetails(h.ctx, profile, "9", Cp932(c.office));

    ASSERT_EQ(h.sink.rows.size(), 1u);
    const CompanyRecord& row = h.sink.rows[0];
    EXPECT_EQ(row[profile.officeNameField], Cp932(c.office));
    EXPECT_EQ(row[profile.postalField], "");
    EXPECT_EQ(row[profile.addressField], Cp932(c.address));
    EXPECT_EQ(row[profile.phoneField], "");
    EXPECT_EQ(row[profile.tradeNameField], Cp932("京都商事"));
    EXPECT_EQ(h.counters.failedPages, 0);
    EXPECT_EQ(h.counters.unlistedOffices,
              (std::vector<UnlistedOffice>{{"9", Cp932("京都商事"), Cp932(c.office)}}));
  }
}

// CP932 of two UTF-8 texts with raw bytes between them.
std::string WithBytes(const std::string& before, const std::string& bytes,
                      const std::string& after) {
  // The middle bytes are spliced in unconverted, so a case can place exact bytes that are no CP932
  // text.
  return Cp932(before) + bytes + Cp932(after);
}

// A byte that is no CP932 character makes a page a failed one where it hides
// markup the scan looks for; inside a value it stays (the output writes "?").
TEST(FetchBusinessDetails, BrokenBytesThatHideMarkupFailThePage) {
  // Both fetches are for the same business, so the second must be served from memory, including
  // for a damaged page. A stray byte before a heading or inside a label or office name fails that
  // page, emptying the fields it would give. Inside a value, or inside the postal code, it is kept
  // verbatim in the field.
  struct Case {
    std::string what;
    std::string summary, office;  // CP932 bytes
    int failedPages;
    std::string licenseNo, postal;  // what the row gets, CP932 bytes
  };
  const std::string licenseRow = "<th>登録番号</th>\n<td>第1号</td>\n</tr>\n";
  const std::string officeRest = "</td>\n<td>3名</td>\n<td>〒1<br />x</td>\n<td>06</td>\n</tr>\n";
  const std::string summary = Cp932(licenseRow);
  const std::string office = Cp932(OfficeRow("支店", "〒1<br />x", "06"));
  const std::string first = Cp932("第1号");
  const std::string postal = Cp932("〒1");
  const std::vector<Case> cases = {
      {"clean pages", summary, office, 0, first, postal},
      {"lone lead byte before a heading", WithBytes("", "\x82", licenseRow), office, 1, "", postal},
      {"lone lead byte inside a label",
       WithBytes("<th>登録番号", "\x82", "</th>\n<td>第1号</td>\n</tr>\n"), office, 1, "", postal},
      {"broken bytes inside a value",
       WithBytes("<th>登録番号</th>\n<td>第1号", "\x82\xFD", "</td>\n</tr>\n"), office, 0,
       first + "\x82\xFD", postal},
      {"lone lead byte before an office heading", summary,
       WithBytes("<tr>\n", "\x82", "<th>1</th>\n<td>支店" + officeRest), 1, first, ""},
      {"lone lead byte in an office name", summary,
       WithBytes("<tr>\n<th>1</th>\n<td>支店", "\x82", officeRest), 1, first, ""},
      {"lone lead byte inside the postal code", summary,
       WithBytes("<tr>\n<th>1</th>\n<td>支店</td>\n<td>3名</td>\n<td>〒1", "\x82",
                 "<br />x</td>\n<td>06</td>\n</tr>\n"),
       0, first, postal + "\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    h.http.SetPage(CondominiumSummaryUrl(h.ctx.origin, "1"), c.summary);
    h.http.SetPage(CondominiumOfficeUrl(h.ctx.origin, "1"), c.office);

    FetchBusinessDetails(h.ctx, kMs, "1", Cp932("支店"));
    FetchBusinessDetails(h.ctx, kMs, "1", Cp932("支店"));

    EXPECT_EQ(h.http.Requests().size(), 2u) << "a damaged page is not asked for again";
    EXPECT_EQ(h.counters.failedPages, c.failedPages);
    // Only damaged pages produce a first-failure message, and it begins with the page's URL under
    // the register path.
    EXPECT_EQ(h.counters.firstFailure.starts_with("damaged page (https://registry.test/TAKKEN/"),
              c.failedPages > 0)
        << h.counters.firstFailure;
    ASSERT_EQ(h.sink.rows.size(), 2u);
    for (const CompanyRecord& row : h.sink.rows) {
      EXPECT_EQ(row[ms_field::kLicenseNo], c.licenseNo);
      EXPECT_EQ(row[ms_field::kPostalCode], c.postal);
    }
    EXPECT_TRUE(h.counters.unlistedOffices.empty());
  }
}

TEST(DetailPageCache, KeepsTheMostRecentBusinessesWithinItsLimits) {
  struct Case {
    std::string what;
    std::size_t maxBusinesses, maxBytes;
    std::vector<std::string> stillCached;
  };
  const std::vector<Case> cases = {
      {"count limit drops the least recent", 2, 1 << 20, {"C", "A"}},
      {"byte limit drops the least recent", 8, 2500, {"C", "A"}},
      {"the most recent stays whatever its size", 8, 10, {"C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each business gets about 1000 bytes of office lines, and the order A, B, A, C is trimmed
    // after each step. Under the count limit of 2, the second use of A makes it recent, so C's
    // arrival drops B. Under the 2500-byte limit, two entries fit but three do not, so B again
    // goes. Under a 10-byte limit, each step keeps only the newest, which leaves C alone.
    DetailPageCache cache(c.maxBusinesses, c.maxBytes);
    for (const std::string id : {"A", "B", "A", "C"}) {
      cache.Entry(id).officeLines = std::vector<std::string>(1, std::string(1000, 'x'));
      cache.Trim();
    }
    for (const std::string id : {"A", "B", "C"}) {
      const bool expected =
          std::find(c.stillCached.begin(), c.stillCached.end(), id) != c.stillCached.end();
      EXPECT_EQ(cache.Holds(id), expected) << id;
    }
  }
}

}  // namespace
}  // namespace qv
