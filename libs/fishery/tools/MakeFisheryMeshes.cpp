// Writes the meshes the fishery gear models draw into the folder given:
// "skrogUpdated.mesh", the trawler hull, and "buoywithflag.mesh", the seine buoy. The hull is made
// for unit length, breadth and draught (the vessel scales its node by them), bow at +x, z down:
// with the vessel's default drawing offset of 11.5 m above its position the deck lies 3 m above the
// water and the keel one draught below it. Vertex colours with "Simple/Dynamic", so the hull needs
// no lights. Runs without a display: Ogre's default hardware buffer manager keeps the buffers in
// memory.
#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <cmath>
#include <iostream>

namespace {

// Local z of the deck and the keel for a draught of 7 m: (-3 + 11.5) / 7 and 18.5 / 7.
constexpr float kDeck = 1.21f;
constexpr float kKeel = 2.64f;
constexpr float kHouseTop = 0.75f;

void Quad(Ogre::ManualObject& m, const Ogre::Vector3& a, const Ogre::Vector3& b,
          const Ogre::Vector3& c, const Ogre::Vector3& d, const Ogre::ColourValue& colour) {
    for (const Ogre::Vector3* p : {&a, &b, &c, &a, &c, &d}) {
        m.position(*p);
        m.colour(colour);
    }
}

void Box(Ogre::ManualObject& m, const Ogre::Vector3& lo, const Ogre::Vector3& hi,
         const Ogre::ColourValue& colour) {
    const Ogre::Vector3 v[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                                {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                                {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                             {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    for (const auto& f : faces)
        Quad(m, v[f[0]], v[f[1]], v[f[2]], v[f[3]], colour);
}

// Both windings of every triangle are emitted, so the hull shows from any side whatever
// the culling mode of the material.
void DoubleSided(Ogre::ManualObject& m, size_t first) {
    const size_t count = m.getCurrentVertexCount();
    for (size_t i = first; i + 2 < count; i += 3)
        m.triangle(static_cast<Ogre::uint32>(i), static_cast<Ogre::uint32>(i + 2),
                   static_cast<Ogre::uint32>(i + 1));
    for (size_t i = first; i + 2 < count; i += 3)
        m.triangle(static_cast<Ogre::uint32>(i), static_cast<Ogre::uint32>(i + 1),
                   static_cast<Ogre::uint32>(i + 2));
}

void WriteHull(const std::string& fileName) {
    Ogre::ManualObject hull("Hull");
    hull.begin("Simple/Dynamic", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
    const Ogre::ColourValue red(0.6f, 0.1f, 0.1f), grey(0.5f, 0.5f, 0.5f),
        white(0.95f, 0.95f, 0.95f);
    // Deck outline: a square stern at x = -0.5 and a pointed bow at x = 0.5; the bottom is
    // narrower than the deck.
    const float shoulder = 0.25f;
    const Ogre::Vector3 d[5] = {{-0.5f, -0.5f, kDeck},
                                {shoulder, -0.5f, kDeck},
                                {0.5f, 0, kDeck},
                                {shoulder, 0.5f, kDeck},
                                {-0.5f, 0.5f, kDeck}};
    const Ogre::Vector3 k[5] = {{-0.45f, -0.3f, kKeel},
                                {shoulder, -0.3f, kKeel},
                                {0.45f, 0, kKeel},
                                {shoulder, 0.3f, kKeel},
                                {-0.45f, 0.3f, kKeel}};
    for (int i = 0; i < 5; ++i) {
        const int j = (i + 1) % 5;
        Quad(hull, d[i], d[j], k[j], k[i], red);
    }
    Quad(hull, d[0], d[1], d[3], d[4], grey);
    for (const Ogre::Vector3* p : {&d[1], &d[2], &d[3]}) {
        hull.position(*p);
        hull.colour(grey);
    }
    Quad(hull, k[0], k[1], k[3], k[4], red);
    Box(hull, {0.05f, -0.3f, kHouseTop}, {0.3f, 0.3f, kDeck}, white);
    DoubleSided(hull, 0);
    hull.end();
    Ogre::MeshPtr mesh = hull.convertToMesh("skrogUpdated.mesh", Ogre::RGN_DEFAULT);
    Ogre::MeshSerializer().exportMesh(mesh.get(), fileName);
    // Its buffers belong to the in-memory buffer manager, which goes before the root.
    Ogre::MeshManager::getSingleton().remove(mesh);
}

// The seine buoy, modelled with +y up as meshes usually are (the buoy object turns it
// upright in the z-down world): an orange float of radius 0.5 m around the origin, a pole
// to 2.5 m and a yellow flag at its top.
void WriteBuoy(const std::string& fileName) {
    Ogre::ManualObject buoy("Buoy");
    buoy.begin("Simple/Dynamic", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
    const Ogre::ColourValue orange(1.0f, 0.45f, 0.0f), dark(0.15f, 0.15f, 0.15f),
        yellow(1.0f, 0.9f, 0.1f);
    // The float: an octagonal double cone (a coarse sphere).
    const int sides = 8;
    const float r = 0.5f;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2.0f * Ogre::Math::PI * i / sides;
        const float a1 = 2.0f * Ogre::Math::PI * (i + 1) / sides;
        const Ogre::Vector3 p0(r * std::cos(a0), 0, r * std::sin(a0));
        const Ogre::Vector3 p1(r * std::cos(a1), 0, r * std::sin(a1));
        for (const Ogre::Vector3& tip : {Ogre::Vector3(0, r, 0), Ogre::Vector3(0, -r, 0)})
            for (const Ogre::Vector3* p : {&p0, &p1, &tip}) {
                buoy.position(*p);
                buoy.colour(orange);
            }
    }
    Box(buoy, {-0.04f, 0.0f, -0.04f}, {0.04f, 2.5f, 0.04f}, dark);
    Quad(buoy, {0.04f, 1.9f, 0.0f}, {0.9f, 1.9f, 0.0f}, {0.9f, 2.45f, 0.0f}, {0.04f, 2.45f, 0.0f},
         yellow);
    DoubleSided(buoy, 0);
    buoy.end();
    Ogre::MeshPtr mesh = buoy.convertToMesh("buoywithflag.mesh", Ogre::RGN_DEFAULT);
    Ogre::MeshSerializer().exportMesh(mesh.get(), fileName);
    Ogre::MeshManager::getSingleton().remove(mesh);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvo_make_fishery_meshes <output folder>\n";
        return 2;
    }
    try {
        Ogre::LogManager logs;
        logs.createLog("fishery-meshes.log", true, false, true);
        Ogre::Root root("", "", "");
        Ogre::DefaultHardwareBufferManager buffers;
        Ogre::MaterialManager::getSingleton().create("Simple/Dynamic", Ogre::RGN_DEFAULT);
        WriteHull(std::string(argv[1]) + "/skrogUpdated.mesh");
        WriteBuoy(std::string(argv[1]) + "/buoywithflag.mesh");
    } catch (const std::exception& e) {
        std::cerr << "korvo_make_fishery_meshes: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
