#include "job/output_format.h"

#include <algorithm>
#include <cctype>

namespace qv {

OutputFormat FormatOfName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".xlsx" ? OutputFormat::Xlsx : OutputFormat::Csv;
}

}  // namespace qv
