// Writes "axes.mesh", the axes marker of the 3-D view: three lines from the origin along
// +x (red), +y (green) and +z (blue, down in the z-down frame), drawn with the vertex-colour
// material "Simple/Dynamic" of the resource folder. Runs without a display: Ogre's default
// hardware buffer manager keeps the buffers in memory.
#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <iostream>

namespace {

// Length of each axis line [scene units].
constexpr float kAxisLength = 10.0f;

void WriteAxesMesh(const std::string& fileName) {
    Ogre::LogManager logs;
    logs.createLog("axes-mesh.log", true, false, true);
    Ogre::Root root("", "", "");
    Ogre::DefaultHardwareBufferManager buffers;
    Ogre::MaterialManager::getSingleton().create("Simple/Dynamic", Ogre::RGN_DEFAULT);

    Ogre::ManualObject axes("Axes");
    axes.begin("Simple/Dynamic", Ogre::RenderOperation::OT_LINE_LIST, Ogre::RGN_DEFAULT);
    const Ogre::ColourValue colours[3] = {Ogre::ColourValue::Red, Ogre::ColourValue::Green,
                                          Ogre::ColourValue::Blue};
    for (int axis = 0; axis < 3; ++axis) {
        Ogre::Vector3 tip = Ogre::Vector3::ZERO;
        tip[axis] = kAxisLength;
        axes.position(Ogre::Vector3::ZERO);
        axes.colour(colours[axis]);
        axes.position(tip);
        axes.colour(colours[axis]);
    }
    axes.end();
    Ogre::MeshPtr mesh = axes.convertToMesh("axes.mesh", Ogre::RGN_DEFAULT);
    Ogre::MeshSerializer().exportMesh(mesh.get(), fileName);
    // Its buffers belong to the in-memory buffer manager, which goes before the root.
    Ogre::MeshManager::getSingleton().remove(mesh);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvo_make_axes_mesh <output axes.mesh>\n";
        return 2;
    }
    try {
        WriteAxesMesh(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "korvo_make_axes_mesh: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
