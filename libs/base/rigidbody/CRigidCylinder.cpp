/*
 * Models a uniform tube about the body z axis: its weight turned into body axes, its mass matrix
 * and a triangle mesh for the scene. The constructor stores the dimensions and mass unchecked, and
 * the methods compute from them afresh at each call. Because the centre of mass is the body
 * origin, the weight gives no moment and the matrix is diagonal.
 */
#include "CRigidCylinder.h"

#include "PhysicalConstants.h"

#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace rigidbody {

namespace {
constexpr int kSectors = 20;
} // namespace

CRigidCylinder::CRigidCylinder(double innerRadius_, double outerRadius_, double length_,
                               double mass_, int endType_, std::string material_)
    : innerRadius(innerRadius_), outerRadius(outerRadius_), length(length_), mass(mass_),
      endType(endType_), material(std::move(material_)) {}

Vector6d& CRigidCylinder::GetForces(Vector6d& out, const Vector6d&, const Eigen::Vector3d&,
                                    const Eigen::Quaterniond& q, CEnvironment*, double,
                                    const double*) {
    out.head<3>() = WeightInBodyAxes(q, mass);
    out.tail<3>().setZero();
    return out;
}

Matrix6d& CRigidCylinder::GetMassMatrix(Matrix6d& out, const Eigen::Vector3d&, double,
                                        const double*, CEnvironment*) {
    // With r = 0, R = 1, L = 2 and mass 12, r2 is 1, across is 12 * (3 + 4) / 12 = 7 and the z
    // term is 12 * 1 / 2 = 6.
    const double r2 = innerRadius * innerRadius + outerRadius * outerRadius;
    const double across = mass * (3.0 * r2 + length * length) / 12.0;
    out.setZero();
    out.diagonal() << mass, mass, mass, across, across, mass * r2 / 2.0;
    return out;
}

void CRigidCylinder::AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) {
    Ogre::ManualObject* object = scene->createManualObject();
    const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    const float R = static_cast<float>(outerRadius), r = static_cast<float>(innerRadius);
    const float half = static_cast<float>(length / 2.0);
    auto a = [](int i) { return static_cast<float>(2.0 * kPi * i / kSectors); };
    // Half a sector further on than a, so a strip alternating between the two circles gets evenly
    // shaped triangles.
    auto b = [](int i) { return static_cast<float>(2.0 * kPi * (i + 0.5) / kSectors); };

    object->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP, group);
    object->normal(0.0f, 0.0f, -1.0f);
    // The step i = kSectors repeats the first pair, which closes the ring.
    for (int i = 0; i <= kSectors; ++i) {
        object->position(R * std::cos(a(i)), R * std::sin(a(i)), -half);
        object->position(r * std::cos(b(i)), r * std::sin(b(i)), -half);
    }
    object->end();

    object->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, group);
    object->normal(0.0f, 0.0f, 1.0f);
    for (int i = 0; i <= kSectors; ++i) {
        object->position(r * std::cos(-b(i)), r * std::sin(-b(i)), half);
        object->position(R * std::cos(-a(i)), R * std::sin(-a(i)), half);
        object->position(0.0f, 0.0f, half);
    }
    object->end();

    // Backward angles with bottom before top make the triangles counter-clockwise seen from
    // outside.
    object->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP, group);
    for (int i = 0; i <= kSectors; ++i) {
        const float c = std::cos(-a(i)), s = std::sin(-a(i));
        object->normal(c, s, 0.0f);
        object->position(R * c, R * s, -half);
        object->position(R * c, R * s, half);
    }
    object->end();

    // Top before bottom reverses the winding, so this wall faces the axis. With r = 0 its
    // triangles have no area.
    object->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP, group);
    for (int i = 0; i <= kSectors; ++i) {
        const float c = std::cos(-b(i)), s = std::sin(-b(i));
        object->normal(-c, -s, 0.0f);
        object->position(r * c, r * s, half);
        object->position(r * c, r * s, -half);
    }
    object->end();
    node->attachObject(object);
}

} // namespace rigidbody
