// The layered and gridded current fields.
#include "CurrentField3DArray.h"
#include "DepthVaryingCurrentField.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

Vec3 At(ICurrentField& f, Vec3 p) {
    Vec3 out = {7, 7, 7};
    f.GetCurrent(0.0, nullptr, p, out);
    return out;
}

TEST(DepthVaryingCurrentField, MixesTheLevelsVelocityVectors) {
    DepthVaryingCurrentField two({1.0, 0.5}, {0.0, kPi / 2}, {0.0, 10.0}, 2);
    struct Case {
        double z, x, y;
    };
    const Case cases[] = {{5.0, 0.5, 0.25}, {-3.0, 1.0, 0.0}, {0.0, 1.0, 0.0},
                          {10.0, 0.0, 0.0}, {25.0, 0.0, 0.0}, {kNaN, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        const Vec3 v = At(two, {3, 4, c.z});
        EXPECT_NEAR(v.x, c.x, 1e-15);
        EXPECT_NEAR(v.y, c.y, 1e-15);
        EXPECT_EQ(v.z, 0.0);
    }
    // Exactly on an inner level: that level alone.
    DepthVaryingCurrentField three({1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, {0.0, 10.0, 30.0}, 3);
    EXPECT_EQ(At(three, {0, 0, 10.0}).x, 2.0);
    EXPECT_EQ(At(three, {kNaN, 0, 5.0}).x, 0.0);
    DepthVaryingCurrentField one({1.0}, {0.0}, {0.0}, 1);
    EXPECT_EQ(At(one, {0, 0, 0}).x, 0.0);
    EXPECT_EQ(At(one, {0, 0, -1}).x, 0.0);
}

// A grid whose nodes hold a field linear in x, y and z; nx, ny and nz differ.
struct LinearGrid {
    int nx = 5, ny = 4, nz = 3;
    double dx = 2.0, dy = 3.0;
    std::vector<double> levels = {0.0, 4.0, 10.0};
    static double U(double x, double y, double z) { return 1 + 2 * x - 3 * y + 0.5 * z; }
    static double V(double x, double y, double z) { return -2 + 0.25 * x + y - z; }
    static double W(double x, double y, double z) { return 0.1 * x * 0 + 0.3 * y + 0.2 * z; }
    CurrentField3DArray Make() const {
        std::vector<double> u, v, w;
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const double x = i * dx - (nx - 1) * dx / 2, y = j * dy - (ny - 1) * dy / 2;
                    u.push_back(U(x, y, levels[k]));
                    v.push_back(V(x, y, levels[k]));
                    w.push_back(W(x, y, levels[k]));
                }
        return CurrentField3DArray(u, v, w, nx, ny, nz, levels, dx, dy);
    }
};

TEST(CurrentField3DArray, ReproducesALinearFieldInsideTheGrid) {
    const LinearGrid g;
    CurrentField3DArray field = g.Make();
    const Vec3 points[] = {
        {0, 0, 1}, {-3.9, 4.4, 7.5}, {3.99, -4.49, 9.99}, {1, 1, 4}, {0.3, 2, 0}};
    for (const Vec3& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        const Vec3 v = At(field, p);
        EXPECT_NEAR(v.x, LinearGrid::U(p.x, p.y, p.z), 1e-12);
        EXPECT_NEAR(v.y, LinearGrid::V(p.x, p.y, p.z), 1e-12);
        EXPECT_NEAR(v.z, LinearGrid::W(p.x, p.y, p.z), 1e-12);
    }
    // Above the water: the surface level's values.
    EXPECT_NEAR(At(field, {1, 1, -2}).x, LinearGrid::U(1, 1, 0), 1e-12);
}

TEST(CurrentField3DArray, NoCurrentOnTheBoundaryBelowTheGridOrFromBadPositions) {
    const LinearGrid g;
    CurrentField3DArray field = g.Make();
    const Vec3 outside[] = {{4.0, 0, 1},  {-4.0, 0, 1},     {0, 4.5, 1},  {0, 0, 10},   {0, 0, 11},
                            {kNaN, 0, 1}, {0, INFINITY, 1}, {0, 0, kNaN}, {1e300, 0, 1}};
    for (const Vec3& p : outside) {
        const Vec3 v = At(field, p);
        EXPECT_EQ(v.x, 0.0);
        EXPECT_EQ(v.y, 0.0);
        EXPECT_EQ(v.z, 0.0);
    }
    LinearGrid flat;
    flat.nz = 1;
    flat.levels = {0.0};
    CurrentField3DArray single = flat.Make();
    EXPECT_EQ(At(single, {0, 0, 0}).x, 0.0);
}

// The linear grid with nx by ny nodes dx apart in both directions.
LinearGrid SquareCells(int nx, int ny, double dx) {
    LinearGrid g;
    g.nx = nx;
    g.ny = ny;
    g.dx = dx;
    g.dy = dx;
    return g;
}

TEST(CurrentField3DArray, PointsWithinRoundingOfTheLastLineReadTheLastCell) {
    // Spacings that are not exact in binary: x + extent / 2 can round onto the last line.
    for (double dx : {0.1, 0.3, 0.7, 1.1, 1.3}) {
        SCOPED_TRACE(dx);
        const LinearGrid g = SquareCells(11, 7, dx);
        CurrentField3DArray field = g.Make();
        const double hx = (g.nx - 1) * dx / 2, hy = (g.ny - 1) * dx / 2;
        const Vec3 p = {std::nextafter(hx, 0.0), std::nextafter(-hy, 0.0), 2.0};
        const Vec3 v = At(field, p);
        EXPECT_NEAR(v.x, LinearGrid::U(p.x, p.y, p.z), 1e-9);
        EXPECT_NEAR(v.y, LinearGrid::V(p.x, p.y, p.z), 1e-9);
    }
}

TEST(CurrentField3DArray, PointsOnInnerGridLinesReadTheirOwnNodes) {
    // On a line of a spacing that is not exact in binary, x' / dx can round up onto the line
    // while fmod(x', dx) is just below dx: the point belongs to the cell below the line.
    for (double dx : {0.1, 0.3, 0.7}) {
        const LinearGrid g = SquareCells(21, 21, dx);
        CurrentField3DArray field = g.Make();
        const double h = (g.nx - 1) * dx / 2;
        for (int i = 1; i < g.nx - 1; ++i) {
            SCOPED_TRACE(testing::Message() << "dx " << dx << ", line " << i);
            const double x = i * dx - h;
            const Vec3 v = At(field, {x, x, 2.0});
            EXPECT_NEAR(v.x, LinearGrid::U(x, x, 2.0), 1e-9);
            EXPECT_NEAR(v.y, LinearGrid::V(x, x, 2.0), 1e-9);
        }
    }
}

} // namespace
