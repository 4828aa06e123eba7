/*
 * Keeps the detail-page results of recently read businesses in one list, most recent first,
 * bounded by an entry count and an approximate byte total. Entry moves a found entry to the front
 * or adds an empty one there. Trim then drops entries from the back. Find and Holds search without
 * reordering.
 */
#include "register/detail_page_cache.h"

#include <algorithm>

namespace qv {

namespace {

// Absent texts count zero; each present string adds its length plus the size of a std::string
// object.
std::size_t BytesOf(const std::optional<std::vector<std::string>>& texts) {
  std::size_t bytes = 0;
  if (texts) {
    for (const std::string& text : *texts) bytes += text.size() + sizeof(std::string);
  }
  return bytes;
}

std::size_t BytesOf(const CachedBusiness& entry) {
  return entry.businessId.size() + BytesOf(entry.summaryFields) + BytesOf(entry.officeLines);
}

}  // namespace

DetailPageCache::DetailPageCache(std::size_t maxBusinesses, std::size_t maxBytes)
    : maxBusinesses_(std::max<std::size_t>(maxBusinesses, 1)), maxBytes_(maxBytes) {}

CachedBusiness& DetailPageCache::Entry(const std::string& businessId) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const CachedBusiness& e) { return e.businessId == businessId; });
  if (found != entries_.end()) {
    // Splicing relinks the node in place, so no entry is copied.
    entries_.splice(entries_.begin(), entries_, found);
  } else {
    entries_.push_front(CachedBusiness{businessId, std::nullopt, std::nullopt, false});
    Trim();
  }
  return entries_.front();
}

bool DetailPageCache::Holds(const std::string& businessId) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const CachedBusiness& e) { return e.businessId == businessId; });
}

const CachedBusiness* DetailPageCache::Find(const std::string& businessId) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const CachedBusiness& e) { return e.businessId == businessId; });
  return it == entries_.end() ? nullptr : &*it;
}

void DetailPageCache::Trim() {
  while (entries_.size() > maxBusinesses_) entries_.pop_back();
  std::size_t bytes = 0;
  for (const CachedBusiness& entry : entries_) bytes += BytesOf(entry);
  // Stopping at one entry keeps the newest, even when it alone exceeds maxBytes_.
  while (entries_.size() > 1 && bytes > maxBytes_) {
    bytes -= BytesOf(entries_.back());
    entries_.pop_back();
  }
}

}  // namespace qv
