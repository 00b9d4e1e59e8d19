#pragma once

#include <cstdint>
#include <string>

namespace Fish {

// Dates of the proleptic Gregorian calendar as day numbers (day 0 is 1970-01-01), by
// plain arithmetic: no time zone or daylight saving is involved anywhere.

// The day number of year y, month m, day d. Days beyond the month run on into the next
// ones and months beyond 12 into the next years (2021-02-30 is 2021-03-02).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
// Whether (y, m, d) names a day of the calendar: month 1-12, day within the month.
bool IsCalendarDate(int64_t y, int64_t m, int64_t d);
// The day formatted with strftime ("%Y_%m_%d", "%j" ...).
std::string FormatDay(int64_t day, const char* format);

} // namespace Fish
