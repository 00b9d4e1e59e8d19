#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// First and last coordinate of each axis of a tank field; -999 and 999 where the layout has
// no such axis.
struct FieldBounds {
    float xFirst, xLast, yFirst, yLast, zFirst, zLast;
};

enum class TankDataKind { None = 0, VelocityVariable = 1, Profile = 2, Grid3D = 3 };

// A velocity field of a test tank or site read whole from a NetCDF file through the C
// interface: a grid ("u", "v", "w" over (zc, yc, xc)) or a vertical profile ("u", "v" over
// zc). Coordinates [m, z down] are taken as evenly spaced from their first two values;
// velocities [m/s]. Progress and diagnostics go to standard output with "\r\n" line ends.
// Every failing netCDF call throws std::runtime_error with "NetCDF error", the variable read
// and the library's text; a classic-format file cut short is refused when opened.
class NetCDFTankData {
public:
    NetCDFTankData() = default;
    ~NetCDFTankData();
    NetCDFTankData(const NetCDFTankData&) = delete;
    NetCDFTankData& operator=(const NetCDFTankData&) = delete;

    // Opens the file, finds its layout and reads the coordinates. A grid or profile whose
    // used axes have fewer than two nodes or do not ascend is refused (std::runtime_error).
    void Open(const std::string& path);
    // Reads the velocities into memory.
    void Load();
    // The velocity at the node at or below (x, y, z) on each axis; 0 when found, 1 (out
    // written NaN) when the point is outside the data.
    std::int32_t Lookup(float x, float y, float z, float* out) const;
    void GetBounds(FieldBounds& bounds) const;
    bool IsProfile() const { return kind == TankDataKind::Profile; }
    TankDataKind GetKind() const { return kind; }
    // Names of the axes whose coordinates are not evenly spaced (beyond 1e-4 relative).
    std::vector<std::string> UnevenAxes() const;
    void Close();

private:
    void ReadAxis(const char* name, std::size_t& n, std::vector<float>& values, float& first,
                  float& step);

    TankDataKind kind = TankDataKind::None;
    int fileId = -1;
    std::size_t nz = ~std::size_t{0}, ny = ~std::size_t{0}, nx = ~std::size_t{0};
    std::vector<float> zc, yc, xc; // [m]
    float z0 = 0, y0 = 0, x0 = 0;  // [m]
    float dz = 0, dy = 0, dx = 0;  // [m]
    std::vector<float> u, v, w;    // [m/s], [z][y][x], x fastest
};
