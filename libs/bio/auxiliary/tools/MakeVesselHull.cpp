// Writes "skrog01.mesh", the hull that "Visualization/VesselOBJ" draws when it has no OBJ
// file: a closed, flat-shaded hull 20 m long (x, bow at +x), 6 m in beam (y) and 3 m deep
// (z down: the deck at z = -1, the keel at z = 2), in the material "DiffuseSpecular" of the
// resource folder. Runs without a display: Ogre's default hardware buffer manager keeps the
// buffers in memory.
#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <iostream>
#include <vector>

namespace {

// The outline of the deck and of the bottom, stern to bow along the starboard side and back
// along port: the same number of points, so that the sides are quadrilaterals.
const Ogre::Vector3 kDeck[] = {{-10, 3, -1}, {4, 3, -1}, {10, 0, -1}, {4, -3, -1}, {-10, -3, -1}};
const Ogre::Vector3 kBottom[] = {{-9, 2, 2}, {3, 2, 2}, {8, 0, 2}, {3, -2, 2}, {-9, -2, 2}};
constexpr int kOutline = 5;

void Triangle(Ogre::ManualObject& hull, const Ogre::Vector3& a, const Ogre::Vector3& b,
              const Ogre::Vector3& c) {
    const Ogre::Vector3 n = (b - a).crossProduct(c - a).normalisedCopy();
    for (const Ogre::Vector3* p : {&a, &b, &c}) {
        hull.position(*p);
        hull.normal(n);
    }
}

void WriteHullMesh(const std::string& fileName) {
    Ogre::LogManager logs;
    logs.createLog("hull-mesh.log", true, false, true);
    Ogre::Root root("", "", "");
    Ogre::DefaultHardwareBufferManager buffers;
    Ogre::MaterialManager::getSingleton().create("DiffuseSpecular", Ogre::RGN_DEFAULT);
    Ogre::ManualObject hull("Hull");
    hull.begin("DiffuseSpecular", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
    // Outward normals in the z-down frame: the deck faces -z, the bottom +z.
    for (int k = 1; k + 1 < kOutline; ++k) {
        Triangle(hull, kDeck[0], kDeck[k], kDeck[k + 1]);
        Triangle(hull, kBottom[0], kBottom[k + 1], kBottom[k]);
    }
    for (int k = 0; k < kOutline; ++k) {
        const int j = (k + 1) % kOutline;
        Triangle(hull, kDeck[k], kBottom[j], kDeck[j]);
        Triangle(hull, kDeck[k], kBottom[k], kBottom[j]);
    }
    hull.end();
    Ogre::MeshPtr mesh = hull.convertToMesh("skrog01.mesh", Ogre::RGN_DEFAULT);
    Ogre::MeshSerializer().exportMesh(mesh.get(), fileName);
    // Its buffers belong to the in-memory buffer manager, which goes before the root.
    Ogre::MeshManager::getSingleton().remove(mesh);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvo_make_vessel_hull <output skrog01.mesh>\n";
        return 2;
    }
    try {
        WriteHullMesh(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "korvo_make_vessel_hull: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
