// Milliseconds since 1970 (UTC) and the civil calendar, both ways, for any
// year a 64-bit time can name: std::chrono's years end at ±32767, and export
// names, front matter and backup names all need the date of a time.
#pragma once

#include <cstdint>

namespace orvenda {

struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1;  // 1-12, 1-31
    unsigned hour = 0, minute = 0, second = 0, milli = 0;
};

// The UTC date and time of `ms` (proleptic Gregorian calendar).
[[nodiscard]] CivilTime civil_time(std::int64_t ms);

// Days since 1970-01-01 of a civil date; the month and day are not checked.
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace orvenda
