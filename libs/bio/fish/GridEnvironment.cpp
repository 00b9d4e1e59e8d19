/*
 * Builds a box of grid lines and draws it once as a fixed spatial reference. The constructor turns
 * the two corners and the cell size into point counts and bounds them; Segments derives the lines
 * from those counts, and RenderInit hands them to Ogre when drawing is switched on. Nothing
 * changes after that, so the counts and the drawn lines stay in step.
 */
#include "GridEnvironment.h"

#include "ParameterChecks.h"
#include "StringUtils.h"

#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <climits>
#include <cmath>

GridEnvironment::GridEnvironment(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDoubleArray("SouthWestUpCorner", southWestUp, 3, nullptr);
    creator->GetDoubleArray("NorthEastDownCorner", northEastDown, 3, nullptr);
    creator->GetDoubleDefault("GridCellSize", &cell, 1.0);
    creator->GetBoolDefault("RenderGrid", &renderGrid, false);
    RequirePositive(*creator, "GridCellSize", cell);
    double points = 1.0;
    for (int a = 0; a < 3; ++a) {
        const double n = std::ceil((northEastDown[a] - southWestUp[a]) / cell);
        // Tested before the cast to int, which is undefined for a value out of range. The negated
        // form also catches NaN, which compares false with everything.
        if (!(n < INT_MAX))
            creator->RaiseParameterError("GridCellSize",
                                         "gives too many grid points: " + DoubleToString(n, 6) +
                                             " along one axis");
        counts[a] = static_cast<int>(n);
        // An axis without points counts as one here, so that a zero or negative count cannot hide
        // a huge product of the other two.
        points *= std::max(n, 1.0);
    }
    // Every point draws three lines.
    RequireSize(*creator, "GridCellSize", points, kMaxPoints, "grid points");
}

std::vector<GridEnvironment::Segment> GridEnvironment::Segments() const {
    std::vector<Segment> segments;
    const int nx = counts[0], ny = counts[1], nz = counts[2];
    // Corners given in reverse order, or equal along an axis, give a count of zero or less and so
    // an empty grid. The test also keeps the sizes reserved below from going negative.
    if (nx <= 0 || ny <= 0 || nz <= 0)
        return segments;
    const auto point = [this](int i, int j, int k, double* out) {
        out[0] = southWestUp[0] + i * cell;
        out[1] = southWestUp[1] + j * cell;
        out[2] = southWestUp[2] + k * cell;
    };
    const auto add = [&](int i0, int j0, int k0, int i1, int j1, int k1) {
        Segment s;
        point(i0, j0, k0, s.data());
        point(i1, j1, k1, s.data() + 3);
        segments.push_back(s);
    };
    // A line of m points has m - 1 segments: 3 x 2 x 2 points give 6 along z, 6 along y and 8
    // along x, 20 in all. The cast comes first so that the products are formed in size_t.
    segments.reserve(static_cast<size_t>(nx) * ny * (nz - 1) +
                     static_cast<size_t>(nx) * nz * (ny - 1) +
                     static_cast<size_t>(ny) * nz * (nx - 1));
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k + 1 < nz; ++k)
                add(i, j, k, i, j, k + 1);
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j + 1 < ny; ++j)
                add(i, j, k, i, j + 1, k);
    for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nz; ++k)
            for (int i = 0; i + 1 < nx; ++i)
                add(i, j, k, i + 1, j, k);
    return segments;
}

// Without RenderGrid no scene object is made and the scene pointers stay null.
void GridEnvironment::RenderInit(Ogre::Root* root, ISimObjectCreator*) {
    if (!renderGrid)
        return;
    scene = root->getSceneManager("main");
    followNode = scene->getRootSceneNode()->createChildSceneNode(
        "EnvironmentFollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    manual = scene->createManualObject("EnvironmentRenderNode" + IntToString(0));
    for (const Segment& s : Segments()) {
        // Each segment becomes a section of its own with two vertices, which the line list joins
        // into one line.
        manual->begin("BasicColour", Ogre::RenderOperation::OT_LINE_LIST,
                      Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
        manual->position(static_cast<float>(s[0]), static_cast<float>(s[1]),
                         static_cast<float>(s[2]));
        manual->position(static_cast<float>(s[3]), static_cast<float>(s[4]),
                         static_cast<float>(s[5]));
        manual->end();
    }
    manualNode = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                                 Ogre::Quaternion::IDENTITY);
    manualNode->attachObject(manual);
}
