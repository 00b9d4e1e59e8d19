/*
 * Integrates a box that drifts at constant velocity without turning, and draws it as six coloured
 * quads. The constructor reserves the states and keeps their offsets, by which OdeFcn,
 * RenderUpdate and the outputs find their entries in the state vector. RenderInit has to run
 * before RenderUpdate, since it creates the scene node that RenderUpdate moves. The faces are
 * built once around that node's origin, so a frame only sets a position and an orientation.
 */
#include "CBox.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

CBox::CBox(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&CBox::PositionOutput));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&CBox::VelocityOutput));
    creator->RegisterOutputPort("Rot", 3, AsOutputFn(&CBox::RotationOutput));
    positionIndex = creator->RegisterState("Pos", 3, nullptr);
    velocityIndex = creator->RegisterState("Vel", 3, nullptr);
    rotationIndex = creator->RegisterState("Rot", 3, nullptr);
    creator->GetDoubleArray("BoxDimensions", dimensions, 3, nullptr);
    // The negated test also rejects NaN, which a test for d <= 0.0 would let through.
    for (double d : dimensions)
        if (!(d > 0.0))
            creator->RaiseParameterError("BoxDimensions",
                                         "Must be real numbers greater than zero.");
    creator->GetDoubleDefault("Scale", &scale, 1.0);
}

CBox::~CBox() = default;

// Zero rates hold the velocity and the angles at their initial values: a box at x = 2 m moving at
// 0.5 m/s is at x = 4 m after 4 s.
void CBox::OdeFcn(double, const double* X, double* dXdT, bool) {
    for (int i = 0; i < 3; ++i) {
        dXdT[positionIndex + i] = X[velocityIndex + i];
        dXdT[velocityIndex + i] = 0.0;
        dXdT[rotationIndex + i] = 0.0;
    }
}

void CBox::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    node = sceneMgr->getRootSceneNode()->createChildSceneNode(
        name + "FollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    // Half edges, because the corners lie on both sides of the node's origin, the box's centre: an
    // edge of 4 m runs from -2 to +2.
    const float half[3] = {static_cast<float>(dimensions[0] / 2),
                           static_cast<float>(dimensions[1] / 2),
                           static_cast<float>(dimensions[2] / 2)};
    Ogre::ManualObject* box = sceneMgr->createManualObject();
    const char* materials[3] = {"Simple/Red", "Simple/Green", "Simple/Blue"};
    // Faces z = +c, z = -c, y = +b, y = -b, x = +a, x = -a; the corners of each in the order
    // (+, +), (+, -), (-, +), (-, -) of its two free coordinates taken in x, y, z order.
    // Every face shows its front, and its normal, to the inside of the box: from outside the
    // camera looks through the near walls (culled from behind) at the far ones and the balls.
    const struct {
        int axis;
        float sign;
    } faces[6] = {{2, 1.0f}, {2, -1.0f}, {1, 1.0f}, {1, -1.0f}, {0, 1.0f}, {0, -1.0f}};
    for (const auto& f : faces) {
        const int a = f.axis == 0 ? 1 : 0, b = f.axis == 2 ? 1 : 2; // the free coordinates
        box->begin(materials[f.axis], Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
        Ogre::Vector3 inward = Ogre::Vector3::ZERO;
        inward[f.axis] = -f.sign;
        box->normal(inward);
        const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        Ogre::Vector3 corners[4];
        for (int i = 0; i < 4; ++i) {
            corners[i][f.axis] = f.sign * half[f.axis];
            corners[i][a] = signs[i][0] * half[a];
            corners[i][b] = signs[i][1] * half[b];
            box->position(corners[i]);
            box->normal(inward);
        }
        // The quad (3, 2, 0, 1) is counter-clockwise, a front, seen from the side its
        // triangle (3, 2, 0) turns to; the quad (1, 0, 2, 3) from the other side.
        const Ogre::Vector3 front = (corners[2] - corners[3]).crossProduct(corners[0] - corners[3]);
        // For z = +c, front points along -z as inward does, so the first order is taken; for y =
        // +b it points along +y, against inward, so the second is. The sign of the face alone
        // would not settle the winding.
        if (front.dotProduct(inward) > 0.0f)
            box->quad(3, 2, 0, 1);
        else
            box->quad(1, 0, 2, 3);
        box->end();
    }
    node->attachObject(box);
    const float s = static_cast<float>(scale);
    // The corners are already in metres, so a Scale of 1 draws the true size; a refused value
    // leaves the node at unit scale.
    if (drawGuard.CheckSetUp({scale}))
        node->setScale(s, s, s);
}

void CBox::RenderUpdate(double T, const double* X) {
    const double* p = X + positionIndex;
    const double* rot = X + rotationIndex;
    if (!drawGuard.Check(T, {p[0], p[1], p[2], rot[0], rot[1], rot[2]}))
        return;
    node->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    // Each axis turn enters with half its angle, and the product comes out w first: a yaw of pi/2
    // alone gives q = (0.707, 0, 0, 0.707).
    const double cr = std::cos(rot[0] / 2), sr = std::sin(rot[0] / 2);
    const double cp = std::cos(rot[1] / 2), sp = std::sin(rot[1] / 2);
    const double cy = std::cos(rot[2] / 2), sy = std::sin(rot[2] / 2);
    double q[4] = {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy,
                   cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy};
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Rounding alone stays well within the tolerance, so the division is normally skipped. n2 is
    // fixed before the loop, so all four components are divided by the same norm.
    if (n2 != 0.0 && std::fabs(n2 - 1.0) > 1e-6)
        for (double& c : q)
            c /= std::sqrt(n2);
    node->setOrientation(static_cast<float>(q[0]), static_cast<float>(q[1]),
                         static_cast<float>(q[2]), static_cast<float>(q[3]));
}

// This and the two outputs below point into X, so a result lasts only as long as the caller's X.
const double* CBox::PositionOutput(double, const double* X) {
    return X + positionIndex;
}

const double* CBox::VelocityOutput(double, const double* X) {
    return X + velocityIndex;
}

const double* CBox::RotationOutput(double, const double* X) {
    return X + rotationIndex;
}
