// The detail pages of the businesses read last, so that the rows of one
// business (one per listed office) cost one fetch of its pages per job.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// A page that could not be fetched or read is remembered like one that was,
// so that each page of a business is asked for once however it went.
struct CachedBusiness {
  std::string businessId;
  // The row's fields after the summary page was asked for: what the page
  // gave, or the bare row when it failed. Absent until it was asked for.
  std::optional<std::vector<std::string>> summaryFields;
  // The office page's lines, none when it failed; absent until it was asked for.
  std::optional<std::vector<std::string>> officeLines;
  bool officePageFailed = false;
  bool summaryPageFailed = false;  // the summary fields are the bare row
};

class DetailPageCache {
 public:
  static constexpr std::size_t kDefaultBusinesses = 16;
  static constexpr std::size_t kDefaultBytes = std::size_t{4} << 20;

  explicit DetailPageCache(std::size_t maxBusinesses = kDefaultBusinesses,
                           std::size_t maxBytes = kDefaultBytes);

  // The entry of `businessId`, found or made, now the most recent one. The
  // reference stays valid until the next call of Entry or Trim.
  CachedBusiness& Entry(const std::string& businessId);

  // Whether `businessId` has an entry; does not change the order.
  bool Holds(const std::string& businessId) const;

  // The entry of `businessId`, or null; does not change the order.
  const CachedBusiness* Find(const std::string& businessId) const;

  // Drops the least recent entries until at most the limits are held; the
  // most recent entry always stays, whatever its size.
  void Trim();

 private:
  std::size_t maxBusinesses_;
  std::size_t maxBytes_;
  std::list<CachedBusiness> entries_;  // most recent first
};

}  // namespace qv
