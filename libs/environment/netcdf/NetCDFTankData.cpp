/*
 * Loads a velocity field from a NetCDF file into flat float arrays and answers point queries from
 * memory, without interpolating between nodes. Open must come first: it decides the layout, stored
 * in kind, and reads the axes, and the later methods branch on kind. Load then fills the velocity
 * arrays, which Lookup indexes and therefore needs. The file handle matters only up to the end of
 * Load; after Close, queries and bounds still work from the arrays.
 */
#include "NetCDFTankData.h"

#include "CPrintDuringExec.h"
#include "NetCDFFileLength.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <netcdf.h>
#include <stdexcept>

namespace {

// The variable name is passed for data reads, so that the message tells which array failed;
// inquiries leave it out.
void Check(int status, const char* variable = nullptr) {
    if (status != NC_NOERR)
        throw std::runtime_error(
            std::string("NetCDF error") +
            (variable != nullptr ? std::string(" in variable \"") + variable + "\"" : "") + ": " +
            nc_strerror(status));
}

// A failed inquiry counts as "absent" here and raises nothing, so Open can probe for layouts;
// DimLength, in contrast, throws.
bool HasVar(int file, const char* name) {
    int id;
    return nc_inq_varid(file, name, &id) == NC_NOERR;
}

bool HasDim(int file, const char* name) {
    int id;
    return nc_inq_dimid(file, name, &id) == NC_NOERR;
}

std::size_t DimLength(int file, const char* name) {
    int id;
    Check(nc_inq_dimid(file, name, &id));
    std::size_t n;
    Check(nc_inq_dimlen(file, id, &n));
    return n;
}

// Ceiling for a single axis and for the whole grid, applied before the vectors are sized from
// numbers in the file.
const std::size_t kMaxElements = std::size_t{1} << 31;

} // namespace

NetCDFTankData::~NetCDFTankData() {
    if (fileId >= 0) {
        // An exception leaving a destructor would end the program, so a failed close is only
        // printed.
        const int status = nc_close(fileId);
        if (status != NC_NOERR)
            std::cout << "NetCDF error: " << status << "\r\n";
    }
}

void NetCDFTankData::Close() {
    if (fileId < 0)
        return;
    const int status = nc_close(fileId);
    // Cleared before the status is checked: if Check throws, the destructor must not close the
    // same id again. It also makes a second Close do nothing.
    fileId = -1;
    Check(status);
}

void NetCDFTankData::ReadAxis(const char* name, std::size_t& n, std::vector<float>& values,
                              float& first, float& step) {
    n = DimLength(fileId, name);
    // The step is the difference of the first two values, so a single node cannot define it.
    if (n < 2)
        throw std::runtime_error(std::string("axis ") + name + " needs at least two nodes");
    if (n > kMaxElements)
        throw std::runtime_error(std::string("axis ") + name + " is too long");
    int var;
    Check(nc_inq_varid(fileId, name, &var));
    values.assign(n, 0.0f);
    const std::size_t start = 0;
    Check(nc_get_vara_float(fileId, var, &start, &n, values.data()), name);
    // Coordinates 0, 0.5, 1.0 give first 0 and step 0.5. Later values have no influence on
    // lookups; UnevenAxes compares them with this spacing.
    first = values[0];
    step = values[1] - values[0];
    // The lookup divides by the step: it must be a finite positive number.
    if (!std::isfinite(first) || !std::isfinite(step) || !(step > 0.0f))
        throw std::runtime_error(std::string("the coordinates of axis ") + name + " do not ascend");
}

void NetCDFTankData::Open(const std::string& path) {
    const int opened = nc_open(path.c_str(), NC_NOWRITE, &fileId);
    if (opened != NC_NOERR)
        throw std::runtime_error("NetCDF error: " + std::string(nc_strerror(opened)) + ": " +
                                 ShownPath(path));
    // Done before the layout is examined. If this or a later step throws, fileId is already set
    // and the destructor closes the file.
    RequireWholeNetCDFFile(fileId, path);
    // Without "u" the kind becomes VelocityVariable or stays None. No axes are read for either,
    // Load does nothing and Lookup reports every point as out of bounds.
    if (!HasVar(fileId, "u")) {
        std::cout << "Variable 'u' not found in file\r\n";
        if (!HasVar(fileId, "velocity")) {
            std::cout << "Variable 'velocity' not found in file\r\n";
        } else {
            std::cout << "Variable 'velocity' found\r\n";
            kind = TankDataKind::VelocityVariable;
        }
    } else if (!HasDim(fileId, "xc")) {
        std::cout << "No x dimension found, so assuming profile file.\r\n";
        kind = TankDataKind::Profile;
    } else {
        // A "u" with an "xc" dimension but no "zc" is not treated as a grid and stays None.
        kind = HasDim(fileId, "zc") ? TankDataKind::Grid3D : TankDataKind::None;
    }
    if (kind == TankDataKind::Grid3D) {
        ReadAxis("zc", nz, zc, z0, dz);
        ReadAxis("yc", ny, yc, y0, dy);
        ReadAxis("xc", nx, xc, x0, dx);
        // Dividing the limit avoids forming the triple product, which could wrap around; ReadAxis
        // has ensured nx is at least 2. With nz = 2048, ny = 1024 and nx = 1024, 2^21 is compared
        // with 2^21, so exactly 2^31 nodes still pass.
        if (nz * ny > kMaxElements / nx)
            throw std::runtime_error("the velocity grid has more than 2^31 nodes");
    } else if (kind == TankDataKind::Profile) {
        ReadAxis("zc", nz, zc, z0, dz);
    }
}

void NetCDFTankData::Load() {
    if (kind == TankDataKind::Grid3D) {
        std::cout << nz << " , " << ny << " , " << nx << "\r\n";
        int uVar, vVar, wVar;
        Check(nc_inq_varid(fileId, "u", &uVar));
        Check(nc_inq_varid(fileId, "v", &vVar));
        Check(nc_inq_varid(fileId, "w", &wVar));
        // The count is checked before the ids are fetched, because nc_inq_vardimid writes one id
        // per dimension and dims has room for three.
        int ndims = 0;
        Check(nc_inq_varndims(fileId, uVar, &ndims));
        if (ndims != 3)
            throw std::runtime_error("variable u must have the dimensions (zc, yc, xc)");
        int dims[3];
        Check(nc_inq_vardimid(fileId, uVar, dims));
        for (int d : dims) {
            char name[NC_MAX_NAME + 1];
            Check(nc_inq_dimname(fileId, d, name));
            std::cout << name << "\r\n";
        }
        const std::size_t n = nz * ny * nx;
        u.assign(n, 0.0f);
        v.assign(n, 0.0f);
        w.assign(n, 0.0f);
        for (std::size_t k = 0; k < nz; ++k) {
            for (std::size_t j = 0; j < ny; ++j) {
                // Each call reads one row along x. With ny = 3 and nx = 4, layer k = 1 and line j
                // = 2 start at (1 * 3 + 2) * 4 = 20, the layout Lookup relies on.
                const std::size_t start[3] = {k, j, 0};
                const std::size_t count[3] = {1, 1, nx};
                const std::size_t row = (k * ny + j) * nx;
                Check(nc_get_vara_float(fileId, uVar, start, count, &u[row]), "u");
                Check(nc_get_vara_float(fileId, vVar, start, count, &v[row]), "v");
                Check(nc_get_vara_float(fileId, wVar, start, count, &w[row]), "w");
            }
        }
    } else if (kind == TankDataKind::Profile) {
        std::cout << nz << "\r\n";
        int uVar, vVar;
        Check(nc_inq_varid(fileId, "u", &uVar));
        Check(nc_inq_varid(fileId, "v", &vVar));
        // A profile has no vertical component: w stays empty and Lookup supplies 0 for it.
        u.assign(nz, 0.0f);
        v.assign(nz, 0.0f);
        const std::size_t start = 0;
        Check(nc_get_vara_float(fileId, uVar, &start, &nz, u.data()), "u");
        for (std::size_t i = 0; i < nz; ++i)
            std::cout << i << " : " << u[i] << "\n";
        Check(nc_get_vara_float(fileId, vVar, &start, &nz, v.data()), "v");
    }
}

namespace {

// The node index at or below q along an axis, tested in double before conversion; -1 when
// outside (or not finite).
long long NodeIndex(float q, float first, float step, std::size_t n) {
    // With first 0, step 0.5 and 4 nodes, q = 1.2 gives 2.4 and node 2. Flooring matters below the
    // axis: q = -0.1 gives -0.2, which truncation would turn into node 0. A point less than one
    // step past the last node, such as 1.9, still gets node 3.
    const double index = std::floor(static_cast<double>((q - first) / step));
    if (!(index >= 0.0 && index < static_cast<double>(n)))
        return -1;
    return static_cast<long long>(index);
}

} // namespace

// out must have room for three floats; they are written on success and on failure alike.
std::int32_t NetCDFTankData::Lookup(float x, float y, float z, float* out) const {
    if (kind == TankDataKind::Grid3D) {
        const long long ix = NodeIndex(x, x0, dx, nx);
        const long long iy = NodeIndex(y, y0, dy, ny);
        const long long iz = NodeIndex(z, z0, dz, nz);
        if (ix >= 0 && iy >= 0 && iz >= 0) {
            const std::size_t i =
                (static_cast<std::size_t>(iz) * ny + static_cast<std::size_t>(iy)) * nx +
                static_cast<std::size_t>(ix);
            out[0] = u[i];
            out[1] = v[i];
            out[2] = w[i];
            return 0;
        }
    } else if (kind == TankDataKind::Profile) {
        const long long iz = NodeIndex(z, z0, dz, nz);
        if (iz >= 0) {
            out[0] = u[static_cast<std::size_t>(iz)];
            out[1] = v[static_cast<std::size_t>(iz)];
            out[2] = 0.0f;
            return 0;
        }
    }
    // Reached for a point outside the axes and also for kinds that hold no loaded field.
    std::cout << "Index out of bounds\r\n";
    out[0] = out[1] = out[2] = std::numeric_limits<float>::quiet_NaN();
    return 1;
}

void NetCDFTankData::GetBounds(FieldBounds& bounds) const {
    bounds = {-999.0f, 999.0f, -999.0f, 999.0f, -999.0f, 999.0f};
    if (kind == TankDataKind::Grid3D) {
        // These are the stored end coordinates; Lookup also accepts points up to one step beyond
        // the last.
        bounds = {xc.front(), xc.back(), yc.front(), yc.back(), zc.front(), zc.back()};
    } else if (kind == TankDataKind::Profile) {
        bounds.zFirst = zc.front();
        bounds.zLast = zc.back();
    }
}

std::vector<std::string> NetCDFTankData::UnevenAxes() const {
    std::vector<std::string> uneven;
    const struct {
        const char* name;
        const std::vector<float>* values;
        float first, step;
    } axes[] = {{"xc", &xc, x0, dx}, {"yc", &yc, y0, dy}, {"zc", &zc, z0, dz}};
    for (const auto& axis : axes) {
        // The first two nodes define the spacing and so cannot deviate. An unread, empty axis
        // skips the loop, which keeps size() - 1 from wrapping around.
        for (std::size_t i = 2; i < axis.values->size(); ++i) {
            const double expected = axis.first + static_cast<double>(i) * axis.step;
            const double span = static_cast<double>(axis.values->size() - 1) * axis.step;
            // The tolerance scales with the axis length: 101 nodes at step 0.5 span 50, so a node
            // may be off by 0.005. One deviation is enough to list the axis once.
            if (std::abs((*axis.values)[i] - expected) > 1e-4 * std::abs(span)) {
                uneven.push_back(axis.name);
                break;
            }
        }
    }
    return uneven;
}
