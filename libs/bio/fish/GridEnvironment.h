#pragma once

#include "SimObject.h"

#include <array>
#include <vector>

namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

// A lattice of lines between two corners as a spatial reference in a fish-farm scene
// ("Environment/GridEnvironment"). It has no states or ports and does nothing during the
// run. The grid points are SouthWestUpCorner + cell (i, j, k) for i < n_x, j < n_y, k < n_z
// with n = ceil(span / cell) per axis (z down); the lines join neighbouring points along
// each axis. The scene names are fixed, so a scene holds one drawn grid.
class GridEnvironment : public SimObject {
public:
    // Points of the drawn grid, far beyond any display of one.
    static constexpr double kMaxPoints = 1e6;

    GridEnvironment(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void FinalSetup(double, const double*, ISimObjectCreator*) override {}
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double, const double*) override {}

    typedef std::array<double, 6> Segment; // from (x, y, z) to (x, y, z) [m]
    // The segments in drawing order: along z for every (i, j), along y for every (i, k),
    // along x for every (j, k), each line from its first point on.
    std::vector<Segment> Segments() const;
    const int* Counts() const { return counts; }

private:
    double southWestUp[3] = {};   // [m]
    double northEastDown[3] = {}; // [m]
    double cell = 1.0;            // [m]
    int counts[3] = {0, 0, 0};
    bool renderGrid = false;
    Ogre::SceneManager* scene = nullptr;   // borrowed from the root
    Ogre::ManualObject* manual = nullptr;  // owned by the scene
    Ogre::SceneNode* followNode = nullptr; // owned by the scene
    Ogre::SceneNode* manualNode = nullptr; // owned by the scene
};
