/*
 * Converts between times and calendar dates by integer arithmetic alone, with no month table and
 * no loop over years.
 */
#include "civil_time.hpp"

namespace orvenda {
namespace {

constexpr std::int64_t MS_PER_DAY = 86400000;

}  // namespace

// In eras of 400 years, whose calendar repeats (H. Hinnant's civil_from_days
// and days_from_civil), with the year counted from March so that a leap day
// falls at its end.
CivilTime civil_time(std::int64_t ms) {
    std::int64_t day = ms / MS_PER_DAY;
    std::int64_t in_day = ms % MS_PER_DAY;
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms becomes day -1,
    // 86399999 ms into it.
    if (in_day < 0) {
        in_day += MS_PER_DAY;
        --day;
    }
    // Counts from 0000-03-01, which lies 719468 days before 1970-01-01.
    const std::int64_t z = day + 719468;
    // An era has 146097 days. The offset makes negative days round down: z = -1 falls in era -1 as
    // its last day, 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Day 31 gives month 1, April; (153 * 1 + 2) / 5 = 31 days precede it, so the day is 1.
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // from March
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    CivilTime civil;
    civil.year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    civil.month = static_cast<unsigned>(month);
    civil.day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    civil.hour = static_cast<unsigned>(in_day / 3600000);
    civil.minute = static_cast<unsigned>(in_day / 60000 % 60);
    civil.second = static_cast<unsigned>(in_day / 1000 % 60);
    civil.milli = static_cast<unsigned>(in_day % 1000);
    return civil;
}

// For 1970-01-01 the year becomes 1969: era 4, year 369, day 306, and the sum is 719468 - 719468 =
// 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace orvenda
