#pragma once

#include <Eigen/Core>
#include <OgreColourValue.h>
#include <memory>
#include <string>

class DynamicColouredMesh;
class FiniteDrawGuard;
namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace Fish {

class FishCageBottomRing;
class FishCageGeometry;

// Appends a torus of major radius R and tube radius r about the z axis: n triangle strips
// round the ring, each of 2 (2 floor(n / 2) + 1) vertices, grey, with normals.
void DrawTorus(Ogre::ManualObject* manual, double R, double r, int n, const std::string& material);

// Sets the six vertices of a triangle seen from both sides, (a, b, c) then (c, b, a), from
// vertex at on; returns the vertex after them. The colour ZERO keeps each vertex's colour.
int BothSides(DynamicColouredMesh& mesh, int at, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
              const Eigen::Vector3d& c, const Ogre::ColourValue& colour = Ogre::ColourValue::ZERO);

// A net cage in the scene "main": the net's lines, its surface with NetRender and the skirt's
// with SkirtRender, the top connections, the bottom ring as a torus with its links or the
// chains, and the surface of the inspected panels. The scene owns the Ogre objects and
// RingNode; the meshes are owned here.
class FishCageDisplay {
public:
    struct Colours {
        double Net[3];
        bool NetRender;
        double NetRenderColor[3];
        bool SkirtRender;
        double SkirtRenderColor[3];
    };

    // Without tracking, panelCount is 0 and the panel surface is not made.
    FishCageDisplay(Ogre::SceneManager* scene, const FishCageGeometry& net_,
                    const FishCageBottomRing& ring_, FiniteDrawGuard& guard_,
                    const Colours& colours, int panelCount, const double panelColour[4]);
    ~FishCageDisplay();
    FishCageDisplay(const FishCageDisplay&) = delete;
    FishCageDisplay& operator=(const FishCageDisplay&) = delete;

    // The net, its surfaces, connections and bottom ring at (t, X).
    void UpdateNetMeshes(double t, const double* X);

    std::unique_ptr<DynamicColouredMesh> NetLines, NetSurface, SkirtSurface, TopLines, ChainLines,
        RingLines, TopCircleLines, PanelSurface;
    Ogre::SceneNode* RingNode = nullptr;
    int SkirtBandRings = 0, SkirtBandQuads = 0;
    bool SkirtEndsInBand = true; // false: the skirt reaches the last wall ring

private:
    // Top band of a surface: per top node, the net up to its top point, both sides.
    void TopBand(DynamicColouredMesh& mesh, int first, double t, const double* X) const;
    // The parts of UpdateNetMeshes, each false when its mesh could not be updated.
    bool DrawNetLines();
    bool DrawNetSurface(double t, const double* X);
    bool DrawSkirtSurface(double t, const double* X);
    // The lines from the top nodes to their connection points, and the top circle.
    bool DrawTopConnections(double t, const double* X);
    bool DrawChains(const double* X);
    // The torus at the ring's pose and its links to the net's bottom nodes.
    bool DrawBottomRing(double t, const double* X);
    const Eigen::Vector3d& NodeAt(int i) const;
    Eigen::Vector3d RingPoint(int k) const;
    // The position of bottom node w of the net, from the states.
    Eigen::Vector3d BottomNodeState(const double* X, int w) const;

    const FishCageGeometry& net;
    const FishCageBottomRing& ring;
    FiniteDrawGuard& guard;
};

} // namespace Fish
