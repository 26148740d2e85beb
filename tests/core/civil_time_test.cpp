/*
 * Checks the conversion from milliseconds since 1970 to calendar fields, and from a date back to
 * its day number. Chosen times test the fields one by one, then a long run of days tests that the
 * two functions undo each other.
 */
#include "civil_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvenda {
namespace {

constexpr std::int64_t DAY_MS = 86400000;

TEST(CivilTime, DatesOfTimesEitherSideOf1970AndBack) {
    struct Case {
        std::int64_t ms;
        CivilTime civil;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59, 999}},
        {951782400000, {2000, 2, 29, 0, 0, 0, 0}},            // a leap day of a 400th year
        {-2203891200000, {1900, 3, 1, 0, 0, 0, 0}},             // 1900 had no 29 February
        {1797403512345, {2026, 12, 16, 6, 45, 12, 345}},
        {-62167219200000, {0, 1, 1, 0, 0, 0, 0}},             // year 0, one before year 1
        {-62198755200001, {-2, 12, 31, 23, 59, 59, 999}},
        {8640000000000000, {275760, 9, 13, 0, 0, 0, 0}},      // the last day a JavaScript Date names
    };
    for (const Case& c : cases) {
        const CivilTime got = civil_time(c.ms);
        EXPECT_EQ(got.year, c.civil.year) << c.ms;
        EXPECT_EQ(got.month, c.civil.month) << c.ms;
        EXPECT_EQ(got.day, c.civil.day) << c.ms;
        EXPECT_EQ(got.hour, c.civil.hour) << c.ms;
        EXPECT_EQ(got.minute, c.civil.minute) << c.ms;
        EXPECT_EQ(got.second, c.civil.second) << c.ms;
        EXPECT_EQ(got.milli, c.civil.milli) << c.ms;
        // Rounds down to the day, as plain division would round towards zero: for -1 it gives (-1
        // - 86400000 + 1) / 86400000 = -1, the last day of 1969, not 0.
        const std::int64_t day = c.ms >= 0 ? c.ms / DAY_MS : (c.ms - DAY_MS + 1) / DAY_MS;
        EXPECT_EQ(days_from_civil(got.year, got.month, got.day), day) << c.ms;
    }
}

TEST(CivilTime, EveryDayOfFourCenturiesReadsBackToItself) {
    // The Gregorian calendar repeats after 146097 days, which is 400 years.
    for (std::int64_t day = -146097; day <= 146097; ++day) {
        const CivilTime civil = civil_time(day * DAY_MS);
        ASSERT_EQ(days_from_civil(civil.year, civil.month, civil.day), day);
    }
}

}  // namespace
}  // namespace orvenda
