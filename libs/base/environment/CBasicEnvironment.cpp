/*
 * Provides the sea that other objects share, namely bed depth, bed contact and a uniform current,
 * and draws the bed, ocean surface and sky. The constructor reads the parameters, registers the
 * shared interfaces and builds the objects behind them. FinalSetup and StateUpdate copy the
 * current from the input port into the shared object. RenderInit builds bed and ocean before the
 * side walls, which join their outlines, and RenderUpdate passes the time to the surface
 * materials.
 */
#include "CBasicEnvironment.h"

#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <OgreEntity.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <atomic>

namespace {

// The bed's vertices are rewritten on the first frame of the process only.
std::atomic<bool> bottomVerticesReset{false};

// Ogre hands the value to GPU programs that bind a custom parameter of this index, so the indices
// used below must agree with the materials. Only the first sub-entity is reached.
void SetParameter(Ogre::Entity* entity, size_t index, const Ogre::Vector4& value) {
    entity->getSubEntity(0)->setCustomParameter(index, value);
}

} // namespace

CBasicEnvironment::CBasicEnvironment(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->Debug("Entering CBasicEnvironment constructor.");
    creator->GetDoubleDefault("MeanDepth", &meanDepth, 200.0);
    creator->GetDoubleDefault("BottomRoughness", &roughness, 5.0);
    creator->GetDoubleDefault("BottomStructureScale", &structureScale, 50.0);
    creator->GetDoubleDefault("BottomDampingHor", &dampingHor, 2000.0);
    creator->GetDoubleDefault("BottomDampingVert", &dampingVert, 10000.0);
    creator->GetDoubleDefault("BottomHardness", &hardness, 2000.0);
    creator->GetDoubleDefault("BottomDensity", &density, 5000.0);
    creator->GetDoubleDefault("BottomCableDampingTangential", &cableDampingTangential, 0.1);
    creator->GetDoubleDefault("BottomCableDampingNormal", &cableDampingNormal, 1.0);
    creator->GetDoubleDefault("SurfaceTextureScale", &surfaceTextureScale, 1000.0);
    creator->GetDoubleDefault("BottomTextureScale", &bottomTextureScale, 150.0);
    creator->GetDoubleDefault("TerrainRadius", &terrainRadius, 500.0);
    creator->GetIntDefault("NumTerrainRings", &terrainRings, 100);
    creator->GetStringDefault("SurfaceMaterial", &surfaceMaterial, "base/Ocean");
    creator->GetStringDefault("SubSurfaceMaterial", &subSurfaceMaterial, "base/SubOceanSurface");
    creator->GetStringDefault("SeabedMaterial", &seabedMaterial, "base/Seabed");
    // The undulation divides by the structure scale; the ring grid needs four rings for
    // its three break points to differ.
    RequirePositive(*creator, "BottomStructureScale", structureScale);
    RequirePositive(*creator, "TerrainRadius", terrainRadius);
    if (terrainRings < 4)
        creator->RaiseParameterError("NumTerrainRings",
                                     "must be at least 4, got " + IntToString(terrainRings));
    RequireCountAtMost(*creator, "NumTerrainRings", terrainRings, kMaxTerrainRings);

    // These calls take the addresses of the pointer members, not of the objects, which do not
    // exist yet. The members get their values at the end of the constructor.
    creator->SetSharedResource("IBottomDepth", &publishedBottomDepth);
    creator->SetSharedResource("IBasicBottom", &publishedBottomContact);
    creator->SetSharedResource("ICurrentVel", &publishedCurrentVel);
    creator->RegisterInputPort("CurrentVel", 3, &currentVelPort);

    // The depth comes first because the contact model borrows a raw pointer to it, and it must
    // live at least as long as the contact model.
    bottomDepth = std::make_unique<CBottomDepth>(meanDepth, roughness, structureScale);
    bottomContact = std::make_unique<CBasicBottom>(bottomDepth.get());
    bottomContact->SetDampingHor(dampingHor);
    bottomContact->SetDampingVert(dampingVert);
    bottomContact->SetHardness(hardness);
    bottomContact->SetDensity(density);
    bottomContact->SetCableDampingTangential(cableDampingTangential);
    bottomContact->SetCableDampingNormal(cableDampingNormal);
    currentVel = std::make_unique<CBasicCurrentVel>();
    publishedBottomDepth = bottomDepth.get();
    publishedBottomContact = bottomContact.get();
    publishedCurrentVel = currentVel.get();
    creator->Debug("Leaving CBasicEnvironment constructor.");
}

void CBasicEnvironment::FinalSetup(double T, const double* X0, ISimObjectCreator*) {
    // Replaces the zero vector that the current starts with, so that objects reading it before the
    // first StateUpdate already get the port's value.
    currentVel->SetVelocity(currentVelPort->GetValues(T, X0));
}

void CBasicEnvironment::StateUpdate(double T, const double* X, IStateUpdater*) {
    // The port is sampled here and not by the readers, so the shared current stays constant
    // between two StateUpdate calls.
    currentVel->SetVelocity(currentVelPort->GetValues(T, X));
}

void CBasicEnvironment::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    const std::string& autodetect = Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;
    scene = root->getSceneManager("main");
    worldNode = scene->getRootSceneNode()->createChildSceneNode("WorldNode", Ogre::Vector3::ZERO,
                                                                Ogre::Quaternion::IDENTITY);

    // Read here into a local because only the sky box call below needs it.
    std::string skyboxMaterial;
    creator->GetStringDefault("SkyboxMaterial", &skyboxMaterial, "base/Skybox/LightCloudy");
    // Turns the box's y-up faces into the z-down frame.
    scene->setSkyBox(true, skyboxMaterial, static_cast<Ogre::Real>(terrainRadius), true,
                     Ogre::Quaternion(0.5f, -0.5f, -0.5f, 0.5f), autodetect);

    // BuildMesh has to precede GetEntity, whose result is attached to the scene just below.
    bottomDepth->BuildMesh(scene, terrainRadius, terrainRings, 0.0, seabedMaterial, "bottom.mesh",
                           bottomTextureScale);
    Ogre::SceneNode* bottomNode = worldNode->createChildSceneNode("bottomNode");
    bottomNode->attachObject(bottomDepth->GetEntity());

    // Uses the bed's radius and ring count, so that the walls can join two matching outlines.
    baselib::CreateRingMesh(terrainRadius, terrainRings, 0.0, oceanOutline, surfaceMaterial,
                            "ocean.mesh", surfaceTextureScale);
    oceanSurface = scene->createEntity("OceanSurface", "ocean.mesh", autodetect);
    worldNode->createChildSceneNode()->attachObject(oceanSurface);
    // Both surface entities share one mesh. This one gets its own material, while the first keeps
    // the one the mesh was created with.
    subOceanSurface = scene->createEntity("SubOceanSurface", "ocean.mesh", autodetect);
    subOceanSurface->setMaterialName(subSurfaceMaterial);
    worldNode->createChildSceneNode()->attachObject(subOceanSurface);
    // The texture scale travels in the fourth component of parameter 2, for both surface entities
    // alike.
    const Ogre::Vector4 surfaceScale(0.0f, 0.0f, 0.0f,
                                     static_cast<Ogre::Real>(surfaceTextureScale));
    SetParameter(oceanSurface, 2, surfaceScale);
    SetParameter(subOceanSurface, 2, surfaceScale);

    // The walls reach 40 m below the mean bed so that no gap shows under the undulation.
    bottomDepth->GetOutline().CreateSideWallMesh(oceanOutline, meanDepth + 40.0, "oceanSides.mesh",
                                                 "base/OceanSide", "defaultname");
    // createEntity finds the mesh by its name, so the walls must have been created under that same
    // name first.
    Ogre::Entity* sides = scene->createEntity("OceanSides", "oceanSides.mesh", autodetect);
    worldNode->createChildSceneNode()->attachObject(sides);
}

void CBasicEnvironment::RenderUpdate(double T, const double*) {
    // The entities are created in RenderInit; while this pointer is null there is nothing to pass
    // parameters to.
    if (oceanSurface == nullptr)
        return;
    const Ogre::Vector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    SetParameter(bottomDepth->GetEntity(), 1, zero);
    SetParameter(oceanSurface, 1, zero);
    SetParameter(subOceanSurface, 1, zero);
    // The time goes to the two surface entities only, not to the bed. It is narrowed to
    // Ogre::Real: as a float, T = 100000 advances in steps of about 0.008.
    const Ogre::Vector4 time(static_cast<Ogre::Real>(T), 0.0f, 0.0f, 0.0f);
    SetParameter(oceanSurface, 3, time);
    SetParameter(subOceanSurface, 3, time);

    // exchange reads and sets the flag in one atomic step, so a single caller gets past this line
    // even with several environments or threads. The flag is set before the work below, which is
    // therefore not repeated if it fails.
    if (bottomVerticesReset.exchange(true))
        return;
    // Reaches the vertices through the submesh's own vertex data, so the bed mesh must not keep
    // them in data shared by the whole mesh. Buffer 0 is the one that is rewritten.
    const Ogre::HardwareVertexBufferSharedPtr buffer =
        bottomDepth->GetEntity()
            ->getMesh()
            ->getSubMesh(0)
            ->vertexData->vertexBufferBinding->getBuffer(0);
    // A normal lock keeps the buffer's contents and allows reading as well as writing; a
    // discarding lock would lose whatever ResetVertices does not write.
    float* vertices = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_NORMAL));
    // getVertexSize counts bytes, while the pointer steps in floats: a vertex of 32 bytes gives a
    // stride of 8.
    bottomDepth->ResetVertices(vertices, static_cast<int>(buffer->getVertexSize() / sizeof(float)),
                               0.0, 0.0);
    // The vertices pointer must not be used after this, and the buffer has to be unlocked before
    // Ogre draws from it.
    buffer->unlock();
}
