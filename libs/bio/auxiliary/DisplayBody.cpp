/*
 * Holds the pose of a displayed point, carries a force from that point to the body's reference
 * point, and draws a sphere or a text mesh that follows the pose. ReadParameters comes first and
 * sets an initial pose. SetPose then stores the position, the quaternion and the lever arm r,
 * which TransferForce uses afterwards. Draw creates the scene node, and Place moves it to the pose
 * stored last.
 */
#include "DisplayBody.h"

#include "BodyPose.h"
#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "VectorHelpers.h"
#include "mesh/TextMesh.h"

#include <Ogre.h>
#include <cmath>

namespace Visualization {

void DisplayBody::ReadParameters(ISimObjectCreator* creator) {
    const int allModes[6] = {1, 1, 1, 1, 1, 1};
    creator->GetIntArray("DOFModes", dofModes, 6, allModes);
    const double ones[6] = {1, 1, 1, 1, 1, 1};
    creator->GetDoubleArray("DOFDirections", directions, 6, ones);
    // The default is the direction factors, so these must have been read already: a reversed axis
    // then reverses its force too.
    creator->GetDoubleArray("ForceCoefficient", forceCoefficient, 6, directions);
    creator->GetBoolDefault("InputForce", &inputForce, false);
    const double zeros[6] = {0, 0, 0, 0, 0, 0};
    double initial[6];
    creator->GetDoubleArray("InitialPosition", initial, 6, zeros);
    creator->GetDoubleArray("RelativePosition", relativePosition, 3, zeros);
    active = ActiveDofs(dofModes);
    // The initial pose takes the values as they stand, without the direction factors.
    double q[4];
    EulerZyxQuaternion(initial[3], initial[4], initial[5], q);
    // Needs relativePosition, which is why the pose is set last. Only the first three values of
    // initial serve as the translation.
    SetPose(initial, q);
}

void DisplayBody::SetPose(const double t[3], const double q[4]) {
    // r is a member because the moment of a force needs the same rotated lever arm later.
    Rotate(q, relativePosition, r);
    for (int k = 0; k < 3; ++k)
        positionNED[k] = t[k] + r[k];
    for (int k = 0; k < 4; ++k)
        quaternionNED[k] = q[k];
}

void DisplayBody::TransferForce(double T, const double* X) {
    if (!inputForce)
        return;
    const double* f = forceIn->GetValues(T, X);
    double moment[3];
    // The force at the displayed point adds a moment about the body: r = (0, 0, 2) and F = (3, 0,
    // 0) give (0, 6, 0).
    CrossProduct(r, f, moment);
    for (int k = 0; k < 3; ++k) {
        forceOut[k] = forceCoefficient[k] * f[k];
        forceOut[3 + k] = forceCoefficient[3 + k] * (f[3 + k] + moment[k]);
    }
}

void DisplayBody::Draw(Ogre::Root* root, ISimObjectCreator* creator, const std::string& name,
                       const double* colour) {
    drawGuard.Attach(creator, name);
    std::string material;
    creator->GetStringDefault("RenderMaterial", &material, "DiffuseSpecular");
    double rgba[4] = {1, 0.8, 0, 1};
    // Without a colour from the caller, "RenderColor" is not read and the mesh vertices get no
    // colour.
    if (colour != nullptr)
        creator->GetDoubleArray("RenderColor", rgba, 4, colour);
    creator->GetDoubleDefault("RenderScale", &renderScale, -1.0);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    // The default of -1 selects the text mesh; a positive value is both the choice of the sphere
    // and its scale.
    if (renderScale > 0) {
        Ogre::Entity* entity =
            scene->createEntity(name + "Entity", "kvSphere.mesh",
                                Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode");
        entity->setMaterialName(material);
        node->attachObject(entity);
        const float s = static_cast<float>(renderScale);
        node->setScale(s, s, s);
        return;
    }
    std::string file;
    creator->GetString("BodyMeshFile", &file);
    const TextMeshResult read = ReadTextMesh(file, true);
    if (!read.Ok())
        creator->RaiseError(read.error);
    const TextMesh& mesh = read.mesh;
    // Skipped triangles cost a warning, not the drawing, and the warning is dropped when there is
    // no logger to take it.
    if (read.skipped > 0) {
        auto* logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
        if (logger != nullptr)
            logger->Print("Simobject <" + name + ">: text mesh file \"" + file +
                              "\": triangles naming vertices outside the vertex list are not "
                              "drawn (" +
                              std::to_string(read.skipped) + " of " +
                              std::to_string(read.skipped + mesh.TriangleCount()) + ")",
                          LogLevel::kWarning);
    }
    node = scene->getRootSceneNode()->createChildSceneNode();
    Ogre::ManualObject* manual = scene->createManualObject();
    for (int t = 0; t < mesh.TriangleCount(); ++t) {
        const double* v[3];
        // The vertices lie in one flat array, three numbers each, so vertex 4 starts at element
        // 12.
        for (int c = 0; c < 3; ++c)
            v[c] = &mesh.vertices[3 * size_t(mesh.triangles[3 * size_t(t) + c])];
        double a[3], b[3], n[3];
        SubtractArrays(v[1], v[0], a, 3);
        SubtractArrays(v[2], v[0], b, 3);
        CrossProduct(a, b, n);
        const double length = Norm(n, 3);
        // A triangle without area has a zero normal; it stays zero, as dividing by its length
        // would give NaN.
        if (length > 0)
            ScaleArray(n, 1.0 / length, 3);
        manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST,
                      Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
        // All three corners get the triangle's own normal, which makes the shading flat.
        for (int c = 0; c < 3; ++c) {
            manual->position(float(v[c][0]), float(v[c][1]), float(v[c][2]));
            manual->normal(float(n[0]), float(n[1]), float(n[2]));
            if (colour != nullptr)
                manual->colour(float(rgba[0]), float(rgba[1]), float(rgba[2]), float(rgba[3]));
        }
        manual->end();
    }
    node->attachObject(manual);
}

void DisplayBody::Place(double T) {
    // The node is null until Draw has run, so a call before that does nothing. A pose that the
    // guard refuses leaves the node where it was.
    if (node == nullptr ||
        !drawGuard.Check(T, {positionNED[0], positionNED[1], positionNED[2], quaternionNED[0],
                             quaternionNED[1], quaternionNED[2], quaternionNED[3]}))
        return;
    node->setPosition(float(positionNED[0]), float(positionNED[1]), float(positionNED[2]));
    node->setOrientation(float(quaternionNED[0]), float(quaternionNED[1]), float(quaternionNED[2]),
                         float(quaternionNED[3]));
}

} // namespace Visualization
