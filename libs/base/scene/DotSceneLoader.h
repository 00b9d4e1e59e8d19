#pragma once

#include <OgreColourValue.h>
#include <OgreQuaternion.h>
#include <OgreString.h>
#include <OgreVector.h>

class TiXmlElement;

namespace Ogre {

class SceneManager;
class SceneNode;
class Entity;

// Builds what a scene file (XML with the root element "scene") describes in an Ogre scene:
// a tree of nodes with their poses, entities, lights, cameras and particle systems hung on
// them, look-at and tracking relations, and the scene's fog, sky and ambient light.
// Problems with the file are written to Ogre's log, not raised; what Ogre itself raises
// while nodes, lights, cameras or the sky are made (a name in use, a missing sky material)
// reaches the caller. Everything built belongs to the scene manager.
class DotSceneLoader {
public:
    DotSceneLoader() = default;
    virtual ~DotSceneLoader();

    // Opens the file by its base name in the resource group (a folder part is dropped) and
    // builds it under attachNode (the root scene node when null), every node named
    // prefix + its name.
    void loadScene(const String& sceneName, const String& groupName, SceneManager* sceneManager,
                   SceneNode* attachNode = nullptr, const String& prefix = "");

private:
    void processScene(const TiXmlElement* root);
    void processNodes(const TiXmlElement* element);
    void processEnvironment(const TiXmlElement* element);
    void processNode(const TiXmlElement* element, SceneNode* parent);
    void processLookTarget(const TiXmlElement* element, SceneNode* parent);
    void processTrackTarget(const TiXmlElement* element, SceneNode* parent);
    void processEntity(const TiXmlElement* element, SceneNode* parent);
    void processParticleSystem(const TiXmlElement* element, SceneNode* parent);
    void processLight(const TiXmlElement* element, SceneNode* parent);
    void processCamera(const TiXmlElement* element, SceneNode* parent);
    void processFog(const TiXmlElement* element);
    void processSkyBox(const TiXmlElement* element);
    void processSkyDome(const TiXmlElement* element);
    void processSkyPlane(const TiXmlElement* element);
    // Sets position, orientation and scale from the element's children, each followed by
    // recording the initial state.
    void processPose(const TiXmlElement* element, SceneNode* node);
    // The node an object without a parent hangs on: a new child of the root scene node.
    SceneNode* nodeFor(SceneNode* parent);

    String getAttrib(const TiXmlElement* element, const String& name,
                     const String& defaultValue = "") const;
    Real getAttribReal(const TiXmlElement* element, const String& name,
                       Real defaultValue = 0) const;
    bool getAttribBool(const TiXmlElement* element, const String& name,
                       bool defaultValue = false) const;
    // A number that the file must give: logged and read as 0 when missing.
    Real requiredReal(const TiXmlElement* element, const String& name) const;
    Vector3 parseVector3(const TiXmlElement* element) const;
    Quaternion parseQuaternion(const TiXmlElement* element) const;
    ColourValue parseColour(const TiXmlElement* element) const;

    SceneManager* mSceneMgr = nullptr; // borrowed
    SceneNode* mAttachNode = nullptr;  // borrowed
    String m_sGroupName;
    String m_sPrependNode;
};

} // namespace Ogre
