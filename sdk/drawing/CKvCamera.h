#pragma once

#include <cstddef>

namespace Ogre {
class Camera;
class RenderWindow;
class SceneManager;
class SceneNode;
class Viewport;
} // namespace Ogre

// The engine's camera, in the system's frame: x north, y east, z down. Bearing turns the
// view direction from +x towards +y in the horizontal plane; a positive elevation looks up
// (towards -z). Model libraries find the live camera as the shared resource "CKvCamera" and
// run their own compiled copy of these methods on it, so the fields keep one order and one
// width in every deliverable. Ogre's scene manager owns the camera, node and viewport.
// A request with a non-finite number changes nothing and returns false.
class CKvCamera {
public:
    // A null window gives a camera without a viewport (off-screen use, such as tests).
    CKvCamera(Ogre::RenderWindow* window, Ogre::SceneManager* sceneMgr);
    ~CKvCamera() = default;
    CKvCamera(const CKvCamera&) = delete;
    CKvCamera& operator=(const CKvCamera&) = delete;

    Ogre::Camera* GetOgreCamera() const { return ogreCamera; }
    Ogre::SceneNode* GetSceneNode() const { return sceneNode; }
    Ogre::RenderWindow* GetRenderWindow() const { return renderWindow; }
    double GetBearing() const { return bearing; }
    // World position; the node hangs from the scene's root node.
    void GetPosition(double pos[3]) const;
    bool SetPosition(double x, double y, double z);
    // world: along the world axes; otherwise along the camera's own axes (x right, y up on
    // the screen, z backwards out of the screen).
    bool Translate(double x, double y, double z, bool world);
    bool LookAt(double x, double y, double z);
    // Looks at the target from the given distance; bearing and elevation in radians.
    bool SetDistAndBearing(double targetX, double targetY, double targetZ, double distance,
                           double bearingRad, double elevationRad);
    bool SetBearing(double value);
    bool SetElevation(double value);
    bool AddBearing(double delta);
    bool AddElevation(double delta);
    // Rebuilds the node's orientation from bearing and elevation, clamping the elevation
    // to [-pi/2, pi/2].
    bool UpdateOrientation();
    bool SetWireframe(bool on);

    Ogre::SceneManager* sceneManager; // borrowed
    Ogre::Camera* ogreCamera;         // "mainCamera", owned by the scene manager
    Ogre::SceneNode* sceneNode;       // unnamed child of the root node carrying the camera
    Ogre::Viewport* viewport;         // the whole window
    Ogre::RenderWindow* renderWindow; // borrowed
    double bearing;                   // [rad], from +x towards +y
    double elevation;                 // [rad], within [-pi/2, pi/2], positive up
};

static_assert(offsetof(CKvCamera, sceneManager) == 0, "CKvCamera layout is shared");
static_assert(offsetof(CKvCamera, ogreCamera) == 8, "CKvCamera layout is shared");
static_assert(offsetof(CKvCamera, sceneNode) == 16, "CKvCamera layout is shared");
static_assert(offsetof(CKvCamera, viewport) == 24, "CKvCamera layout is shared");
static_assert(offsetof(CKvCamera, renderWindow) == 32, "CKvCamera layout is shared");
static_assert(offsetof(CKvCamera, bearing) == 40, "CKvCamera layout is shared");
static_assert(offsetof(CKvCamera, elevation) == 48, "CKvCamera layout is shared");
static_assert(sizeof(CKvCamera) == 56, "CKvCamera layout is shared");
