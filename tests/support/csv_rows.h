// Reads a CSV the way a spreadsheet would: quoted fields, doubled quotes,
// CR LF between rows. Says whether the text was whole rows only.
#pragma once

#include <string>
#include <vector>

namespace qv::test {

struct CsvRows {
  std::vector<std::vector<std::string>> rows;  // field bytes, quotes removed
  bool whole = true;                           // every row quoted throughout and ended by CR LF
};

enum class CsvReader {
  Bytes,  // every byte on its own
  Cp932,  // as a Shift-JIS reader: a lead byte takes the next byte along, whatever it is
};

inline CsvRows ParseCsv(const std::string& text, CsvReader reader = CsvReader::Bytes) {
  auto leadByte = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  };
  CsvRows csv;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> row;
    for (;;) {
      if (i >= text.size() || text[i] != '"') {
        csv.whole = false;
        return csv;
      }
      std::string field;
      for (++i;; ++i) {
        if (i >= text.size()) {
          csv.whole = false;
          return csv;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field.push_back('"');
            ++i;
            continue;
          }
          ++i;
          break;
        }
        if (reader == CsvReader::Cp932 && leadByte(text[i]) && i + 1 < text.size()) {
          field.push_back(text[i++]);
        }
        field.push_back(text[i]);
      }
      row.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (text.compare(i, 2, "\r\n") == 0) {
        i += 2;
        break;
      }
      csv.whole = false;
      return csv;
    }
    csv.rows.push_back(std::move(row));
  }
  return csv;
}

}  // namespace qv::test
