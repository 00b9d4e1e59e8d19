/*
 * Builds small NetCDF-4 files in two phases: dimensions, attributes and variables are declared
 * first, and after nc_enddef the values of each variable are put as one flat array. The arrays
 * must therefore be filled in the order of the declared dimensions, the last one varying fastest.
 * Each netCDF status goes through Ok, which throws the library's own message and so ends the
 * writer at the first failure. An existing file at the path is overwritten.
 */
#include "NcFixtures.h"

#include <netcdf.h>
#include <stdexcept>

namespace nctest {

namespace {

void Ok(int status) {
    if (status != NC_NOERR)
        throw std::runtime_error(nc_strerror(status));
}

// A length of 0 is NC_UNLIMITED to netCDF, so n = 0 declares an unlimited dimension and not an
// empty one.
int Dim(int file, const char* name, size_t n) {
    int id;
    Ok(nc_def_dim(file, name, n, &id));
    return id;
}

} // namespace

void Write(const std::string& path, const GridFile& s) {
    int f;
    Ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &f));
    const int xd = Dim(f, "xc", s.nx), yd = Dim(f, "yc", s.ny);
    // Without zc the levels keep their number under another name, so the variables still have a
    // full shape and only the name is missing.
    const int zd = s.withZc ? Dim(f, "zc", s.nz) : Dim(f, "zlevels", s.nz);
    const int td = Dim(f, "time", s.nt), sd = Dim(f, "dummySampleDim", s.sampleSize);
    const int extra = Dim(f, "depth", 1);
    if (s.withFill) {
        std::vector<double> fill(s.fillCount, s.fillValue);
        Ok(nc_put_att_double(f, NC_GLOBAL, "_FillValue", NC_DOUBLE, fill.size(), fill.data()));
    }
    if (s.resolutionCount > 0) {
        std::vector<double> res(s.resolutionCount, s.resolution);
        Ok(nc_put_att_double(f, NC_GLOBAL, "horizontal_resolution", NC_DOUBLE, res.size(),
                             res.data()));
    }
    const char* names[3] = {s.layoutA ? "U" : "u-velocity", s.layoutA ? "V" : "v-velocity", "W"};
    // The second layout has no vertical velocity, whatever withW says.
    const bool with[3] = {s.withU, s.withV, s.withW && s.layoutA};
    // netCDF numbers variables from 0, so -1 marks one that was not defined and whose values are
    // skipped below.
    int vars[3] = {-1, -1, -1};
    for (int c = 0; c < 3; ++c) {
        if (!with[c])
            continue;
        // Slowest dimension first, as in the loops that fill the values. The extra dimension has
        // length 1, so it changes the rank of U but not its number of values.
        std::vector<int> dims = {td, zd, yd, xd};
        if (c == 0 && s.uExtraDepthDim)
            dims.push_back(extra);
        if (c == 0 && s.uWithoutTime)
            dims.erase(dims.begin());
        Ok(nc_def_var(f, names[c], NC_DOUBLE, static_cast<int>(dims.size()), dims.data(),
                      &vars[c]));
        // Only the attributes are added; the stored numbers stay as they are. With scale 2 and
        // offset 1, a stored 10 means 21 to a reader that applies them.
        if (c == 0 && (s.uScale != 1.0 || s.uOffset != 0.0)) {
            Ok(nc_put_att_double(f, vars[c], "scale_factor", NC_DOUBLE, 1, &s.uScale));
            Ok(nc_put_att_double(f, vars[c], "add_offset", NC_DOUBLE, 1, &s.uOffset));
        }
    }
    int depthVar = -1, layerVar = -1, timeVar = -1;
    if (s.withDepth) {
        // Only the declared order changes, not the sequence of values. With 3 by 4 nodes, flat
        // value 4 belongs to iy 1, ix 1 normally and to ix 1, iy 0 when transposed.
        const int dims[2] = {s.depthTransposed ? xd : yd, s.depthTransposed ? yd : xd};
        Ok(nc_def_var(f, s.layoutA ? "depth" : "depthMatrix", NC_FLOAT, 2, dims, &depthVar));
    }
    if (s.withLayers)
        Ok(nc_def_var(f, "LayerDepths", NC_FLOAT, 1, &zd, &layerVar));
    if (s.withTimeVar) {
        const int dims[2] = {td, sd};
        Ok(nc_def_var(f, "time", NC_DOUBLE, 2, dims, &timeVar));
    }
    Ok(nc_enddef(f));

    for (int c = 0; c < 3; ++c) {
        if (vars[c] < 0)
            continue;
        std::vector<double> values;
        // Must agree with the dimensions declared for U above: without time there is one step's
        // worth of values to put.
        const int times = (c == 0 && s.uWithoutTime) ? 1 : s.nt;
        for (int t = 0; t < times; ++t)
            for (int k = 0; k < s.nz; ++k)
                for (int iy = 0; iy < s.ny; ++iy)
                    for (int ix = 0; ix < s.nx; ++ix) {
                        double v = GridFile::Velocity(c, t, k, iy, ix);
                        // The time is left out of the index, which is why a listed cell is filled
                        // at every step. For nx = 3 and ny = 4, level 1, iy 2, ix 1 is (1 * 4 + 2)
                        // * 3 + 1 = 19.
                        const int cell = (k * s.ny + iy) * s.nx + ix;
                        if (c == 0)
                            for (int fc : s.fillVelocityCells)
                                if (fc == cell)
                                    v = s.fillValue;
                        values.push_back(v);
                    }
        Ok(nc_put_var_double(f, vars[c], values.data()));
    }
    if (depthVar >= 0) {
        std::vector<float> depth(static_cast<size_t>(s.nx * s.ny));
        for (int i = 0; i < s.nx * s.ny; ++i)
            depth[i] = 10.0f + i;
        // Runs after the regular depths are set, or they would overwrite the fill. The value is
        // narrowed to float here while the attribute is a double; -9999 is exact in both.
        for (int cell : s.dryCells)
            depth[cell] = static_cast<float>(s.fillValue);
        Ok(nc_put_var_float(f, depthVar, depth.data()));
    }
    if (layerVar >= 0) {
        std::vector<float> layers;
        for (int k = 0; k < s.nz; ++k)
            layers.push_back(2.0f + k);
        Ok(nc_put_var_float(f, layerVar, layers.data()));
    }
    if (timeVar >= 0) {
        std::vector<double> t(static_cast<size_t>(s.nt * s.sampleSize), 0.0);
        Ok(nc_put_var_double(f, timeVar, t.data()));
    }
    Ok(nc_close(f));
}

// The coordinates are written as given, with no check of order or count, so tests can also make
// descending or single-node axes.
void WriteTankGrid(const std::string& path, const std::vector<float>& zc,
                   const std::vector<float>& yc, const std::vector<float>& xc) {
    int f;
    Ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &f));
    const int zd = Dim(f, "zc", zc.size()), yd = Dim(f, "yc", yc.size()),
              xd = Dim(f, "xc", xc.size());
    int zv, yv, xv, uv, vv, wv;
    Ok(nc_def_var(f, "zc", NC_FLOAT, 1, &zd, &zv));
    Ok(nc_def_var(f, "yc", NC_FLOAT, 1, &yd, &yv));
    Ok(nc_def_var(f, "xc", NC_FLOAT, 1, &xd, &xv));
    const int dims[3] = {zd, yd, xd};
    Ok(nc_def_var(f, "u", NC_FLOAT, 3, dims, &uv));
    Ok(nc_def_var(f, "v", NC_FLOAT, 3, dims, &vv));
    Ok(nc_def_var(f, "w", NC_FLOAT, 3, dims, &wv));
    Ok(nc_enddef(f));
    Ok(nc_put_var_float(f, zv, zc.data()));
    Ok(nc_put_var_float(f, yv, yc.data()));
    Ok(nc_put_var_float(f, xv, xc.data()));
    std::vector<float> u, v, w;
    for (float z : zc)
        for (float y : yc)
            for (float x : xc) {
                // The node x = 1, y = 1, z = 10 gets u = 1 + 10 + 1000 = 1011, v = -1011 and w =
                // 505.5, so a value tells which node it came from.
                u.push_back(x + 10 * y + 100 * z);
                v.push_back(-u.back());
                w.push_back(0.5f * u.back());
            }
    Ok(nc_put_var_float(f, uv, u.data()));
    Ok(nc_put_var_float(f, vv, v.data()));
    Ok(nc_put_var_float(f, wv, w.data()));
    Ok(nc_close(f));
}

void WriteProfile(const std::string& path, const std::vector<float>& zc) {
    int f;
    Ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &f));
    const int zd = Dim(f, "zc", zc.size());
    int zv, uv, vv;
    Ok(nc_def_var(f, "zc", NC_FLOAT, 1, &zd, &zv));
    Ok(nc_def_var(f, "u", NC_FLOAT, 1, &zd, &uv));
    Ok(nc_def_var(f, "v", NC_FLOAT, 1, &zd, &vv));
    Ok(nc_enddef(f));
    std::vector<float> u, v;
    for (size_t i = 0; i < zc.size(); ++i) {
        // Counts levels, not depth: with zc 0, 2, 4, 6 the level at 2 has u = 2 and v = -2.
        u.push_back(1.0f + i);
        v.push_back(-1.0f - i);
    }
    Ok(nc_put_var_float(f, zv, zc.data()));
    Ok(nc_put_var_float(f, uv, u.data()));
    Ok(nc_put_var_float(f, vv, v.data()));
    Ok(nc_close(f));
}

void WriteSingleVariable(const std::string& path, const std::string& name) {
    int f;
    Ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &f));
    const int d = Dim(f, "n", 2);
    int var;
    Ok(nc_def_var(f, name.c_str(), NC_FLOAT, 1, &d, &var));
    Ok(nc_enddef(f));
    const float values[2] = {1, 2};
    Ok(nc_put_var_float(f, var, values));
    Ok(nc_close(f));
}

} // namespace nctest
