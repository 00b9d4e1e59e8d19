/*
 * Opens a site grid file, checks its layout up front and then fills arrays that the caller
 * allocates with layer tops, depths and velocities. Open gathers problems in pending and throws
 * them together, so the getters can rely on the sizes and variable handles it stored.
 * SetCurrentTime chooses the step that the next GetDynamicData reads; static data do not depend on
 * it. Errors reach the caller as an Exception pointer, as netCDF's own exceptions or, for failed
 * reads, as std::runtime_error, so a handler for one kind does not cover the others.
 */
#include "NetCDFvarnel.h"

#include "CPrintDuringExec.h"
#include "GridInfo.h"
#include "NetCDFFileLength.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace NetCDFvarnel {

namespace {

const char kPrefix[] = "Error in NetCDF parser: ";

// Storage orders the users of the arrays rely on: x varies fastest.
const char* const kVelocityOrder[] = {"time", "zc", "yc", "xc"};
const char* const kDepthOrder[] = {"yc", "xc"};
const char* const kLayerOrder[] = {"zc"};
const char* const kTimeOrder[] = {"time", "dummySampleDim"};

// Arrays are indexed with 32-bit integers downstream.
const std::size_t kMaxElements = std::size_t{1} << 31;

} // namespace

Exception::Exception(const std::string& message_) : message(kPrefix + message_) {}

// The line break goes in front of the new entry, so the message never ends with an empty line.
void Exception::Append(const std::string& message_) {
    message += "\n";
    message += kPrefix;
    message += message_;
}

GridReader::GridReader() = default;

GridReader::~GridReader() = default;

// The masks in VariableSpec are sums of these bits: 15 is time, zc, yc and xc, 3 is yc and xc, 24
// is time and dummySampleDim. Unknown names share 32, which no mask contains, so ValidateVariable
// rejects them.
int GridReader::DimensionBit(const std::string& name) {
    if (name == "xc")
        return 1;
    if (name == "yc")
        return 2;
    if (name == "zc")
        return 4;
    if (name == "time")
        return 8;
    if (name == "dummySampleDim")
        return 16;
    return 32;
}

// Only records the problem, so the checks in Open can go on and report further ones.
void GridReader::AddError(const std::string& message) {
    if (!pending)
        pending = std::make_unique<Exception>(message);
    else
        pending->Append(message);
}

// Clearing the file pointer is what makes RequireOpen refuse later calls; the object can be opened
// again.
void GridReader::Close() {
    nx = ny = nz = nt = 0;
    dx = dy = 0.0;
    timeIndex = 0;
    file.reset();
    fillValue = 0.0;
}

void GridReader::Open(const std::string& path) {
    // An earlier Open that ended in a netCDF exception may have left recorded errors, which must
    // not be reported for this file.
    pending.reset();
    if (file)
        Close();
    try {
        file = std::make_unique<netCDF::NcFile>(path, netCDF::NcFile::read);
        path_ = path;
        RequireWholeNetCDFFile(file->getId(), path);
    } catch (const std::runtime_error& e) {
        // Cut short: the reads would give zeros for the missing values.
        file.reset();
        AddError("The NetCDF file \"" + path + "\": " + e.what());
    } catch (const netCDF::exceptions::NcException&) {
        file.reset();
        AddError("Error in opening netcdf-file: " + ShownPath(path));
        AddError("File at path: [" + ShownPath(path) + "] is not valid, or does not exist");
    }
    // If opening failed there is nothing to inspect, and control goes straight to the throw at the
    // end.
    if (file) {
        const std::string* const names[] = {&xName, &yName, &zName, &timeName, &sampleName};
        for (const std::string* name : names)
            if (file->getDim(*name).isNull())
                AddError("Dimension: " + *name + " is missing from the file.");
        // Filled in the order xc, yc, zc, time, the first four entries of names. A missing
        // dimension keeps size 0 and has already been reported.
        std::size_t sizes[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const netCDF::NcDim dim = file->getDim(*names[i]);
            if (!dim.isNull())
                sizes[i] = dim.getSize();
        }
        const netCDF::NcDim sample = file->getDim(sampleName);
        if (!sample.isNull() && sample.getSize() != 6)
            AddError("secondary time dimension is of incorrect size");
        // SetCurrentTime takes remainders by nt, so zero steps must not get through. A missing
        // dimension is excluded here to avoid reporting it twice.
        if (!file->getDim(timeName).isNull() && sizes[3] == 0)
            AddError("Dimension: time is empty");
        // Sizes in size_t with overflow checks before anything is allocated from them.
        std::size_t elements = 1;
        bool tooLarge = false;
        for (int i = 0; i < 3; ++i) {
            // Testing by division keeps the product from wrapping around. For sizes 65536, 65536
            // and 10, the second step compares 65536 with 2^31 / 65536 = 32768 and flags the grid.
            // The zero test prevents a division by zero.
            if (sizes[i] != 0 && elements > kMaxElements / sizes[i])
                tooLarge = true;
            else
                elements *= sizes[i];
        }
        if (tooLarge || elements > kMaxElements || sizes[3] > kMaxElements)
            AddError("The grid has more than 2^31 elements");
        else {
            nx = static_cast<int>(sizes[0]);
            ny = static_cast<int>(sizes[1]);
            nz = static_cast<int>(sizes[2]);
            nt = static_cast<int>(sizes[3]);
        }

        // One spacing serves both directions. The default also stays when the attribute is 0 or
        // does not hold exactly one value.
        dx = dy = 32.0;
        try {
            const netCDF::NcGroupAtt resolution = file->getAtt(resolutionName);
            if (resolution.getAttLength() == 1) {
                double value = 0.0;
                resolution.getValues(&value);
                if (!std::isfinite(value) || value < 0.0)
                    AddError("Attribute: horizontal_resolution must be a positive number");
                else if (value != 0.0)
                    dx = dy = value;
            }
        } catch (const netCDF::exceptions::NcException&) {
            // Absent or unreadable: the default spacing stays.
        }

        // A file without a fill value ends here with a netCDF exception; the library's own
        // text for it ("Not a valid ID") would not tell the user what is missing.
        const netCDF::NcGroupAtt fill = file->getAtt(fillName);
        if (fill.isNull())
            throw netCDF::exceptions::NcNotAtt("Attribute: _FillValue is missing from the file.",
                                               __FILE__, __LINE__);
        if (fill.getAttLength() == 1)
            fill.getValues(&fillValue);
        else
            AddError("Attribute: _FillValue is of incorrect size");

        // One of the three names is enough for layout A. A file with "U" alone is then told that
        // "V" and "W" are missing, instead of being checked against the other layout.
        const bool layoutA = !file->getVar("U").isNull() || !file->getVar("V").isNull() ||
                             !file->getVar("W").isNull();
        uSpec.name = layoutA ? "U" : "u-velocity";
        vSpec.name = layoutA ? "V" : "v-velocity";
        wSpec.name = layoutA ? "W" : "";
        depthSpec.name = layoutA ? "depth" : "depthMatrix";
        if (layoutA)
            ValidateVariable(wSpec, kVelocityOrder, 4);
        // The specs must have their names by now, since validation looks the variables up by name
        // and stores the handles used for reading.
        ValidateVariable(uSpec, kVelocityOrder, 4);
        ValidateVariable(vSpec, kVelocityOrder, 4);
        ValidateVariable(depthSpec, kDepthOrder, 2);
        ValidateVariable(layerSpec, kLayerOrder, 1);
        ValidateVariable(timeSpec, kTimeOrder, 2);
    }
    if (pending) {
        // Closing first resets sizes and spacing, so a failed Open leaves no half-read state.
        // Releasing the pointer hands it to the catcher and leaves pending empty.
        Close();
        throw pending.release();
    }
}

void GridReader::ValidateVariable(VariableSpec& spec, const char* const* order, int orderLength) {
    spec.variable = file->getVar(spec.name);
    if (spec.variable.isNull()) {
        AddError("variable <" + spec.name + "> not found in file.");
        return;
    }
    // Starts with the required dimensions and strikes out those found. For a depth matrix over
    // (yc, zc), mask 3 loses bit 2 for yc, zc is reported as illegal, and the remaining bit 1
    // reports xc as missing.
    int running = spec.mask;
    bool legal = true;
    const int count = spec.variable.getDimCount();
    for (int i = 0; i < count; ++i) {
        const std::string dimName = spec.variable.getDim(i).getName();
        const int bit = DimensionBit(dimName);
        running &= ~bit;
        if ((spec.mask & bit) == 0) {
            AddError("[" + spec.name + "] is illegally defined in dimension: " + dimName);
            legal = false;
        }
    }
    // The position in this list must match DimensionBit: entry b belongs to bit 1 << b.
    const std::string* const names[] = {&xName, &yName, &zName, &timeName, &sampleName};
    for (int b = 0; b < 5; ++b) {
        if ((running & (1 << b)) != 0) {
            AddError("[" + spec.name + "] is missing dimension: " + *names[b]);
            legal = false;
        }
    }
    // The values are taken in storage order and read with x fastest: a transposed variable
    // would be read wrongly, so it is refused rather than guessed at.
    if (legal && count == orderLength) {
        for (int i = 0; i < count; ++i) {
            if (spec.variable.getDim(i).getName() != order[i]) {
                AddError("[" + spec.name + "] has dimensions in the wrong order");
                break;
            }
        }
    }
}

// what completes the sentence "cannot ...". Like Open, this throws a pointer that the catcher must
// delete.
void GridReader::RequireOpen(const char* what) const {
    if (!file)
        throw new Exception(std::string("cannot ") + what + ": no NetCDF file loaded");
}

GridInfo GridReader::GetGridInfo() const {
    RequireOpen("retrieve grid info");
    GridInfo info;
    info.nx = nx;
    info.ny = ny;
    info.nz = nz;
    info.nt = nt;
    info.dx = dx;
    info.dy = dy;
    return info;
}

void GridReader::SetCurrentTime(int index) {
    RequireOpen("set current time");
    // The remainder of a negative number is negative or zero in C++. With nt = 24, -1 becomes -1 +
    // 24 = 23, while -24 becomes 0 + 24 = 24, which the last remainder folds back to 0.
    if (index < 0)
        index = index % nt + nt;
    timeIndex = index % nt;
}

template <class T>
void GridReader::Read(const netCDF::NcVar& variable, const std::string& name, T* out,
                      const std::vector<std::size_t>* start,
                      const std::vector<std::size_t>* counts) const {
    try {
        // start and counts belong together: counts is dereferenced whenever start is given.
        if (start != nullptr)
            variable.getVar(*start, *counts, out);
        else
            variable.getVar(out);
    } catch (const netCDF::exceptions::NcException& e) {
        // Its text ends with a line naming netCDF's source file, of no use to a user.
        const std::string text = e.what();
        // Only the first line of the library's text is kept; without a line break find returns
        // npos and the whole text is used.
        throw std::runtime_error("The NetCDF file \"" + path_ + "\": variable \"" + name +
                                 "\" cannot be read: " + text.substr(0, text.find('\n')));
    }
}

void GridReader::ReadVariable(double* out, VariableSpec& spec) {
    const int count = spec.variable.getDimCount();
    std::vector<std::size_t> start(static_cast<std::size_t>(count)),
        counts(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const netCDF::NcDim dim = spec.variable.getDim(i);
        // Limiting time to one entry makes the slab fit the caller's nx ny nz array. For time
        // index 3 and a 10 x 50 x 40 grid, start is {3, 0, 0, 0} and counts is {1, 10, 50, 40}, or
        // 20000 values.
        if (dim.getName() == timeName) {
            start[static_cast<std::size_t>(i)] = static_cast<std::size_t>(timeIndex);
            counts[static_cast<std::size_t>(i)] = 1;
        } else {
            start[static_cast<std::size_t>(i)] = 0;
            counts[static_cast<std::size_t>(i)] = dim.getSize();
        }
    }
    Read(spec.variable, spec.name, out, &start, &counts);

    double scale = 1.0, offset = 0.0;
    const std::string* const names[] = {&scaleName, &offsetName};
    double* const values[] = {&scale, &offset};
    for (int a = 0; a < 2; ++a) {
        // Each attribute has its own try, so a missing scale does not prevent the offset from
        // being read. With neither, scale 1 and offset 0 leave the values unchanged.
        try {
            const netCDF::NcVarAtt att = spec.variable.getAtt(*names[a]);
            if (att.getAttLength() == 1)
                att.getValues(values[a]);
        } catch (const netCDF::exceptions::NcException&) {
            // Missing or unreadable: unpacking keeps its default.
        }
    }
    const std::size_t n =
        static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    // The fill test has to look at the value before unpacking. With fill -9999 and scale 0.01, a
    // stored 150 becomes 1.5 and -9999 becomes 0, not -99.99.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = out[i] == fillValue ? 0.0 : out[i] * scale + offset;
}

// Each array must hold nx ny nz doubles. The components share timeIndex, so they belong to the
// same step.
void GridReader::GetDynamicData(double* u, double* v, double* w) {
    RequireOpen("retrieve dynamic data");
    ReadVariable(u, uSpec);
    ReadVariable(v, vSpec);
    const std::size_t n =
        static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    // Layout B carries no vertical velocity, so the array is cleared to leave no old values in it.
    if (wSpec.name.empty()) {
        for (std::size_t i = 0; i < n; ++i)
            w[i] = 0.0;
    } else {
        ReadVariable(w, wSpec);
    }
}

void GridReader::GetStaticData(double* layerTops, double* depths) {
    RequireOpen("retrieve static data");
    if (layerTops != nullptr) {
        std::vector<float> thickness(static_cast<std::size_t>(nz));
        Read(layerSpec.variable, layerSpec.name, thickness.data());
        // The top of a layer is the sum of the thicknesses above it: 2, 3 and 5 give tops 0, 2 and
        // 5. The last thickness is not needed, and the guard covers a grid without layers.
        if (nz > 0)
            layerTops[0] = 0.0;
        for (int k = 1; k < nz; ++k)
            layerTops[k] = layerTops[k - 1] + thickness[static_cast<std::size_t>(k - 1)];
    }
    if (depths != nullptr) {
        const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
        std::vector<float> values(n);
        Read(depthSpec.variable, depthSpec.name, values.data());
        // The fill test is on the 32-bit value, as stored.
        for (std::size_t i = 0; i < n; ++i) {
            const float d = values[i];
            // NaN needs its own test because it compares unequal to everything, including a fill
            // value that is NaN.
            depths[i] = std::isnan(d) || static_cast<double>(d) == fillValue
                            ? -1.0
                            : static_cast<double>(d);
        }
    }
}

} // namespace NetCDFvarnel
