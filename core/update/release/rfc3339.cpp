/*
 * Converts an RFC 3339 timestamp to seconds since the Unix epoch. The text is split into a date
 * triple, a clock triple and a zone, each checked for range, and the date becomes a day count by a
 * civil-calendar formula. All arithmetic runs in 128-bit integers, so only the final result needs
 * an int64 range check.
 */
#include "core/update/release/rfc3339.hpp"

#include <limits>
#include <vector>

#include "core/text/white_space.hpp"

namespace tavex::manifest {
namespace {

__extension__ typedef __int128 Wide;

// An optional sign, then one or more ASCII digits, fitting a signed 64-bit integer.
std::optional<int64_t> read_number(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return std::nullopt;
  Wide value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The running value may reach one past INT64_MAX so that "-9223372036854775808" still reads;
    // the sign is applied afterwards and the range is checked again.
    if (value > static_cast<Wide>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) return std::nullopt;
  return static_cast<int64_t>(value);
}

// Exactly three numbers separated by `separator`.
std::optional<std::vector<int64_t>> read_triple(std::string_view text, char separator) {
  std::vector<int64_t> out;
  while (true) {
    const size_t at = text.find(separator);
    const auto number = read_number(text.substr(0, at));
    if (!number) return std::nullopt;
    out.push_back(*number);
    // The last piece has no separator after it; fewer or more than three pieces fail, as do empty
    // ones.
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  if (out.size() != 3) return std::nullopt;
  return out;
}

// Days from 1970-01-01 to the first of this month in the proleptic Gregorian calendar.
Wide days_to_month(Wide year, Wide month) {
  // Counting years from March puts the leap day last. For year 1970, month 1, the year becomes
  // 1969, era 4, year of era 369, day of year 306 and day of era 135080, and 4 * 146097 + 135080 -
  // 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const Wide era = (year >= 0 ? year : year - 399) / 400;
  const Wide year_of_era = year - era * 400;
  const Wide day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const Wide day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<int64_t> parse_rfc3339(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  const size_t split = text.find_first_of("Tt ");
  if (split == std::string_view::npos) return std::nullopt;
  const auto date = read_triple(text.substr(0, split), '-');
  if (!date) return std::nullopt;
  const int64_t year = (*date)[0], month = (*date)[1], day = (*date)[2];
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

  const std::string_view rest = text.substr(split + 1);
  const size_t zone_at = rest.find_first_of("Zz+-");
  if (zone_at == std::string_view::npos) return std::nullopt;
  std::string_view time = rest.substr(0, zone_at);
  const std::string_view zone = rest.substr(zone_at);
  // Fractional seconds are dropped, not rounded.
  if (const size_t dot = time.find('.'); dot != std::string_view::npos) time = time.substr(0, dot);
  const auto clock = read_triple(time, ':');
  if (!clock) return std::nullopt;
  const int64_t hour = (*clock)[0], minute = (*clock)[1], second = (*clock)[2];
  // Second 60 is let through for a leap second.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return std::nullopt;

  Wide offset = 0;
  if (zone != "Z" && zone != "z") {
    // A bare sign with nothing after it is refused; any zone other than "Z" needs hours:minutes.
    if (zone.size() == 1) return std::nullopt;
    const std::string_view amount = zone.substr(1);
    const size_t colon = amount.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto hours = read_number(amount.substr(0, colon));
    const auto minutes = read_number(amount.substr(colon + 1));
    if (!hours || !minutes) return std::nullopt;
    offset = static_cast<Wide>(*hours) * 3600 + static_cast<Wide>(*minutes) * 60;
    // A "+hh:mm" zone is ahead of UTC, so its offset is subtracted: "+02:00" gives an offset of
    // -7200 seconds.
    if (zone.front() != '-') offset = -offset;
  }
  const Wide days = days_to_month(year, month) + day - 1;
  const Wide seconds = days * 86400 + hour * 3600 + minute * 60 + second + offset;
  if (seconds > std::numeric_limits<int64_t>::max() || seconds < std::numeric_limits<int64_t>::min()) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

}  // namespace tavex::manifest
