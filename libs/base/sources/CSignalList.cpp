/*
 * Widens each listed value into a full row of the port at construction, so that a read only picks
 * a row and returns a pointer into the table.
 */
#include "CSignalList.h"

#include "BlockParameters.h"

CSignalList::CSignalList(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    n = creator->GetParameterSize("Times");
    times.assign(static_cast<size_t>(n), 0.0);
    creator->GetDoubleArray("Times", times.data(), n, nullptr);
    std::vector<double> values(static_cast<size_t>(n), 0.0);
    creator->GetDoubleArray("Values", values.data(), n, nullptr);
    rows.reserve(static_cast<size_t>(n) * static_cast<size_t>(PortWidth));
    for (double value : values)
        rows.insert(rows.end(), static_cast<size_t>(PortWidth), value);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSignalList::Out));
}

const double* CSignalList::Out(double T, const double*) {
    int before = 0;
    while (before < n && times[before] < T)
        ++before;
    // With times 0, 1 and 2, T = 1 counts one earlier time and gives row 0, T = 1.5 gives row 1.
    const int row = before > 0 ? before - 1 : 0;
    return rows.data() + static_cast<size_t>(row) * static_cast<size_t>(PortWidth);
}
