/*
 * Builds small fake register pages as UTF-8 text and converts each one to CP932 as its last step,
 * so callers pass UTF-8 values and get back the bytes the scanners read. Every tag sits on its own
 * line ending in CRLF. Summary and office pages share kPageTop and kPageEnd, and each summary
 * field is one Heading row. ResultPage writes its own top, with the count paragraph before the
 * table. Values are put into the markup exactly as given, so a test can place raw markup such as
 * "<br />" in a cell.
 */
#include "support/register_pages.h"

#include "platform/cp932.h"

namespace qv::test {

namespace {

// One labelled row: th and td each on their own CRLF line, with the value inserted as is.
std::string Heading(const std::string& label, const std::string& value) {
  return "<tr>\r\n<th>" + label + "</th>\r\n<td>" + value + "</td>\r\n</tr>\r\n";
}

constexpr const char* kPageTop = "<html>\r\n<body>\r\n<table>\r\n";
constexpr const char* kPageEnd = "</table>\r\n</body>\r\n</html>\r\n";

}  // namespace

// The count text goes in unchanged, so a test can announce a count that is not a number, such as
// "abc".
std::string ResultPage(const std::string& countText, const std::vector<ListedOffice>& rows) {
  std::string page = "<html>\r\n<body>\r\n<p style=\"count\">検索結果：" + countText + "件</p>\r\n";
  page += "<table>\r\n<tr>\r\n<th>No</th>\r\n<th>商号</th>\r\n</tr>\r\n";
  int number = 0;
  for (const ListedOffice& row : rows) {
    // Rows are numbered from 1 in the "no" cell, in the order given.
    page += "<tr>\r\n<td class=\"no\">" + std::to_string(++number) + "</td>\r\n<td>\r\n";
    // An empty businessId gives a link with no onclick, which is how a row without an identifier
    // is made.
    page += row.businessId.empty()
                ? "<a href=\"#\">\r\n"
                : "<a href=\"#\" onclick=\"detail('" + row.businessId + "'); return false;\">\r\n";
    // The link text is always the same; only the onclick and the office cell tell rows apart.
    page += "商号</a></td>\r\n<td>" + row.officeName + "</td>\r\n</tr>\r\n";
  }
  page += kPageEnd;
  return Cp932(page);
}

std::string FailurePage() {
  return Cp932(
      "<html>\r\n<body>\r\n<H2>System Failure</H2>\r\n<p>エラー</p>\r\n</body>\r\n</html>\r\n");
}

std::string CondominiumSummaryPage(const std::string& registrationNo, const std::string& name,
                                   const std::string& nameReading, const std::string& address) {
  std::string page = kPageTop;
  page += Heading("登録番号", registrationNo);
  page += Heading("登録の有効期間", "令和５年４月１日から令和１０年３月３１日まで");
  page += Heading("法人・個人の別", "法人");
  page += Heading("最初の登録年月日", "平成１３年８月１日");
  // Unlike the rental page, the reading sits in its own paragraph and the name follows on the next
  // line, so the name cell spans two lines.
  page += "<tr>\r\n<th>商号又は名称</th>\r\n<td><p>" + nameReading + "</p>\r\n" + name +
          "</td>\r\n</tr>\r\n";
  page += Heading("代表者の氏名", "<p>ヤマダ タロウ</p>山田 太郎");
  page += Heading("主たる事務所の所在地", address);
  page += Heading("資本金", "1,000万円");
  page += Heading("基準資産額", "5,000万円");
  page += kPageEnd;
  return Cp932(page);
}

std::string RentalSummaryPage(const std::string& registrationNo, const std::string& name,
                              const std::string& nameReading, const std::string& addressCell,
                              const std::string& phone) {
  std::string page = kPageTop;
  page += Heading("登録番号", registrationNo);
  page += Heading("最初の登録年月日", "令和４年６月１５日");
  page += Heading("有効期間（起算日）", "令和４年６月１５日");
  page += Heading("有効期間（満了日）", "令和９年６月１４日");
  page += Heading("法人・個人の別", "法人");
  page += Heading("商号又は名称", "<p>" + nameReading + "</p>" + name);
  page += Heading("代表者の氏名", "<p>スズキ ハナコ</p>鈴木 花子");
  page += Heading("主たる事務所の所在地", addressCell);
  page += Heading("電話番号", phone);
  page += kPageEnd;
  return Cp932(page);
}

std::string OfficePage(const std::vector<OfficeEntry>& offices) {
  std::string page = kPageTop;
  int number = 0;
  for (const OfficeEntry& office : offices) {
    // Cells in order: running number, office name, a fixed "業務" cell, address cell, phone.
    page += "<tr>\r\n<th>" + std::to_string(++number) + "</th>\r\n<td>" + office.name +
            "</td>\r\n<td>業務</td>\r\n<td>" + office.addressCell + "</td>\r\n<td>" + office.phone +
            "</td>\r\n</tr>\r\n";
  }
  page += kPageEnd;
  return Cp932(page);
}

}  // namespace qv::test
