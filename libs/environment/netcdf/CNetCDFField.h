#pragma once

#include "CNCField.h"
#include "FiniteDrawGuard.h"
#include "NetCDFTankData.h"

#include <memory>
#include <vector>

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

// A tank or site velocity field read from a NetCDF file at construction, published as
// "NCField". Queries take the node at or below the point on each axis after clamping the
// point into the data's bounds (no interpolation). At construction it writes a sampling file
// for checking the data; in the 3-D view it can show the field as a grid of arrows whose
// length grows with the speed up to "VisArrowMaxValue".
class CNetCDFField : public CNCField {
public:
    // The arrow grid of the 3-D view ("VisGridDimensions" / "VisGridSize") is refused above
    // this many arrows.
    static constexpr int kMaxArrows = 100000;
    CNetCDFField(std::string name_, ISimObjectCreator* creator);

    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    std::int32_t GetVelocity(double T, const double* X, const double* pos, double* out) override;

private:
    void WriteSamplingFile(const std::string& path, ISimObjectCreator* creator);

    std::unique_ptr<NetCDFTankData> data;
    FieldBounds bounds;
    Ogre::SceneManager* scene = nullptr;
    double visOrigin[3] = {0, 0, 0};     // corner x, y and top z of the arrow grid [m]
    double visDimensions[3] = {0, 0, 0}; // [m]
    double visSpacing[3] = {-1, -1, -1}; // [m]
    int nX = 0, nY = 0, nZ = 0;
    std::vector<Ogre::SceneNode*> arrows; // nodes owned by the scene
    double arrowMaxValue = 1.0;           // speed of a full-length arrow [m/s]
    double arrowColour[3] = {1, 0, 0};
    int arrowCount = 0;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
