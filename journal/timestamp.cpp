/*
 * Turns the system clock into a millisecond count and a fixed-layout UTC text. The date part comes
 * from integer arithmetic on whole days, so neither the time zone nor the locale of the machine
 * affects it.
 */
#include "journal/timestamp.hpp"

#include <chrono>
#include <cstdio>

namespace quorv::journal {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's days_from_civil, inverted).
CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 to 0000-03-01. Years then start in March and the leap day comes last. Day 20455
  // becomes 739923: era 5, yoe 25, doy 307, mp 10, hence 2026-01-02.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A negative count cast to unsigned would become a huge instant.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string at_text(std::uint64_t ms) {
  const std::uint64_t day_ms = 86400000;
  const CivilDate date = civil_from_days(static_cast<std::int64_t>(ms / day_ms));
  const std::uint64_t in_day = ms % day_ms;
  // Even the largest `ms` gives a nine-digit year and 29 characters, so the text is never cut and
  // `n` stays within the buffer.
  char buffer[48];
  const int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ",
                              static_cast<long long>(date.year), date.month, date.day,
                              static_cast<unsigned>(in_day / 3600000), static_cast<unsigned>(in_day / 60000 % 60),
                              static_cast<unsigned>(in_day / 1000 % 60), static_cast<unsigned>(in_day % 1000));
  return std::string(buffer, static_cast<std::size_t>(n));
}

EntreeTime entree_timestamp() {
  const std::uint64_t ms = now_ms();
  return {at_text(ms), ms};
}

}  // namespace quorv::journal
