#pragma once

// A candidate direction phi [rad] brought next to the reference r and kept within
// maxDeviation of it. The difference to r, wrapped into (-π, π] by one correction each way,
// is added to r as given (not to r wrapped), so a reference of 7 rad gives results near 7.
double LimitDirection(double phi, double r, double maxDeviation);
