/*
 * Converts between calendar dates and day numbers with integer arithmetic, checks dates and
 * formats a day by filling a std::tm for strftime.
 */
#include "CivilDate.h"

#include <ctime>

namespace Fish {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    // C++ division truncates towards zero; this rounds down, so -1 / 400 gives -1 and dates before
    // an era's start fall into the era before.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Year, month and day of a day number; the inverse of DaysFromCivil for calendar dates
// (H. Hinnant's algorithm: eras of 400 years starting in March).
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    // Day 0 becomes 719468, counted from 0000-03-01: era 4, doe 135080, yoe 369, doy 306, mp 10,
    // hence 1970-01-01.
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

} // namespace

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // The year must be carried before m is reduced: month 14 of 2021 becomes month 2 of 2022,
    // month 0 month 12 of the year before.
    y += FloorDiv(m - 1, 12);
    m -= 12 * FloorDiv(m - 1, 12);
    const int64_t ym = m <= 2 ? y - 1 : y;
    const int64_t era = FloorDiv(ym, 400);
    const int64_t yoe = ym - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    // Days before month mp, counted from March: 0, 31, 61, 92 and so on. The leap day falls at the
    // year's end and shifts no other month.
    const int64_t doy = (153 * mp + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

bool IsCalendarDate(int64_t y, int64_t m, int64_t d) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    return d <= kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

std::string FormatDay(int64_t day, const char* format) {
    int64_t y, m, d;
    CivilFromDays(day, y, m, d);
    std::tm tm{};
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(m - 1);
    tm.tm_mday = static_cast<int>(d);
    tm.tm_yday = static_cast<int>(day - DaysFromCivil(y, 1, 1));
    tm.tm_wday = static_cast<int>(((day % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    char buffer[64];
    // A result that does not fit the buffer gives n = 0 and so an empty string.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

} // namespace Fish
