// One condominium job that meets every kind of loss, on the fake transport:
// the register's pages for it and the criteria that search them.
#pragma once

#include <string>
#include <vector>

#include "job/job_losses.h"
#include "platform/cp932.h"
#include "register/criteria.h"
#include "register/detail_pages.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"

namespace qv::test {

// Registration numbers 1 to 2, so that a page cut short is read again in
// ranges, and a range of one number cannot be split any further.
inline SearchCriteria EveryLossCriteria() {
  SearchCriteria criteria;
  criteria.kind = RegistryKind::MS;
  criteria.prefectures = {0, 1, 2, 3, 4};
  criteria.licenseNoFrom = "1";
  criteria.licenseNoTo = "2";
  return criteria;
}

// What each prefecture of EveryLossCriteria() meets:
//   0 北海道: 5 announced, 1 listed; in ranges, number 1 announces 3 and lists
//     1 (cut), number 2 none: 2 rows no range listed
//   1 青森県: a count that is not a number
//   2 岩手県: a row without an identifier, a business whose pages fail, and
//     one whose office its office page does not list and whose summary page
//     holds a byte that is no Shift-JIS character inside a value
//   3 宮城県: the register's failure page
//   4 秋田県: searched after the failure, not read
inline void EveryLossPages(FakeTransport& http, const std::string& origin) {
  http.SetPage(CondominiumSummaryUrl(origin, "0001"),
               CondominiumSummaryPage("国土交通大臣（１）第1号", "株式会社一号", "イチゴウ",
                                      "北海道札幌市１－１"));
  http.SetPage(CondominiumOfficeUrl(origin, "0001"),
               OfficePage({{"本店", "〒060-0001<br />北海道札幌市１－１", "011-000-0000"}}));
  http.AddSearchPage(ResultPage("5", {{"0001", "本店"}}));
  http.AddSearchPage(ResultPage("3", {{"0001", "本店"}}));
  http.AddSearchPage(ResultPage("0", {}));
  http.AddSearchPage(ResultPage("abc", {{"0001", "本店"}}));
  std::string broken =
      CondominiumSummaryPage("国土交通大臣（１）第2号", "株式会社二号", "ニゴウ", "岩手県盛岡市１");
  broken.insert(broken.find(Cp932("株式会社二号")), "\xFD");
  http.SetPage(CondominiumSummaryUrl(origin, "0002"), broken);
  http.SetPage(CondominiumOfficeUrl(origin, "0002"),
               OfficePage({{"本店", "〒020-0001<br />岩手県盛岡市１", "019-000-0000"}}));
  http.AddSearchPage(ResultPage("3", {{"", "本店"}, {"0404", "本店"}, {"0002", "京都支店"}}));
  http.AddSearchPage(FailurePage());
  http.AddSearchPage(ResultPage("1", {{"0001", "本店"}}));
}

struct ExpectedLoss {
  LossKind kind;
  int count;
  std::vector<int> prefectures;
};

inline std::vector<ExpectedLoss> EveryLossExpected() {
  return {
      {LossKind::PrefectureFailed, 1, {3}}, {LossKind::NotReadAfterFailure, 1, {4}},
      {LossKind::CountUnreadable, 1, {1}},  {LossKind::PrefectureCut, 1, {0}},
      {LossKind::RowsNotListed, 2, {0}},    {LossKind::RowsWithoutIdentifier, 1, {2}},
      {LossKind::PagesFailed, 2, {2}},      {LossKind::OfficesNotListed, 1, {2}},
      {LossKind::BytesReplaced, 1, {2}},
  };
}

}  // namespace qv::test
