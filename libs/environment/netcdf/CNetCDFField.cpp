/*
 * Serves velocities from a NetCDF file by position alone, without regard to time. The constructor
 * loads the data, takes over its bounds and then writes the sampling file, which needs both. Later
 * queries go through GetVelocity, which clamps the point into those bounds before the lookup;
 * RenderUpdate asks the same method for its arrows, so the view shows what callers receive.
 * RenderInit lays out the arrow grid that RenderUpdate walks; when no grid is asked for, the
 * counts stay zero and no arrow is drawn.
 */
#include "CNetCDFField.h"

#include "ArrowHelpers.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "RunFiles.h"
#include "StringUtils.h"

#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <netcdf>
#include <stdexcept>

namespace {

// One sampling entry: the velocity, or nan,nan,nan where the lookup failed.
void WriteEntry(std::ostream& out, const NetCDFTankData& data, float x, float y, float z) {
    float v[3];
    if (data.Lookup(x, y, z, v) == 0)
        out << v[0] << "," << v[1] << "," << v[2];
    else
        out << "nan,nan,nan";
}

} // namespace

CNetCDFField::CNetCDFField(std::string name_, ISimObjectCreator* creator)
    : CNCField(std::move(name_), creator) {
    std::string fileName;
    creator->GetString("NetCDFFileName", &fileName);
    data = std::make_unique<NetCDFTankData>();
    // Opening, the kind test and loading share one handler, so a failure in any of them is
    // reported with the file's name.
    try {
        data->Open(fileName);
        if (data->GetKind() != TankDataKind::Grid3D && data->GetKind() != TankDataKind::Profile)
            throw std::runtime_error("no velocity grid or profile (variables \"u\", \"v\" over "
                                     "\"zc\", \"yc\", \"xc\") in the file");
        data->Load();
    } catch (const std::exception& e) {
        // The lines after the handler dereference data, so they count on RaiseError not returning.
        data.reset();
        creator->RaiseError("NetCDF file \"" + fileName + "\": " + e.what());
    }
    for (const std::string& axis : data->UnevenAxes())
        std::cout << "Warning: the coordinates " << axis << " of " << fileName
                  << " are not evenly spaced; lookups assume the spacing of the first two\r\n";
    std::string testOutput;
    creator->GetStringDefault("TestOutput", &testOutput, "TestOutput.txt");
    ClaimOutputFile(creator, name, "TestOutput", testOutput);
    // Must come before the sampling file is written, which spreads its points over these bounds.
    data->GetBounds(bounds);
    WriteSamplingFile(testOutput, creator);
}

void CNetCDFField::WriteSamplingFile(const std::string& path, ISimObjectCreator* creator) {
    std::ofstream out(path, std::ios::trunc);
    // The sampling file is only an aid: if it cannot be opened, construction goes on without it.
    if (!out)
        return;
    creator->Info("sampling file \"" + path + "\"");
    const FieldBounds& b = bounds;
    out << "Bounds: " << b.xFirst << "," << b.xLast << "," << b.yFirst << "," << b.yLast << ","
        << b.zFirst << "," << b.zLast << "\n\n";
    if (data->IsProfile()) {
        // A vertical section along the diagonal of the area: i steps through z while j moves x and
        // y together. Dividing by 35 makes the 36 points include both ends.
        for (int i = 0; i < 36; ++i) {
            for (int j = 0; j < 36; ++j) {
                const float x = b.xFirst + (b.xLast - b.xFirst) * j / 35.0f;
                const float y = b.yFirst + (b.yLast - b.yFirst) * j / 35.0f;
                const float z = b.zFirst + (b.zLast - b.zFirst) * i / 35.0f;
                WriteEntry(out, *data, x, y, z);
                out << "; ";
            }
            out << "\n";
        }
        return;
    }
    const double zero[2] = {0.0, 0.0};
    double ne[2];
    creator->GetDoubleArray("TestInputNE", ne, 2, zero);
    // Nine levels at one fixed horizontal point, from zFirst (i = 0) to zLast (i = 8, factor 1).
    for (int i = 0; i < 9; ++i) {
        const float z = static_cast<float>(b.zFirst + (b.zLast - b.zFirst) * i * 0.125);
        WriteEntry(out, *data, static_cast<float>(ne[0]), static_cast<float>(ne[1]), z);
        out << "\n";
    }
    out << "\n";
    double rd[2];
    creator->GetDoubleArray("TestInputRD", rd, 2, zero);
    // A circle of radius rd[0] around the origin at z = rd[1], in steps of 45 degrees; the ninth
    // point closes the circle and repeats the first, up to rounding.
    for (int i = 0; i < 9; ++i) {
        const double a = i * 2.0 * kPi * 0.125;
        WriteEntry(out, *data, static_cast<float>(rd[0] * std::cos(a)),
                   static_cast<float>(rd[0] * std::sin(a)), static_cast<float>(rd[1]));
        out << "\n";
    }
}

// The clamp needs first <= last on each axis. A NaN coordinate ends up at the first bound, because
// std::max keeps its first argument when the comparison is false.
std::int32_t CNetCDFField::GetVelocity(double, const double*, const double* pos, double* out) {
    const float x = std::min(bounds.xLast, std::max(bounds.xFirst, static_cast<float>(pos[0])));
    const float y = std::min(bounds.yLast, std::max(bounds.yFirst, static_cast<float>(pos[1])));
    const float z = std::min(bounds.zLast, std::max(bounds.zFirst, static_cast<float>(pos[2])));
    float v[3];
    const std::int32_t result = data->Lookup(x, y, z, v);
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return result;
}

void CNetCDFField::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    const double none[3] = {-1.0, -1.0, -1.0};
    creator->GetDoubleArray("VisGridSize", visSpacing, 3, none);
    // Written as a negation so that NaN, like the default of -1, means no arrows.
    if (!(visSpacing[0] > 0.0))
        return;
    creator->GetDoubleArray("VisGridOrigin", visOrigin, 3, nullptr);
    creator->GetDoubleArray("VisGridDimensions", visDimensions, 3, nullptr);
    // The arrow counts divide by the spacings.
    RequirePositive(*creator, "VisGridSize", visSpacing[1]);
    RequirePositive(*creator, "VisGridSize", visSpacing[2]);
    // Every arrow is a scene node and a mesh of its own: counted in double, before any
    // conversion, and refused above kMaxArrows.
    const double halfX = std::ceil(visDimensions[0] / 2.0 / visSpacing[0]);
    // Rounding up makes the grid cover at least the requested size: 100 m at 20 m spacing gives
    // ceil(2.5) = 3 arrows on each side of the middle one, so 7 over 120 m.
    const double halfY = std::ceil(visDimensions[1] / 2.0 / visSpacing[1]);
    const double layers = std::ceil(visDimensions[2] / visSpacing[2]) + 1.0;
    const double count = (2.0 * halfX + 1.0) * (2.0 * halfY + 1.0) * layers;
    // Also phrased so that a NaN fails the test; negative counts are refused here too.
    if (!(halfX >= 0.0 && halfY >= 0.0 && layers >= 1.0 && count <= kMaxArrows))
        creator->RaiseParameterError(
            "VisGridSize", "VisGridDimensions / VisGridSize give " + FormatDouble("%.6g", count) +
                               " arrows; at most " + std::to_string(kMaxArrows) + " are drawn.");
    const int bx = static_cast<int>(halfX);
    const int by = static_cast<int>(halfY);
    nX = 2 * bx + 1;
    nY = 2 * by + 1;
    nZ = static_cast<int>(layers);
    // The input gives the horizontal centre; from here on visOrigin holds the corner where the
    // loops of RenderUpdate start. The z value stays as given, as layers are counted from it in
    // one direction.
    visOrigin[0] -= bx * visSpacing[0];
    visOrigin[1] -= by * visSpacing[1];
    const double red[3] = {1.0, 0.0, 0.0};
    creator->GetDoubleArray("VisArrowColor", arrowColour, 3, red);
    creator->GetDoubleDefault("VisArrowMaxValue", &arrowMaxValue, 1.0);
    RequirePositive(*creator, "VisArrowMaxValue", arrowMaxValue);

    scene = root->getSceneManager("main");
    arrowCount = nX * nY * nZ;
    arrows.assign(static_cast<size_t>(arrowCount), nullptr);
    const double zero[3] = {0.0, 0.0, 0.0};
    const Ogre::ColourValue colour(static_cast<float>(arrowColour[0]),
                                   static_cast<float>(arrowColour[1]),
                                   static_cast<float>(arrowColour[2]), 0.0f);
    for (Ogre::SceneNode*& node : arrows)
        CreateArrow(node, scene, zero, zero, colour, false);
}

void CNetCDFField::RenderUpdate(double T, const double* X) {
    // An arrow whose velocity is not finite is hidden alone; the others still move.
    bool drawable = true;
    size_t node = 0;
    const double halfMean = (visSpacing[0] + visSpacing[1]) / 2.0;
    for (int j = 0; j < nX; ++j) {
        for (int k = 0; k < nY; ++k) {
            for (int l = 0; l < nZ; ++l, ++node) {
                const double p[3] = {visOrigin[0] + j * visSpacing[0],
                                     visOrigin[1] + k * visSpacing[1],
                                     visOrigin[2] + l * visSpacing[2]};
                double v[3];
                GetVelocity(T, X, p, v);
                const double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // The length grows linearly up to arrowMaxValue and then stays at the mean
                // horizontal spacing. With 20 m spacing and a maximum of 2 m/s, a speed of 1 gives
                // 10 m and a speed of 4 gives 20 m.
                const double length = halfMean * std::min(arrowMaxValue, s) / arrowMaxValue;
                // At rest the length is already 0, so using it as the factor avoids 0/0.
                const double scale = s > 0.0 ? length / s : length;
                const double arrow[3] = {v[0] * scale, v[1] * scale, v[2] * scale};
                // UpdateArrow stands on the left of && so that it still runs for the remaining
                // arrows after one has failed.
                drawable = UpdateArrow(arrows[node], arrow, p) && drawable;
            }
        }
    }
    drawGuard.Check(T, drawable);
}
