#pragma once

#include <string>

// A netCDF file of the classic formats (CDF-1, CDF-2, CDF-5) that was cut short still opens,
// and the library reads the missing bytes as zeros without an error. This throws a
// std::runtime_error naming the first variable whose values lie beyond the file's end (the
// caller names the file).
// The length is computed from the header the way the format lays it out (no extra header
// space, variables in definition order): a writer that leaves room in the header makes the
// bound lower, never higher, so a whole file always passes. NetCDF-4 files need no such
// test: their reads fail on a cut file.
void RequireWholeNetCDFFile(int ncid, const std::string& path);
