// Writes the rows of COUNT condominium-management businesses (every second
// one with a branch office, as tools/sample-register/generate_businesses.py
// invents them) as a retrieval would: the CSV file, and for a workbook then the
// workbook made of that file's rows, as a run ends. bench/output_formats.sh
// runs it and measures it.
//     quorvane-output-bench csv|xlsx COUNT FILE
#include <atomic>
#include <cstdio>
#include <string>

#include "job/output_file.h"
#include "job/workbook_file.h"
#include "platform/cp932.h"
#include "platform/temp_folder.h"

namespace {

// Spells n in full-width digits, one glyph per decimal digit, so 42 gives "４２". n must be
// non-negative, because each character of to_string(n) indexes the table by c - '0'.
std::string Wide(int n) {
  static const char* const kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string text;
  for (char c : std::to_string(n)) text += kDigits[c - '0'];
  return text;
}

// Zero-pads the last four decimal digits, so 7 gives "0007" and 12345 gives "2345". The postal
// codes and telephone tails use it.
std::string Four(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", n % 10000);
  return text;
}

// Fills one business row in CSV column order. branch picks the office name, the 530- postal
// prefix, the Osaka address and the 06 number. Japanese text goes through Cp932, while the id,
// phone and URL stay ASCII as built. Ids start at 9000000, so n = 3 gives "9000003".
qv::CompanyRecord Row(int n, bool branch) {
  const std::string wide = Wide(n);
  const std::string id = std::to_string(9000000 + n);
  return {id,
          qv::Cp932("国土交通大臣（" + Wide(1 + n % 5) + "）第" + Wide(100 + n * 7) + "号"),
          qv::Cp932("令和５年４月１日から令和１０年３月３１日まで"),
          qv::Cp932("法人"),
          qv::Cp932("平成１３年８月１日"),
          qv::Cp932("株式会社見本管理" + wide),
          qv::Cp932("カブシキガイシャミホンカンリ" + wide),
          qv::Cp932("見本　太郎"),
          qv::Cp932("ミホン　タロウ"),
          qv::Cp932(branch ? "支店" : "本店"),
          qv::Cp932("〒" + std::string(branch ? "530-" : "100-") + Four(n)),
          qv::Cp932(branch ? "大阪府大阪市北区見本町" + std::to_string(n) + "-2"
                           : "東京都千代田区見本町" + std::to_string(n) + "-1-1"),
          (branch ? "06-5550-" : "03-5550-") + Four(n),
          qv::Cp932("10,000,000円"),
          qv::Cp932("20,000,000円"),
          "https://register.example/TAKKEN/msGaiyo.do?companySeq=" + id};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quorvane-output-bench csv|xlsx COUNT FILE\n");
    return 2;
  }
  const std::string format = argv[1];
  const int count = std::stoi(argv[2]);
  // Handed to OutputFile as a job would hand over its outcome; main never reads it afterward.
  std::atomic<qv::JobOutcome> outcome{qv::JobOutcome::NoRecords};
  try {
    const std::filesystem::path file = argv[3];
    const std::filesystem::path csvPath =
        format == "csv" ? file : std::filesystem::path(file.string() + ".part");
    {
      // The inner scope ends csv's life before the workbook step reads the file it wrote.
      qv::OutputFile csv(csvPath, outcome);
      csv.WriteLine(qv::CsvHeader(qv::RegistryKind::MS));
      // Each n adds a head-office row, and each odd n also adds a branch row. COUNT 4 gives 6
      // rows: n = 0 to 3, plus branches for 1 and 3.
      for (int n = 0; n < count; ++n) {
        csv.AppendCompanyRecord(Row(n, false));
        if (n % 2 == 1) csv.AppendCompanyRecord(Row(n, true));
      }
      csv.Close();
    }
    if (format != "csv") {
      // The scratch folder lives until the workbook is written, and the part file is removed after
      // that.
      const qv::PrivateTempFolder scratch;
      qv::WriteWorkbookFile(file, csvPath, {12}, {}, nullptr, scratch.Path(), file);
      std::filesystem::remove(csvPath);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    // Failures in writing either file end with status 1, kept apart from the 2 for bad usage.
    return 1;
  }
  return 0;
}
