// Writes "tanker_hull.mesh", the hull the tanker's scene file shows: a prism of the tanker's
// main dimensions (304.8 m long, 47 m wide, 18.46 m draught, 6 m freeboard) with a pointed
// bow, in the ship's frame (x forward, y to starboard, z down, origin amidships at the
// waterline), in the material "Vessels/TankerHull". Runs without a display: Ogre's default
// hardware buffer manager keeps the buffers in memory.
#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <iostream>

namespace {

constexpr float kLength = 304.8f;   // [m]
constexpr float kBeam = 47.0f;      // [m]
constexpr float kDraught = 18.46f;  // [m], down
constexpr float kFreeboard = 6.0f;  // [m], up
constexpr float kBowLength = 45.0f; // where the sides start to close [m]

// One flat face of the hull from its corners counter-clockwise seen from outside.
void Face(Ogre::ManualObject& hull, std::initializer_list<Ogre::Vector3> corners) {
    const std::vector<Ogre::Vector3> p(corners);
    const Ogre::Vector3 normal = (p[1] - p[0]).crossProduct(p[2] - p[0]).normalisedCopy();
    for (size_t i = 1; i + 1 < p.size(); ++i)
        for (const Ogre::Vector3& v : {p[0], p[i], p[i + 1]}) {
            hull.position(v);
            hull.normal(normal);
        }
}

void WriteHull(const std::string& fileName) {
    Ogre::LogManager logs;
    logs.createLog("tanker-hull.log", true, false, true);
    Ogre::Root root("", "", "");
    Ogre::DefaultHardwareBufferManager buffers;
    Ogre::MaterialManager::getSingleton().create("Vessels/TankerHull", Ogre::RGN_DEFAULT);

    const float aft = -kLength / 2, shoulder = kLength / 2 - kBowLength, bow = kLength / 2;
    const float b = kBeam / 2, top = -kFreeboard, keel = kDraught;
    // Outline at deck and keel: stern port, stern starboard, shoulder starboard, bow,
    // shoulder port.
    const Ogre::Vector3 outline[5] = {
        {aft, -b, 0}, {aft, b, 0}, {shoulder, b, 0}, {bow, 0, 0}, {shoulder, -b, 0}};
    auto deck = [&](int i) { return outline[i] + Ogre::Vector3(0, 0, top); };
    auto bottom = [&](int i) { return outline[i] + Ogre::Vector3(0, 0, keel); };

    Ogre::ManualObject hull("TankerHull");
    hull.begin("Vessels/TankerHull", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
    // Seen from above (-z) the outline runs clockwise in x-y, so the deck lists it backwards.
    Face(hull, {deck(0), deck(4), deck(3), deck(2), deck(1)});
    Face(hull, {bottom(0), bottom(1), bottom(2), bottom(3), bottom(4)});
    for (int i = 0; i < 5; ++i) {
        const int j = (i + 1) % 5;
        Face(hull, {deck(i), deck(j), bottom(j), bottom(i)});
    }
    hull.end();
    Ogre::MeshPtr mesh = hull.convertToMesh("tanker_hull.mesh", Ogre::RGN_DEFAULT);
    Ogre::MeshSerializer().exportMesh(mesh.get(), fileName);
    Ogre::MeshManager::getSingleton().remove(mesh);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvo_make_tanker_hull <output tanker_hull.mesh>\n";
        return 2;
    }
    try {
        WriteHull(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "korvo_make_tanker_hull: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
