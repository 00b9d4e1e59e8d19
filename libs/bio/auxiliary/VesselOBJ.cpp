/*
 * Turns six motion inputs into a vessel's position, heading and thruster positions, and draws the
 * vessel in an Ogre scene. The constructor reads the parameters and registers UpdatePose as a
 * common computation, which OdeFcn and the output functions request before anything is read.
 * UpdatePose also keeps the raw inputs in last, and that array is the only link from the
 * evaluations to RenderUpdate. RenderInit has to run before RenderUpdate, because it creates the
 * node that the latter moves.
 */
#include "VesselOBJ.h"

#include "BodyPose.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ObjMeshLoader.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <Ogre.h>

namespace Visualization {

// Indices into last. They have to keep the order of the inputs array in UpdatePose, where pitch
// comes before roll.
enum Last { kSurge, kSway, kHeave, kPitch, kRoll, kYaw };

VesselOBJ::VesselOBJ(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->GetIntDefault("NumberOfThrusters", &thrusterCount, 0);
    // Each thruster is a parameter, an output port and a computed position.
    RequireNonNegativeCount(*creator, "NumberOfThrusters", thrusterCount, 10000);
    // The quaternion is given with w first, so 1, 0, 0, 0 means no turn.
    const double identity[4] = {1, 0, 0, 0};
    double q[4];
    creator->GetDoubleArray("InitialOrientation", q, 4, identity);
    initialOrientation = Ogre::Quaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3]));
    initialOrientation.ToRotationMatrix(R0);
    for (int i = 1; i <= thrusterCount; ++i) {
        double p[3];
        creator->GetDoubleArray("PositionThruster_" + IntToString(i), p, 3, nullptr);
        thrustersBody.emplace_back(float(p[0]), float(p[1]), float(p[2]));
    }
    // Sized once here, because UpdatePose assigns the elements by index and never grows the
    // vector.
    thrustersSystem.assign(size_t(thrusterCount), Ogre::Vector3::ZERO);
    creator->GetDoubleDefault("LengthScale", &lengthScale, 1.0);
    creator->GetDoubleDefault("BreadthScale", &breadthScale, 1.0);
    creator->GetDoubleDefault("DepthScale", &depthScale, 1.0);
    creator->GetStringDefault("MeshName", &meshName, "skrog01");
    const double zeros[3] = {0, 0, 0};
    creator->GetDoubleArray("InitialPosition", initialPosition, 3, zeros);

    creator->RegisterInputPort("Surge", 1, &surge);
    creator->RegisterInputPort("Sway", 1, &sway);
    creator->RegisterInputPort("Heave", 1, &heave);
    creator->RegisterInputPort("Pitch", 1, &pitch);
    creator->RegisterInputPort("Roll", 1, &roll);
    creator->RegisterInputPort("Yaw", 1, &yaw);
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&VesselOBJ::GetPos));
    creator->RegisterOutputPort("Heading", 1, AsOutputFn(&VesselOBJ::GetHeading));
    // Port names count from 1 and the index handed to GetPosThruster from 0, so "PosThruster_1"
    // reads thrustersSystem[0].
    for (int i = 1; i <= thrusterCount; ++i)
        creator->RegisterIndexedOutputPort("PosThruster_" + IntToString(i), 3,
                                           AsIndexedOutputFn(&VesselOBJ::GetPosThruster), i - 1);
    creator->RegisterCommonComputation(AsCommonFn(&VesselOBJ::UpdatePose), &computation);
}

// The object integrates no state here. The request still matters: it refreshes last for
// RenderUpdate even when nobody reads an output port.
void VesselOBJ::OdeFcn(double T, const double* X, double*, bool) {
    computation->Compute(T, X);
}

// Works out everything the output ports offer from a single reading of the inputs. The order
// counts: R gives pos, and pos then shifts the thrusters.
void VesselOBJ::UpdatePose(double T, const double* X) {
    ISignalPort* const inputs[6] = {surge, sway, heave, pitch, roll, yaw};
    for (int k = 0; k < 6; ++k)
        last[k] = inputs[k]->GetValues(T, X)[0];
    Ogre::Matrix3 M;
    // Builds Rz(yaw) · Ry(pitch) · Rx(roll), so roll acts first on a body vector and yaw last.
    M.FromEulerAnglesZYX(Ogre::Radian(Ogre::Real(last[kYaw])),
                         Ogre::Radian(Ogre::Real(last[kPitch])),
                         Ogre::Radian(Ogre::Real(last[kRoll])));
    // R0 stands on the left, so the initial orientation is applied after the motion's own
    // rotation. The translation is turned by the whole of R: with R0 the identity, a surge of 10
    // and a yaw of pi/2 give about (0, 10, 0) before the initial position is added.
    const Ogre::Matrix3 R = R0 * M;
    const Ogre::Vector3 turned =
        R * Ogre::Vector3(float(last[kSurge]), float(last[kSway]), float(last[kHeave]));
    for (int k = 0; k < 3; ++k)
        pos[k] = double(turned[k]) + initialPosition[k];
    const Ogre::Vector3 shift{float(pos[0]), float(pos[1]), float(pos[2])};
    // A thruster at (5, 0, 0) in body axes, with R a pure yaw of pi/2, lies at about (0, 5, 0)
    // from pos.
    for (int i = 0; i < thrusterCount; ++i)
        thrustersSystem[size_t(i)] = R * thrustersBody[size_t(i)] + shift;
    Ogre::Radian headingAngle, pitchAngle, rollAngle;
    // The heading is taken from R and not from the yaw input, so it includes the initial
    // orientation and stays within -pi to pi. With R0 the identity and no pitch or roll, a yaw of
    // 3.5 reads as about -2.783. The other two angles are only needed to complete the call.
    R.ToEulerAnglesZYX(headingAngle, pitchAngle, rollAngle);
    heading = double(headingAngle.valueRadians());
}

const double* VesselOBJ::GetPos(double T, const double* X) {
    computation->Compute(T, X);
    return pos;
}

const double* VesselOBJ::GetHeading(double T, const double* X) {
    computation->Compute(T, X);
    return &heading;
}

// The position is copied because the port hands out doubles while Ogre's vector holds its own Real
// type.
const double* VesselOBJ::GetPosThruster(double T, const double* X, int index) {
    computation->Compute(T, X);
    const Ogre::Vector3& p = thrustersSystem[size_t(index)];
    for (int k = 0; k < 3; ++k)
        thrusterBuffer[k] = double(p[k]);
    return thrusterBuffer;
}

// Builds the entity from the OBJ file when that yields at least one triangle, and otherwise from
// the Ogre mesh. The node, mesh and entity names all derive from this object's name, so two
// vessels in one scene need different names.
void VesselOBJ::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode");
    std::string objFile;
    creator->GetStringDefault("ObjMeshFile", &objFile, "vessel.obj");
    ObjMeshLoader loader;
    loader.log = [creator](ObjMeshLoader::Message kind, const std::string& text) {
        if (kind == ObjMeshLoader::Message::Detail)
            creator->Debug(text);
        else
            creator->Info(text);
    };
    // A load that returns false leads to the Ogre mesh below, whereas an ObjLoadError is raised
    // through the creator with the loader's text.
    bool loaded = false;
    try {
        loaded = loader.LoadObjFile(objFile);
    } catch (const ObjLoadError& e) {
        creator->RaiseError(e.what());
    }
    bool drawn = false;
    if (loaded) {
        std::string material;
        creator->GetStringDefault("Material", &material, "DiffuseSpecular");
        const double red[4] = {1, 0, 0, 1};
        double colour[4];
        creator->GetDoubleArray("ObjVesselColor", colour, 4, red);
        const Ogre::ColourValue c{float(colour[0]), float(colour[1]), float(colour[2]),
                                  float(colour[3])};
        Ogre::ManualObject* manual = scene->createManualObject();
        for (const ObjMesh& mesh : loader.meshes) {
            // Complete triples only; a mesh without one adds no section.
            const size_t triangles = mesh.indices.size() / 3;
            if (triangles == 0)
                continue;
            manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST,
                          Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
            // Every index gets a vertex of its own, so vertices are not shared and the section's
            // indices simply count up from 0. With 7 indices there are 2 triangles and 6 vertices,
            // and the seventh index is dropped.
            for (size_t k = 0; k < 3 * triangles; ++k) {
                const ObjVertex& v = mesh.vertices[mesh.indices[k]];
                // The position has to come first, as it starts a new vertex in a ManualObject;
                // normal and colour then apply to that vertex.
                manual->position(v.position.x, v.position.y, v.position.z);
                manual->normal(v.normal.x, v.normal.y, v.normal.z);
                manual->colour(c);
                manual->index(Ogre::uint32(k));
            }
            manual->end();
            drawn = true;
        }
        // convertToMesh needs at least one section, so a file without a complete triangle goes to
        // the fallback.
        if (drawn) {
            manual->convertToMesh(name + "_Mesh.mesh",
                                  Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
            entity =
                scene->createEntity(name + "Entity", name + "_Mesh.mesh",
                                    Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        }
    }
    if (!drawn)
        entity = scene->createEntity(name + "Entity", meshName + ".mesh",
                                     Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    node->attachObject(entity);
    // The scales change the drawing alone; the thruster positions of UpdatePose do not use them.
    node->setScale(float(lengthScale), float(breadthScale), float(depthScale));
    // Holds until the first accepted RenderUpdate, which replaces the orientation.
    node->setOrientation(initialOrientation);
}

// Draws the inputs of the latest evaluation without requesting a new one. When the guard refuses
// the values, the node keeps its previous pose.
void VesselOBJ::RenderUpdate(double T, const double*) {
    double q[4];
    // The arguments run roll, pitch, yaw, unlike the order within last.
    EulerZyxQuaternion(last[kRoll], last[kPitch], last[kYaw], q);
    if (!drawGuard.Check(T, {last[kSurge], last[kSway], last[kHeave], q[0], q[1], q[2], q[3]}))
        return;
    node->setPosition(float(last[kSurge]), float(last[kSway]), float(last[kHeave]));
    node->setOrientation(float(q[0]), float(q[1]), float(q[2]), float(q[3]));
}

} // namespace Visualization
