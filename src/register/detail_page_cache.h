// The detail pages of the businesses read last, so that the rows of one
// business (one per listed office) cost one fetch of its pages per job.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct CachedBusiness {
  std::string businessId;
  // The row's fields after the summary scan; absent until a summary page was
  // fetched and read in full.
  std::optional<std::vector<std::string>> summaryFields;
  // The office page's lines; absent until it was fetched.
  std::optional<std::vector<std::string>> officeLines;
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
