#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class DynamicColouredMesh;
class ISignalPort;
namespace Ogre {
class SceneManager;
}

namespace Visualization {

// Lines or triangles between a centre node 0 and a ring of nodes 1 .. N-1, whose positions
// arrive on "InPos_1" .. "InPos_N": spokes and the closed ring as a line list, or a fan
// around node 0 closing back to node 1 (with eight more triangles when N > 8).
class CVisualDB : public SimObject {
public:
    CVisualDB(std::string name_, ISimObjectCreator* creator);
    ~CVisualDB() override;
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // The node pairs of the spokes and the closed ring, and the node triples of the fan.
    static std::vector<std::array<int, 2>> FanLines(int N);
    static std::vector<std::array<int, 3>> FanTriangles(int N);

private:
    int N = 0;
    std::vector<std::array<double, 3>> nodes; // [m]
    std::vector<ISignalPort*> ports;
    Ogre::SceneManager* scene = nullptr; // borrowed
    int renderType = 0;                  // 0 lines, otherwise triangles
    std::string material;
    double colour[4] = {1, 0, 0, 0};
    std::unique_ptr<DynamicColouredMesh> mesh;
    std::vector<std::array<int, 2>> lines;
    std::vector<std::array<int, 3>> triangles;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace Visualization
