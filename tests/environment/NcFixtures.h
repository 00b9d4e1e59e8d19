#pragma once

// NetCDF test files written with the netCDF C interface (ncgen cannot write the global
// "_FillValue" that the grid reader requires). Each writer makes a small file from a
// description, so that a test shows the variant it checks.
#include <string>
#include <vector>

namespace nctest {

// A site grid of the reader's layouts with optional faults. Values stored:
//   velocity c (0 = x, 1 = y, 2 = z) at (t, k, iy, ix): Velocity(c, t, k, iy, ix);
//   depth at (iy, ix): 10 + iy nx + ix, or the fill value at cells listed in dryCells;
//   LayerDepths: 2, 3, 4, ...
struct GridFile {
    int nx = 3, ny = 4, nz = 2, nt = 2;
    int sampleSize = 6;
    bool layoutA = true;
    bool withU = true, withV = true, withW = true, withDepth = true, withLayers = true,
         withTimeVar = true;
    bool withZc = true;   // the dimension
    bool withFill = true; // the global "_FillValue"
    int fillCount = 1;    // its number of values
    double fillValue = -9999.0;
    int resolutionCount = 0; // 0: absent
    double resolution = 25.0;
    bool uExtraDepthDim = false;        // U over (time, zc, yc, xc, depth)
    bool uWithoutTime = false;          // U over (zc, yc, xc)
    bool depthTransposed = false;       // depth over (xc, yc)
    double uScale = 1.0, uOffset = 0.0; // written only when not 1 and 0
    std::vector<int> dryCells;          // flat iy nx + ix
    std::vector<int> fillVelocityCells; // flat k nx ny + iy nx + ix of U at every time
    static double Velocity(int c, int t, int k, int iy, int ix) {
        return 1000.0 * c + 100.0 * t + 10.0 * k + iy + 0.01 * ix;
    }
};
void Write(const std::string& path, const GridFile& spec);

// A tank grid: u, v, w over (zc, yc, xc) with the coordinate variables; u = x + 10 y +
// 100 z of the node, v = -u, w = 0.5 u.
void WriteTankGrid(const std::string& path, const std::vector<float>& zc,
                   const std::vector<float>& yc, const std::vector<float>& xc);
// A profile: u = 1 + i, v = -1 - i over zc.
void WriteProfile(const std::string& path, const std::vector<float>& zc);
// A file with only a variable of the given name over a dimension "n".
void WriteSingleVariable(const std::string& path, const std::string& name);

} // namespace nctest
