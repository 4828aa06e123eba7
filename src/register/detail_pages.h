// Detail pages of both registers: the summary page and the office page of one
// business, cut into one CompanyRecord.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "register/scan_context.h"

namespace qv {

inline constexpr std::size_t kCondominiumFieldCount = 16;
inline constexpr std::size_t kRentalFieldCount = 15;

// The detail page address for an identifier; the identifier is percent-encoded
// (all but A-Z a-z 0-9 - . _ ~) so that a page can never change the path or add
// parameters.
std::string CondominiumSummaryUrl(std::string_view origin, std::string_view businessId);
std::string CondominiumOfficeUrl(std::string_view origin, std::string_view businessId);
std::string RentalSummaryUrl(std::string_view origin, std::string_view businessId);
std::string RentalOfficeUrl(std::string_view origin, std::string_view businessId);

// Page scans, usable on fixture lines. Each stops after the current line once
// `stopRequested` is set.
void ScanCondominiumSummary(const std::vector<std::string>& lines, CompanyRecord& record,
                            const std::atomic<bool>& stopRequested);
void ScanCondominiumOffice(const std::vector<std::string>& lines, const std::string& officeName,
                           CompanyRecord& record, const std::atomic<bool>& stopRequested);
void ScanRentalSummary(const std::vector<std::string>& lines, CompanyRecord& record,
                       const std::atomic<bool>& stopRequested);
void ScanRentalOffice(const std::vector<std::string>& lines, const std::string& officeName,
                      CompanyRecord& record, const std::atomic<bool>& stopRequested);

// Fetch, scan and append one row (always appended, also after a stop).
void FetchCondominiumDetails(ScanContext& ctx, const std::string& businessId,
                             const std::string& officeName);
void FetchRentalDetails(ScanContext& ctx, const std::string& businessId,
                        const std::string& officeName);

}  // namespace qv
