/*
 * Builds a unit arrow along +z out of Ogre manual-object sections and then poses its scene node,
 * so that one mesh serves for a vector of another length or direction. Both CreateArrow overloads
 * end in BuildArrowMesh, which fills the mesh, attaches it and hands over to UpdateArrow. Later
 * moves need only UpdateArrow, which changes visibility, scale, position and orientation and
 * leaves the vertices alone.
 */
#include "ArrowHelpers.h"

#include "FiniteDrawGuard.h"

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>

namespace {

const int kSegments = 20;
const float kShaftRadius = 0.01f;
const float kHeadRadius = 0.1f;
const float kHeadBase = 0.7f;
const float kTwoPi = 6.283185307179586f;

// The angle runs negative so that the rim is counter-clockwise when seen from -z, which makes the
// front face agree with the normal (0, 0, -1).
void Fan(Ogre::ManualObject* mesh, const Ogre::ColourValue& colour, float radius, float z) {
    mesh->begin("Simple/Dynamic", Ogre::RenderOperation::OT_TRIANGLE_FAN,
                Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    mesh->position(0.0f, 0.0f, z);
    mesh->normal(0.0f, 0.0f, -1.0f);
    mesh->colour(colour);
    // The inclusive bound gives 21 rim vertices for 20 segments: the last one repeats the first
    // angle and closes the disc.
    for (int i = 0; i <= kSegments; ++i) {
        const float a = -kTwoPi * static_cast<float>(i) / kSegments;
        mesh->position(radius * std::cos(a), radius * std::sin(a), z);
        mesh->normal(0.0f, 0.0f, -1.0f);
        mesh->colour(colour);
    }
    mesh->end();
}

// A cone from the ring at height base to the tip (0, 0, 1); the normals are those of the
// head's flank whatever the base height.
void Cone(Ogre::ManualObject* mesh, const Ogre::ColourValue& colour, float base) {
    // Unit normal of a flank that rises 0.3 while its radius falls by 0.1: (0.3, 0.1) / sqrt(0.1)
    // is about (0.949, 0.316), radial part first.
    const float c = 0.3f / std::sqrt(0.1f);
    const float s = 0.1f / std::sqrt(0.1f);
    mesh->begin("Simple/Dynamic", Ogre::RenderOperation::OT_TRIANGLE_LIST,
                Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = kTwoPi * static_cast<float>(i) / kSegments;
        // The tip gets one normal per triangle, taken at the middle angle of the segment, because
        // a single shared tip vertex could not follow the flank round.
        const float am = kTwoPi * (static_cast<float>(i) + 0.5f) / kSegments;
        const float a1 = kTwoPi * static_cast<float>(i + 1) / kSegments;
        mesh->position(0.0f, 0.0f, 1.0f);
        mesh->normal(c * std::cos(am), c * std::sin(am), s);
        mesh->colour(colour);
        mesh->position(kHeadRadius * std::cos(a0), kHeadRadius * std::sin(a0), base);
        mesh->normal(c * std::cos(a0), c * std::sin(a0), s);
        mesh->colour(colour);
        mesh->position(kHeadRadius * std::cos(a1), kHeadRadius * std::sin(a1), base);
        mesh->normal(c * std::cos(a1), c * std::sin(a1), s);
        mesh->colour(colour);
    }
    mesh->end();
}

} // namespace

void CreateArrow(Ogre::SceneNode*& out, Ogre::SceneManager* scene, const double* v, const double* p,
                 const Ogre::ColourValue& colour, bool secondCone) {
    Ogre::ManualObject* mesh = scene->createManualObject();
    out = scene->getRootSceneNode()->createChildSceneNode();
    BuildArrowMesh(out, mesh, colour, secondCone, v, p);
}

Ogre::SceneNode* CreateArrow(Ogre::SceneManager* scene, const double* p, const double* v, float red,
                             float green, float blue, float alpha, bool secondCone) {
    Ogre::SceneNode* node = nullptr;
    // The other overload takes v before p. Both are plain double pointers, so the compiler would
    // accept them swapped.
    CreateArrow(node, scene, v, p, Ogre::ColourValue(red, green, blue, alpha), secondCone);
    return node;
}

void BuildArrowMesh(Ogre::SceneNode* node, Ogre::ManualObject* mesh,
                    const Ogre::ColourValue& colour, bool secondCone, const double* v,
                    const double* p) {
    Fan(mesh, colour, kShaftRadius, 0.0f);
    Fan(mesh, colour, kHeadRadius, kHeadBase);
    mesh->begin("Simple/Dynamic", Ogre::RenderOperation::OT_TRIANGLE_STRIP,
                Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    // Upper and lower vertices alternate, so each step adds two triangles; the 21st pair lies on
    // the first and closes the tube.
    for (int i = 0; i <= kSegments; ++i) {
        const float a = kTwoPi * static_cast<float>(i) / kSegments;
        const float c = std::cos(a);
        const float s = std::sin(a);
        mesh->position(kShaftRadius * c, kShaftRadius * s, kHeadBase);
        mesh->normal(c, s, 0.0f);
        mesh->colour(colour);
        mesh->position(kShaftRadius * c, kShaftRadius * s, 0.0f);
        mesh->normal(c, s, 0.0f);
        mesh->colour(colour);
    }
    mesh->end();
    Cone(mesh, colour, kHeadBase);
    if (secondCone)
        Cone(mesh, colour, 0.4f);
    // Attach before UpdateArrow: setVisible reaches the objects attached to the node at that
    // moment, so a mesh attached later would miss being hidden.
    node->attachObject(mesh);
    UpdateArrow(node, v, p);
}

bool UpdateArrow(Ogre::SceneNode* node, const double* v, const double* p) {
    const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The length needs its own check: (3e38, 3e38, 0) fits into floats, but its length of about
    // 4.2e38 does not.
    if (!FiniteDrawGuard::Drawable(v, 3) || !FiniteDrawGuard::Drawable(p, 3) ||
        !FiniteDrawGuard::Drawable(norm)) {
        node->setVisible(false);
        return false;
    }
    node->setVisible(true);
    float length = static_cast<float>(norm);
    // The scale is uniform, so thickness grows with length: a vector of length 10 gets a shaft of
    // radius 0.1.
    node->setScale(length, length, length);
    node->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    // A zero vector already has scale 0 here; dividing by 1 avoids 0/0 below.
    if (length == 0.0f)
        length = 1.0f;
    float ux = static_cast<float>(v[0]) / length;
    const float uy = static_cast<float>(v[1]) / length;
    const float h = std::sqrt(ux * ux + uy * uy);
    // With the length rounded to float a vertical vector can give |v.z| / L just above 1.
    const float cosAngle = std::clamp(static_cast<float>(v[2]) / length, -1.0f, 1.0f);
    const float half = std::acos(cosAngle) / 2.0f;
    const float c = std::cos(half);
    float s;
    if (h == 0.0f) {
        // Along z: no turn for +z, a half turn about y for -z.
        s = 0.0f;
        if (c < 0.5f) {
            s = 1.0f;
            ux = 1.0f;
        }
    } else {
        s = std::sin(half) / h;
    }
    // Half-angle form of the turn about z × u = (-uy, ux, 0), which has length h; dividing by h in
    // s makes the axis a unit vector. For v = (2, 0, 0) the angle is 90 degrees and the axis +y,
    // which takes +z to +x.
    node->setOrientation(Ogre::Quaternion(c, -uy * s, ux * s, 0.0f));
    return true;
}
