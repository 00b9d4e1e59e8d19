/*
 * Steers an Ogre camera through the scene node it hangs on, with the view direction held as a
 * bearing and an elevation in radians. The methods that aim the camera store these two angles and
 * then call UpdateOrientation, which rebuilds the node's orientation from them. Position is kept
 * in the node alone, so moving the camera does not turn it.
 */
#include "CKvCamera.h"

#include "FiniteDrawGuard.h"
#include "PhysicalConstants.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>
#include <cmath>
#include <initializer_list>

namespace {
constexpr double kHalfPi = kPi / 2;

// Ogre asserts on a NaN position or orientation: a request that is not finite in single
// precision changes nothing and gives false.
bool Finite(std::initializer_list<double> values) {
    return FiniteDrawGuard::Drawable(values.begin(), values.size());
}
} // namespace

CKvCamera::CKvCamera(Ogre::RenderWindow* window, Ogre::SceneManager* sceneMgr)
    : sceneManager(sceneMgr), ogreCamera(nullptr), sceneNode(nullptr), viewport(nullptr),
      renderWindow(nullptr), bearing(0.0), elevation(0.0) {
    ogreCamera = sceneManager->createCamera("mainCamera");
    sceneNode = sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                                       Ogre::Quaternion::IDENTITY);
    sceneNode->attachObject(ogreCamera);
    renderWindow = window;
    ogreCamera->setNearClipDistance(0.1f);
    ogreCamera->setFarClipDistance(150000.0f);
    // Without a window there is no viewport to take the aspect ratio from, and the camera keeps
    // Ogre's default.
    if (renderWindow != nullptr) {
        viewport = renderWindow->addViewport(ogreCamera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
        const double aspect = static_cast<double>(viewport->getActualWidth()) /
                              static_cast<double>(viewport->getActualHeight());
        ogreCamera->setAspectRatio(static_cast<Ogre::Real>(aspect));
        ogreCamera->setAutoAspectRatio(true);
    }
    UpdateOrientation();
    // The position must be set before LookAt, which measures the direction from it. From (-30, 0,
    // 0) to the origin both angles come out as 0, a level view along +x.
    sceneNode->setPosition(-30.0f, 0.0f, 0.0f);
    LookAt(0.0, 0.0, 0.0);
    UpdateOrientation();
}

void CKvCamera::GetPosition(double pos[3]) const {
    const Ogre::Vector3& p = sceneNode->getPosition();
    pos[0] = p.x;
    pos[1] = p.y;
    pos[2] = p.z;
}

bool CKvCamera::SetPosition(double x, double y, double z) {
    if (!Finite({x, y, z}))
        return false;
    sceneNode->setPosition(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y),
                           static_cast<Ogre::Real>(z));
    return true;
}

bool CKvCamera::Translate(double x, double y, double z, bool world) {
    if (!Finite({x, y, z}))
        return false;
    const Ogre::Vector3 d(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y),
                          static_cast<Ogre::Real>(z));
    // In the local frame the camera looks along -z, so (0, 0, -5) with world false moves it 5
    // units forward.
    sceneNode->translate(d, world ? Ogre::Node::TS_WORLD : Ogre::Node::TS_LOCAL);
    return true;
}

bool CKvCamera::LookAt(double x, double y, double z) {
    if (!Finite({x, y, z}))
        return false;
    const Ogre::Vector3 p = sceneNode->_getDerivedPosition();
    Ogre::Vector3 v(static_cast<Ogre::Real>(x) - p.x, static_cast<Ogre::Real>(y) - p.y,
                    static_cast<Ogre::Real>(z) - p.z);
    // A target at the camera's own position leaves v at zero; the heading then falls back to 0
    // below, and the elevation is 0 too.
    if (v.length() > 0.0f)
        v.normalise();
    const double h = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
    // acos gives only 0 to pi, so the sign of v.y picks the side: a target towards -y gives -pi/2.
    double b = std::acos(v.x / h);
    if (v.y < 0.0f)
        b = -b;
    // Straight above or below the camera the heading is undefined: keep north.
    if (std::isnan(b))
        b = 0.0;
    bearing = b;
    // The minus sign comes from z pointing down: a target below the camera has positive v.z and
    // gives a negative elevation.
    elevation = -std::asin(static_cast<double>(v.z));
    return UpdateOrientation();
}

bool CKvCamera::SetDistAndBearing(double targetX, double targetY, double targetZ, double distance,
                                  double bearingRad, double elevationRad) {
    if (!Finite({targetX, targetY, targetZ, distance, bearingRad, elevationRad}))
        return false;
    // Steps back from the target against the view direction. For a target at the origin, distance
    // 10, bearing 0 and elevation -pi/6, the camera goes to about (-8.66, 0, -5), which is 5 above
    // the target, looking down at it.
    const double horizontal = distance * std::cos(elevationRad);
    SetPosition(targetX - horizontal * std::cos(bearingRad),
                targetY - horizontal * std::sin(bearingRad),
                targetZ + distance * std::sin(elevationRad));
    bearing = bearingRad;
    elevation = elevationRad;
    return UpdateOrientation();
}

bool CKvCamera::SetBearing(double value) {
    if (!std::isfinite(value))
        return false;
    bearing = value;
    return UpdateOrientation();
}

bool CKvCamera::SetElevation(double value) {
    if (!std::isfinite(value))
        return false;
    elevation = value;
    return UpdateOrientation();
}

bool CKvCamera::AddBearing(double delta) {
    if (!std::isfinite(delta))
        return false;
    // The sum is not wrapped, so the stored bearing can exceed a full turn; the orientation
    // repeats all the same.
    bearing += delta;
    return UpdateOrientation();
}

bool CKvCamera::AddElevation(double delta) {
    if (!std::isfinite(delta))
        return false;
    elevation += delta;
    return UpdateOrientation();
}

bool CKvCamera::UpdateOrientation() {
    // Start from identity, since the turns below are relative and would otherwise add to those of
    // the last call.
    sceneNode->setOrientation(Ogre::Quaternion::IDENTITY);
    // The limit is written back to the field, so overshoot is not remembered: 1.5 plus 0.5 is
    // stored as about 1.571, and a following -0.1 takes effect at once.
    if (elevation > kHalfPi)
        elevation = kHalfPi;
    if (elevation < -kHalfPi)
        elevation = -kHalfPi;
    // Ogre's camera looks along its local -z with +y up: the first two turns make it look
    // along world +x with world -z (up in the z-down frame) as its up direction.
    const Ogre::Radian quarter(static_cast<Ogre::Real>(-kHalfPi));
    sceneNode->pitch(quarter, Ogre::Node::TS_LOCAL);
    sceneNode->yaw(quarter, Ogre::Node::TS_LOCAL);
    // The bearing turns about the vertical world axis and the elevation about the camera's own
    // right-hand axis, which keeps the horizon level.
    sceneNode->roll(Ogre::Radian(static_cast<Ogre::Real>(bearing)), Ogre::Node::TS_WORLD);
    sceneNode->pitch(Ogre::Radian(static_cast<Ogre::Real>(elevation)), Ogre::Node::TS_LOCAL);
    return true;
}

bool CKvCamera::SetWireframe(bool on) {
    // The polygon mode belongs to the camera, so it affects what is drawn through this one and
    // leaves other cameras as they are.
    ogreCamera->setPolygonMode(on ? Ogre::PM_WIREFRAME : Ogre::PM_SOLID);
    return true;
}
