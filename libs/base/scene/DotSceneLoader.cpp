/*
 * Builds Ogre scene objects from an XML scene file. loadScene stores the group, scene manager,
 * prefix and attach node in members that the process methods read, then parses the text and walks
 * the element tree. Nodes recurse into child nodes and pass themselves as parent to the methods
 * for entities, lights, cameras and particle systems. The get and parse helpers turn attributes
 * into values and put defaults in place of absent or non-finite ones, so a bad number doesn't end
 * the load.
 */
#include "DotSceneLoader.h"

#include "TinyXmlParse.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreMath.h>
#include <OgreMeshManager.h>
#include <OgreParticleSystem.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <cmath>
#include <memory>
#include <tinyxml.h>

namespace Ogre {

namespace {

void LogLine(const String& message) {
    LogManager::getSingleton().logMessage(message, LML_NORMAL, false);
}

// The children of a kind, in document order.
template <class Visit>
void ForEach(const TiXmlElement* element, const char* name, Visit visit) {
    for (const TiXmlElement* child = element->FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name))
        visit(child);
}

} // namespace

DotSceneLoader::~DotSceneLoader() = default;

// A file that can't be opened or parsed, or has another root element, is logged and leaves the
// scene unchanged. After that, an Ogre exception from creating a node, light or camera, such as a
// name already in use, reaches the caller. Names must therefore be unique in the scene manager; a
// different prefix for each load keeps the node names apart.
void DotSceneLoader::loadScene(const String& sceneName, const String& groupName,
                               SceneManager* sceneManager, SceneNode* attachNode,
                               const String& prefix) {
    m_sGroupName = groupName;
    mSceneMgr = sceneManager;
    m_sPrependNode = prefix;
    std::unique_ptr<TiXmlDocument> document;
    XmlParseNotes notes;
    try {
        String baseName, path;
        // The path is dropped, as the group is searched by base name: "scenes/a.scene" opens
        // "a.scene".
        StringUtil::splitFilename(sceneName, baseName, path);
        DataStreamPtr stream =
            ResourceGroupManager::getSingleton().openResource(baseName, groupName);
        const String data = stream->getAsString();
        document = std::make_unique<TiXmlDocument>();
        ParseXmlText(*document, data, TIXML_DEFAULT_ENCODING, &notes);
        stream->close();
    } catch (const std::exception&) {
        LogLine("[DotSceneLoader] Error creating TiXmlDocument");
        return;
    }
    // TinyXML records a syntax error in the document instead of throwing, so the catch above
    // doesn't see it.
    if (document->Error()) {
        LogLine("[DotSceneLoader] The TiXmlDocument reported an error" + notes.refusal);
        return;
    }
    const TiXmlElement* root = document->RootElement();
    // An empty document has no root, so the null test must come before Value is called.
    if (root == nullptr || String(root->Value()) != "scene") {
        LogLine("[DotSceneLoader] Error: Invalid .scene File. Missing <scene>");
        return;
    }
    // Set before the walk, since processNode falls back on it for top-level nodes.
    mAttachNode = attachNode != nullptr ? attachNode : mSceneMgr->getRootSceneNode();
    processScene(root);
}

void DotSceneLoader::processScene(const TiXmlElement* root) {
    String message = "[DotSceneLoader] Parsing dotScene file with version " +
                     getAttrib(root, "formatVersion", "unknown");
    const struct {
        const char* attribute;
        const char* label;
    } details[] = {{"ID", ", id "},
                   {"sceneManager", ", scene manager "},
                   {"minOgreVersion", ", min. Ogre version "},
                   {"author", ", author "}};
    for (const auto& d : details)
        if (root->Attribute(d.attribute) != nullptr)
            message += d.label + getAttrib(root, d.attribute);
    LogLine(message);

    if (const TiXmlElement* nodes = root->FirstChildElement("nodes"))
        processNodes(nodes);
    if (const TiXmlElement* environment = root->FirstChildElement("environment"))
        processEnvironment(environment);
    // Only the first scene light and camera; they hang on new children of the root node.
    if (const TiXmlElement* light = root->FirstChildElement("light"))
        processLight(light, nullptr);
    if (const TiXmlElement* camera = root->FirstChildElement("camera"))
        processCamera(camera, nullptr);
}

void DotSceneLoader::processNodes(const TiXmlElement* element) {
    ForEach(element, "node", [&](const TiXmlElement* node) { processNode(node, nullptr); });
    // The pose of <nodes> itself goes to the attach node and so moves what hangs below it. It
    // comes after the children, so their look targets are worked out against the attach node's
    // earlier pose.
    processPose(element, mAttachNode);
}

// A part the element lacks leaves the node's present value. setInitialState makes the new pose the
// one that resetToInitialState returns to and node animation builds on.
void DotSceneLoader::processPose(const TiXmlElement* element, SceneNode* node) {
    if (const TiXmlElement* position = element->FirstChildElement("position")) {
        node->setPosition(parseVector3(position));
        node->setInitialState();
    }
    if (const TiXmlElement* rotation = element->FirstChildElement("rotation")) {
        node->setOrientation(parseQuaternion(rotation));
        node->setInitialState();
    }
    if (const TiXmlElement* scale = element->FirstChildElement("scale")) {
        node->setScale(parseVector3(scale));
        node->setInitialState();
    }
}

// Creates one scene node, then everything inside it. The pose comes before the look target,
// because lookAt works from the node's position. Child nodes come after both targets, so a target
// can name an ancestor or a node earlier in the file, but not a child of this node or a later one.
void DotSceneLoader::processNode(const TiXmlElement* element, SceneNode* parent) {
    if (parent == nullptr)
        parent = mAttachNode;
    const String name = m_sPrependNode + getAttrib(element, "name");
    // With neither prefix nor name, Ogre makes up a unique name.
    SceneNode* node =
        name.empty() ? parent->createChildSceneNode() : parent->createChildSceneNode(name);
    processPose(element, node);
    if (const TiXmlElement* look = element->FirstChildElement("lookTarget"))
        processLookTarget(look, node);
    if (const TiXmlElement* track = element->FirstChildElement("trackTarget"))
        processTrackTarget(track, node);
    ForEach(element, "node", [&](const TiXmlElement* e) { processNode(e, node); });
    ForEach(element, "entity", [&](const TiXmlElement* e) { processEntity(e, node); });
    ForEach(element, "light", [&](const TiXmlElement* e) { processLight(e, node); });
    ForEach(element, "camera", [&](const TiXmlElement* e) { processCamera(e, node); });
    ForEach(element, "particleSystem",
            [&](const TiXmlElement* e) { processParticleSystem(e, node); });
}

// The target point is a node's world position when "nodeName" names one (as written, no
// prefix), else the "position" child in the space "relativeTo" names.
void DotSceneLoader::processLookTarget(const TiXmlElement* element, SceneNode* parent) {
    const String nodeName = getAttrib(element, "nodeName");
    const String relative = getAttrib(element, "relativeTo");
    Node::TransformSpace space = Node::TS_PARENT;
    if (relative == "local")
        space = Node::TS_LOCAL;
    else if (relative == "world")
        space = Node::TS_WORLD;
    try {
        Vector3 target;
        const TiXmlElement* position = element->FirstChildElement("position");
        // A node name wins over a position child. getSceneNode throws for an unknown name, which
        // the catch below turns into a log line.
        if (!nodeName.empty()) {
            target = mSceneMgr->getSceneNode(nodeName)->_getDerivedPosition();
        } else if (position != nullptr) {
            target = parseVector3(position);
        } else {
            LogLine("[DotSceneLoader] Error processing a look target!");
            return;
        }
        // The local axis that is turned towards the target; -z is the way an Ogre camera looks.
        Vector3 direction = Vector3::NEGATIVE_UNIT_Z;
        if (const TiXmlElement* local = element->FirstChildElement("localDirection"))
            direction = parseVector3(local);
        parent->lookAt(target, space, direction);
    } catch (const Exception&) {
        LogLine("[DotSceneLoader] Error processing a look target!");
    }
}

// Unlike a look target, which turns the node once, this keeps it facing the named node as either
// moves. The offset is a point in the target node's own axes. A name that isn't found is logged,
// and the node keeps its pose.
void DotSceneLoader::processTrackTarget(const TiXmlElement* element, SceneNode* parent) {
    const String nodeName = getAttrib(element, "nodeName");
    Vector3 direction = Vector3::NEGATIVE_UNIT_Z, offset = Vector3::ZERO;
    if (const TiXmlElement* local = element->FirstChildElement("localDirection"))
        direction = parseVector3(local);
    if (const TiXmlElement* off = element->FirstChildElement("offset"))
        offset = parseVector3(off);
    try {
        parent->setAutoTracking(true, mSceneMgr->getSceneNode(nodeName), direction, offset);
    } catch (const Exception&) {
        LogLine("[DotSceneLoader] Error processing a track target!");
    }
}

void DotSceneLoader::processEntity(const TiXmlElement* element, SceneNode* parent) {
    const String name = getAttrib(element, "name");
    const String meshFile = getAttrib(element, "meshFile");
    const String materialFile = getAttrib(element, "materialFile");
    const bool castShadows = getAttribBool(element, "castShadows", true);
    Entity* entity = nullptr;
    try {
        // Loading the mesh ahead of createEntity settles its group and its buffers: static,
        // write-only and without shadow copies in main memory. createEntity then finds it already
        // loaded.
        MeshManager::getSingleton().load(meshFile, m_sGroupName,
                                         HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                         HardwareBuffer::HBU_STATIC_WRITE_ONLY, false, false);
        // An entity without a name gets one of Ogre's, so that a file can be loaded twice.
        entity = name.empty() ? mSceneMgr->createEntity(meshFile)
                              : mSceneMgr->createEntity(name, meshFile);
        entity->setCastShadows(castShadows);
        parent->attachObject(entity);
        if (!materialFile.empty())
            entity->setMaterialName(materialFile);
    } catch (const Exception&) {
        LogLine("[DotSceneLoader] Error loading an entity!");
        // Keeps the user data step below from running on an entity whose setup failed.
        entity = nullptr;
    }
    const TiXmlElement* user = element->FirstChildElement("userDataReference");
    if (user == nullptr || entity == nullptr)
        return;
    if (user->Attribute("id") == nullptr) {
        LogLine("[DotSceneLoader] Missing attribute id of a userDataReference: skipped");
        return;
    }
    // Stored as a String inside Any, so a reader has to cast it back to String.
    entity->getUserObjectBindings().setUserAny(Any(getAttrib(user, "id")));
}

// The file attribute is passed as the name of a particle template, which must be known to Ogre by
// now; an unknown one throws and is logged.
void DotSceneLoader::processParticleSystem(const TiXmlElement* element, SceneNode* parent) {
    try {
        ParticleSystem* system =
            mSceneMgr->createParticleSystem(getAttrib(element, "name"), getAttrib(element, "file"));
        parent->attachObject(system);
    } catch (const Exception&) {
        LogLine("[DotSceneLoader] Error creating a particle system!");
    }
}

// The new node hangs on the root, not on the attach node, whose pose therefore has no effect on it
// unless both are the same node.
SceneNode* DotSceneLoader::nodeFor(SceneNode* parent) {
    return parent != nullptr ? parent : mSceneMgr->getRootSceneNode()->createChildSceneNode();
}

// Position and direction are set on the node, not the light. For a light inside a <node> that is
// the enclosing node, so these values replace its pose and carry along whatever else hangs on it.
void DotSceneLoader::processLight(const TiXmlElement* element, SceneNode* parent) {
    Light* light = mSceneMgr->createLight(getAttrib(element, "name"));
    SceneNode* node = nodeFor(parent);
    node->attachObject(light);
    const String type = getAttrib(element, "type");
    // Another or absent type leaves the one the light was created with.
    if (type == "point" || type == "radPoint")
        light->setType(Light::LT_POINT);
    else if (type == "directional")
        light->setType(Light::LT_DIRECTIONAL);
    else if (type == "spot")
        light->setType(Light::LT_SPOTLIGHT);
    light->setVisible(getAttribBool(element, "visible", true));
    light->setCastShadows(getAttribBool(element, "castShadows", true));
    if (const TiXmlElement* position = element->FirstChildElement("position"))
        node->setPosition(parseVector3(position));
    // Turns the node's -z axis onto the normal, which is given in the parent's axes.
    if (const TiXmlElement* normal = element->FirstChildElement("normal"))
        node->setDirection(parseVector3(normal), Node::TS_PARENT, Vector3::NEGATIVE_UNIT_Z);
    if (const TiXmlElement* diffuse = element->FirstChildElement("colourDiffuse"))
        light->setDiffuseColour(parseColour(diffuse));
    if (const TiXmlElement* specular = element->FirstChildElement("colourSpecular"))
        light->setSpecularColour(parseColour(specular));
    // Angle reads plain numbers in Ogre's current angle unit, degrees unless changed.
    if (const TiXmlElement* range = element->FirstChildElement("lightRange"))
        light->setSpotlightRange(Angle(getAttribReal(range, "inner")),
                                 Angle(getAttribReal(range, "outer")),
                                 getAttribReal(range, "falloff", 1.0f));
    if (const TiXmlElement* a = element->FirstChildElement("lightAttenuation"))
        light->setAttenuation(getAttribReal(a, "range"), getAttribReal(a, "constant"),
                              getAttribReal(a, "linear"), getAttribReal(a, "quadratic"));
}

// As with lights, position and rotation go to the node that carries the camera, the enclosing one
// when parent is given.
void DotSceneLoader::processCamera(const TiXmlElement* element, SceneNode* parent) {
    Camera* camera = mSceneMgr->createCamera(getAttrib(element, "name"));
    SceneNode* node = nodeFor(parent);
    node->attachObject(camera);
    // The file gives degrees and the factor is pi / 180: 45 becomes 0.7854 rad.
    camera->setFOVy(Radian(getAttribReal(element, "fov", 45.0f) * 0.017453292f));
    camera->setAspectRatio(getAttribReal(element, "aspectRatio", 1.3333f));
    const String projection = getAttrib(element, "projectionType", "perspective");
    if (projection == "perspective")
        camera->setProjectionType(PT_PERSPECTIVE);
    else if (projection == "orthographic")
        camera->setProjectionType(PT_ORTHOGRAPHIC);
    if (const TiXmlElement* clipping = element->FirstChildElement("clipping")) {
        camera->setNearClipDistance(getAttribReal(clipping, "near"));
        camera->setFarClipDistance(getAttribReal(clipping, "far"));
    }
    if (const TiXmlElement* position = element->FirstChildElement("position"))
        node->setPosition(parseVector3(position));
    if (const TiXmlElement* rotation = element->FirstChildElement("rotation"))
        node->setOrientation(parseQuaternion(rotation));
}

// An absent element leaves the scene manager's present setting, so fog or sky from an earlier load
// remains.
void DotSceneLoader::processEnvironment(const TiXmlElement* element) {
    if (const TiXmlElement* fog = element->FirstChildElement("fog"))
        processFog(fog);
    if (const TiXmlElement* box = element->FirstChildElement("skyBox"))
        processSkyBox(box);
    if (const TiXmlElement* dome = element->FirstChildElement("skyDome"))
        processSkyDome(dome);
    if (const TiXmlElement* plane = element->FirstChildElement("skyPlane"))
        processSkyPlane(plane);
    if (const TiXmlElement* ambient = element->FirstChildElement("colourAmbient"))
        mSceneMgr->setAmbientLight(parseColour(ambient));
}

void DotSceneLoader::processFog(const TiXmlElement* element) {
    const String mode = getAttrib(element, "mode");
    // An absent or unknown mode switches fog off.
    FogMode fogMode = FOG_NONE;
    if (mode == "exp")
        fogMode = FOG_EXP;
    else if (mode == "exp2")
        fogMode = FOG_EXP2;
    else if (mode == "linear")
        fogMode = FOG_LINEAR;
    ColourValue colour = ColourValue::White;
    if (const TiXmlElement* diffuse = element->FirstChildElement("colourDiffuse"))
        colour = parseColour(diffuse);
    // The numbers are passed whatever the mode: density counts for exp and exp2, start and end for
    // linear.
    mSceneMgr->setFog(fogMode, colour, getAttribReal(element, "expDensity", 0.001f),
                      getAttribReal(element, "linearStart", 0.0f),
                      getAttribReal(element, "linearEnd", 1.0f));
}

void DotSceneLoader::processSkyBox(const TiXmlElement* element) {
    // There is no default material, so without one the sky box is left out and the load goes on.
    if (element->Attribute("material") == nullptr) {
        LogLine("[DotSceneLoader] Missing attribute material of the skyBox: skipped");
        return;
    }
    Quaternion rotation = Quaternion::IDENTITY;
    if (const TiXmlElement* r = element->FirstChildElement("rotation"))
        rotation = parseQuaternion(r);
    mSceneMgr->setSkyBox(true, getAttrib(element, "material"),
                         getAttribReal(element, "distance", 5000.0f),
                         getAttribBool(element, "drawFirst", true), rotation, m_sGroupName);
}

void DotSceneLoader::processSkyDome(const TiXmlElement* element) {
    if (element->Attribute("material") == nullptr) {
        LogLine("[DotSceneLoader] Missing attribute material of the skyDome: skipped");
        return;
    }
    Quaternion rotation = Quaternion::IDENTITY;
    if (const TiXmlElement* r = element->FirstChildElement("rotation"))
        rotation = parseQuaternion(r);
    // The dome is a grid of 16 by 16 segments, and -1 keeps all its rows.
    mSceneMgr->setSkyDome(
        true, getAttrib(element, "material"), getAttribReal(element, "curvature", 10.0f),
        getAttribReal(element, "tiling", 8.0f), getAttribReal(element, "distance", 4000.0f),
        getAttribBool(element, "drawFirst", true), rotation, 16, 16, -1, m_sGroupName);
}

void DotSceneLoader::processSkyPlane(const TiXmlElement* element) {
    if (element->Attribute("material") == nullptr) {
        LogLine("[DotSceneLoader] Missing attribute material of the skyPlane: skipped");
        return;
    }
    // The plane holds the points p with normal . p + d = 0. The defaults give -y + 5000 = 0, a
    // level plane at y = 5000 facing down. The normal keeps the length the file gives it.
    Plane plane;
    plane.normal =
        Vector3(getAttribReal(element, "planeX", 0.0f), getAttribReal(element, "planeY", -1.0f),
                getAttribReal(element, "planeZ", 0.0f));
    plane.d = getAttribReal(element, "planeD", 5000.0f);
    mSceneMgr->setSkyPlane(
        true, plane, getAttrib(element, "material"), getAttribReal(element, "scale", 1000.0f),
        getAttribReal(element, "tiling", 10.0f), getAttribBool(element, "drawFirst", true),
        getAttribReal(element, "bow", 0.0f), 1, 1, m_sGroupName);
}

// An attribute that is present but empty returns the empty string, not the default.
String DotSceneLoader::getAttrib(const TiXmlElement* element, const String& name,
                                 const String& defaultValue) const {
    const char* value = element->Attribute(name.c_str());
    return value != nullptr ? String(value) : defaultValue;
}

// An absent attribute gives the default silently, a non-finite one gives it with a log line.
Real DotSceneLoader::getAttribReal(const TiXmlElement* element, const String& name,
                                   Real defaultValue) const {
    const char* value = element->Attribute(name.c_str());
    if (value == nullptr)
        return defaultValue;
    // Positions, turns and scales go to scene nodes, and Ogre aborts on one that is not
    // finite.
    const Real parsed = StringConverter::parseReal(value);
    if (std::isfinite(parsed))
        return parsed;
    LogLine("[DotSceneLoader] Attribute " + name + " of a <" + element->Value() + "> is \"" +
            value + "\", not a finite number: read as " + StringConverter::toString(defaultValue));
    return defaultValue;
}

// Just the exact text true counts: "True" and "1" read as false, even where the default is true.
bool DotSceneLoader::getAttribBool(const TiXmlElement* element, const String& name,
                                   bool defaultValue) const {
    const char* value = element->Attribute(name.c_str());
    return value != nullptr ? String(value) == "true" : defaultValue;
}

// Required means that a missing attribute is logged; the load still goes on.
Real DotSceneLoader::requiredReal(const TiXmlElement* element, const String& name) const {
    if (element->Attribute(name.c_str()) == nullptr)
        LogLine("[DotSceneLoader] Missing attribute " + name + " of a <" + element->Value() +
                ">: read as 0");
    return getAttribReal(element, name);
}

// A missing component is 0 for a scale too, which flattens the node along that axis.
Vector3 DotSceneLoader::parseVector3(const TiXmlElement* element) const {
    return Vector3(requiredReal(element, "x"), requiredReal(element, "y"),
                   requiredReal(element, "z"));
}

// Reads two forms. qx selects the four components, even if an axis is given too, and Ogre's
// constructor takes w first; otherwise axisX selects axis and angle. With neither, the result is
// no turn and no log line. Nothing is normalised, so the file has to give a unit quaternion or a
// unit axis.
Quaternion DotSceneLoader::parseQuaternion(const TiXmlElement* element) const {
    if (element->Attribute("qx") != nullptr)
        return Quaternion(requiredReal(element, "qw"), requiredReal(element, "qx"),
                          requiredReal(element, "qy"), requiredReal(element, "qz"));
    if (element->Attribute("axisX") != nullptr) {
        const Vector3 axis(requiredReal(element, "axisX"), requiredReal(element, "axisY"),
                           requiredReal(element, "axisZ"));
        Quaternion q;
        q.FromAngleAxis(Angle(requiredReal(element, "angle")), axis);
        return q;
    }
    return Quaternion::IDENTITY;
}

// Alpha may be left out without a log line and is then 1, opaque.
ColourValue DotSceneLoader::parseColour(const TiXmlElement* element) const {
    return ColourValue(requiredReal(element, "r"), requiredReal(element, "g"),
                       requiredReal(element, "b"), getAttribReal(element, "a", 1.0f));
}

} // namespace Ogre
