/*
 * Shows a mesh read from a binary Ogre file and moves it with the simulation. The constructor
 * reads the parameters and sizes the "Position" port by the active DOFs. RenderInit then loads the
 * file through memory and hangs the entity on a scene node, and RenderUpdate writes a position and
 * an orientation to that node, so RenderInit has to come first. The list of active DOFs ties the
 * width of the port to the way its values are spread over the six motions.
 */
#include "CVisualRBOGRE.h"

#include "BodyPose.h"
#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "PhysicalConstants.h"

#include <Ogre.h>
#include <OgreMeshSerializer.h>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace Visualization {

CVisualRBOGRE::CVisualRBOGRE(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    const int allModes[6] = {1, 1, 1, 1, 1, 1};
    creator->GetIntArray("DOFModes", dofModes, 6, allModes);
    const double zeros[3] = {0, 0, 0};
    creator->GetDoubleArray("PositionBias", positionBias, 3, zeros);
    creator->GetDoubleArray("RotationBias", rotationBias, 3, zeros);
    const double degree = kPi / 180.0;
    // The parameter is in degrees while the rotation code works in radians, so it is converted
    // once here: 90 becomes about 1.571.
    for (double& angle : rotationBias)
        angle *= degree;
    active = ActiveDofs(dofModes);
    creator->RegisterInputPort("Position", int(active.size()), &position);
}

void CVisualRBOGRE::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    std::string meshFile, materialFile, material;
    creator->GetString("MeshFileName", &meshFile);
    // Kept for the model files that name them; the display uses neither.
    creator->GetStringDefault("MaterialFileName", &materialFile, meshFile);
    double scale[3];
    const double ones[3] = {1, 1, 1};
    creator->GetDoubleArray("RenderScale", scale, 3, ones);
    double colour[4];
    const double grey[4] = {0.75, 0.75, 0.75, 1};
    creator->GetDoubleArray("RenderColor", colour, 4, grey);
    creator->GetStringDefault("RenderMaterial", &material, "DiffuseSpecular");

    Ogre::SceneManager* scene = root->getSceneManager("main");
    node = scene->getRootSceneNode()->createChildSceneNode(name);
    const std::string path = meshFile + ".mesh";
    // A folder opens as a stream whose end lies beyond any buffer.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        creator->RaiseError("the mesh file \"" + path + "\" is a folder, not a file");
    // Opened at its end, so that tellg gives the size in bytes before the read starts again from
    // 0.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        creator->RaiseError("the mesh file \"" + ShownPath(path) + "\" cannot be opened");
    const std::streamoff size = file.tellg();
    file.seekg(0);
    // A failed tellg gives -1; it is clamped to 0 so that the cast to size_t cannot ask for a huge
    // buffer, and the next check raises the error.
    auto stream = std::make_shared<Ogre::MemoryDataStream>(path, size_t(size > 0 ? size : 0));
    if (size <= 0 || !file.read(reinterpret_cast<char*>(stream->getPtr()), size))
        creator->RaiseError("the mesh file \"" + path + "\" cannot be read");
    Ogre::DataStreamPtr data = stream;
    // The entity below finds the mesh by this same name, so the two strings must stay equal.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
        name + "LocalMesh", Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    Ogre::MeshSerializer().importMesh(data, mesh.get());
    Ogre::Entity* entity =
        scene->createEntity(name + "LocalMesh_Ent", name + "LocalMesh",
                            Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    entity->setMaterialName(material);
    node->attachObject(entity);
    if (drawGuard.CheckSetUp({scale[0], scale[1], scale[2]}))
        node->setScale(float(scale[0]), float(scale[1]), float(scale[2]));
}

void CVisualRBOGRE::RenderUpdate(double T, const double* X) {
    double p[6] = {0, 0, 0, 0, 0, 0};
    if (!active.empty()) {
        const double* in = position->GetValues(T, X);
        // Input k belongs to DOF active[k]. With active = {0, 5}, in[0] goes to p[0], in[1] goes
        // to p[5], and the other motions stay 0.
        for (size_t k = 0; k < active.size(); ++k)
            p[active[k]] = in[k];
    }
    // The bias offset turns with the body alone; the mesh turns by the bias as well.
    double q[4], offset[3];
    EulerZyxQuaternion(p[3], p[4], p[5], q);
    Rotate(q, positionBias, offset);
    const double at[3] = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
    // This overwrites q, so the offset has to be rotated before it. The bias is added angle by
    // angle: a yaw of 0.5 with a bias of 0.1 gives 0.6.
    EulerZyxQuaternion(p[3] + rotationBias[0], p[4] + rotationBias[1], p[5] + rotationBias[2], q);
    // Checked before the node is touched, so a refused frame leaves the mesh at its last accepted
    // pose.
    if (!drawGuard.Check(T, {at[0], at[1], at[2], q[0], q[1], q[2], q[3]}))
        return;
    node->setPosition(float(at[0]), float(at[1]), float(at[2]));
    node->setOrientation(float(q[0]), float(q[1]), float(q[2]), float(q[3]));
}

} // namespace Visualization
