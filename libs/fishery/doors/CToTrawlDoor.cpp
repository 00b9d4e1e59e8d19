/*
 * Adds sea-bed contact, attitude outputs and a particle cloud to the base trawl door. During
 * integration the base calls AddBottomContact after it has set R and cleared totalLoad; the
 * corners are then placed in the world, compared with the bed and turned into a force and moment
 * in body axes. Drawing and the outputs work out their own rotation from the states they are
 * given, so they do not depend on an earlier evaluation. World z points down, so a larger z is
 * deeper.
 */
#include "doors/CToTrawlDoor.h"

#include "CEnvironment.h"
#include "IBottomDepth.h"
#include "VectorHelpers.h"
#include "math/FisheryMath.h"

#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Bed contact: stiffness per unit penetration share [N/m^2] and resistance factor [N s/m^3]
// (sea-water density times 100).
constexpr double kBedStiffness = 5e4;
constexpr double kBedResistance = 1.025e5;

Ogre::Real Real(double x) {
    return static_cast<Ogre::Real>(x);
}

} // namespace

CToTrawlDoor::CToTrawlDoor(std::string name_, ISimObjectCreator* creator)
    : CTrawlDoor_base(std::move(name_), creator), cornerWorld{}, cornerBelowBed{} {
    creator->RegisterOutputPort("Roll", 1, AsOutputFn(&CToTrawlDoor::GetRoll));
    creator->RegisterOutputPort("Pitch", 1, AsOutputFn(&CToTrawlDoor::GetPitch));
    creator->RegisterOutputPort("AngleOfAttack", 1, AsOutputFn(&CToTrawlDoor::GetAngleOfAttack));
}

CToTrawlDoor::~CToTrawlDoor() = default;

void CToTrawlDoor::FinalSetup(double T, const double* X0, ISimObjectCreator* creator) {
    CTrawlDoor_base::FinalSetup(T, X0, creator);
    // The base call has just looked up environment. The separate bed resource is required only
    // without one, since BedDepthAt and UpdateCorners can then fall back on nothing else.
    if (environment != nullptr)
        return;
    bottomDepth = creator->RequireSharedResource<IBottomDepth*>(
        "IBottomDepth", "The bottom object was not found. This should be set as IBottomDepth "
                        "in the\t\t\t\t\t\t\t\t  CKvSimMgr object. Either the environment "
                        "object is not in the simulation, or it does not set this pointer.");
}

double CToTrawlDoor::BedDepthAt(double x, double y) const {
    // bottomDepth points to a slot that holds the bed object, so both levels are tested at the
    // time of use.
    if (bottomDepth != nullptr && *bottomDepth != nullptr)
        return (*bottomDepth)->GetDepth(x, y);
    if (environment != nullptr)
        return environment->GetSeaDepth(Vec3{x, y, 0.0});
    return std::numeric_limits<double>::quiet_NaN();
}

void CToTrawlDoor::UpdateCorners(const double* X, const double* rotation) {
    // The plate diagonal caps the depth of a corner, which bounds the bed reaction however deep
    // the door has sunk.
    const double diagonal = std::sqrt(span * span + chord * chord);
    for (int k = 0; k < 4; ++k) {
        double* w = cornerWorld + 3 * k;
        fishery::TransformPoint(corners + 3 * k, X + posIndex, rotation, w);
        // Without any bed the height stays 0, which AddBottomContact counts as no penetration.
        double h = 0.0;
        if (bottomDepth != nullptr && *bottomDepth != nullptr)
            h = std::min((*bottomDepth)->GetDepthBelowBed(Vec3{w[0], w[1], w[2]}), diagonal);
        else if (environment != nullptr)
            h = std::min(w[2] - environment->GetSeaDepth(Vec3{w[0], w[1], w[2]}), diagonal);
        cornerBelowBed[k] = h;
    }
}

void CToTrawlDoor::AddBottomContact(double, const double* X) {
    UpdateCorners(X, R);
    double share[4];
    double S = 0.0;
    for (int k = 0; k < 4; ++k) {
        // Corners above the bed count as 0. With a chord of 2 m and one corner 0.4 m deep, the
        // share and S are 0.2, the mean penetration is 0.1 m and the reaction is 10000 N.
        share[k] = std::max(cornerBelowBed[k], 0.0) * chord / 4.0;
        S += share[k];
    }
    meanPenetration = S / chord;
    // Written as a negated comparison so that NaN leaves here too. It also keeps S away from zero
    // for the division below.
    if (!(meanPenetration > 1e-10))
        return;
    // The weights share / S add up to 1, so the contact point lies within the plate; two equally
    // deep lower corners put it at the middle of the lower edge.
    double point[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            point[i] += share[k] / S * corners[3 * k + i];
    // Ploughing resistance on the body velocity (over the bed, not through the water),
    // weaker along the chord and the span than across the plate.
    const double* u = X + localVelIndex;
    const double hm = meanPenetration;
    const double reactionWorld[3] = {0.0, 0.0, -kBedStiffness * S};
    double F[3];
    // totalLoad is kept in body axes, so the upward world reaction is turned by the transpose of R
    // before the resistance is added.
    MatrixTransposeTimesVector(reactionWorld, R, F);
    F[0] += -0.2 * kBedResistance * hm * u[0];
    F[1] += -kBedResistance * chord * hm * u[1];
    F[2] += -0.2 * kBedResistance * chord * hm * u[2];
    double moment[3];
    CrossProduct(point, F, moment);
    AddArray(totalLoad, F, 3);
    AddArray(totalLoad + 3, moment, 3);
}

double CToTrawlDoor::AxisTilt(const double* X, const double* axis) const {
    double q[4];
    fishery::CopyArray(X + quaterIndex, q, 4);
    // Normalising a copy keeps the z component within the range of asin and leaves the states
    // untouched. A z component of 0.5 gives 0.524 rad, or -0.524 rad for a port door.
    fishery::NormalizeQuaternion(q);
    double turned[3];
    fishery::RotateByQuaternion(axis, q, turned);
    return std::asin(turned[2]) * (IsPort ? -1.0 : 1.0);
}

const double* CToTrawlDoor::GetRoll(double, const double* X) {
    const double spanNormal[3] = {0.0, 1.0, 0.0};
    roll = AxisTilt(X, spanNormal);
    return &roll;
}

const double* CToTrawlDoor::GetPitch(double, const double* X) {
    const double chordAxis[3] = {1.0, 0.0, 0.0};
    pitch = AxisTilt(X, chordAxis);
    return &pitch;
}

// The angle of attack of the flow the door meets at (T, X), mirrored for a port door as its
// load is.
const double* CToTrawlDoor::GetAngleOfAttack(double T, const double* X) {
    // Locals take the rotation, current and velocity, so that reading this output does not
    // overwrite the members the load steps share.
    double rotation[9], worldCurrent[3], v[6];
    RelativeVelocity(T, X, rotation, worldCurrent, v);
    if (IsPort)
        for (int i : {1, 3, 5})
            v[i] = -v[i];
    double sideAngle, speed;
    FlowAngles(v, &angleOfAttack, &sideAngle, &speed);
    return &angleOfAttack;
}

void CToTrawlDoor::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    CTrawlDoor_base::RenderInit(root, creator);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    cloud = scene->createParticleSystem(name + "BottomCloud", "BottomCloud");
    cloudNode = scene->getRootSceneNode()->createChildSceneNode(name + "Particle");
    cloudNode->attachObject(cloud);
    // A particle template without emitters leaves emitter null, and RenderUpdate then skips the
    // cloud.
    emitter = cloud->getNumEmitters() > 0 ? cloud->getEmitter(0) : nullptr;
}

void CToTrawlDoor::RenderUpdate(double T, const double* X) {
    CTrawlDoor_base::RenderUpdate(T, X);
    if (emitter == nullptr)
        return;
    double rotation[9];
    QuaternionToRotationMatrix(X + quaterIndex, rotation);
    UpdateCorners(X, rotation);
    const double* pos = X + posIndex;
    double D = BedDepthAt(pos[0], pos[1]);
    if (std::isnan(D))
        D = 0.0;
    int nearest = 0;
    double highest = std::max(cornerBelowBed[0], -100000.0);
    for (int k = 1; k < 4; ++k)
        if (cornerBelowBed[k] > highest) {
            highest = cornerBelowBed[k];
            nearest = k;
        }
    // The cloud is switched off unless the deepest corner is less than 4 m above the bed; a NaN
    // height switches it off as well.
    if (!(highest > -4.0)) {
        emitter->setEnabled(false);
        return;
    }
    const double* w = cornerWorld + 3 * nearest;
    if (!drawGuard.Check(T, {w[0], w[1], w[2], D, highest}))
        return;
    // The nearer the bed, the more and the faster the particles.
    emitter->setEnabled(true);
    // A corner 1 m above the bed has highest = -1, so g is 3, the particle velocity 18 and the
    // emission rate 30.
    const double g = highest + 4.0;
    emitter->setParticleVelocity(Real(std::max(6.0 * g, 0.0)));
    emitter->setEmissionRate(Real(std::max(10.0 * g, 0.0)));
    const double f = D - w[2];
    // The cloud fades with height f above the bed: at f = 2 m sh is 0.5, which gives a grey of 0.8
    // and an opacity of 0.2.
    const double sh = 1.0 - 0.25 * std::max(f, 0.0);
    emitter->setColour(Ogre::ColourValue(Real(1 - sh + 0.6 * sh), Real(1 - sh + 0.6 * sh),
                                         Real(1 - sh + 0.6 * sh), Real(0.4 * sh)));
    // The cloud sits on the bed while the corner is above it. A corner 1 m below gives f = -1 and
    // puts the cloud 0.2 m under the bed.
    cloudNode->setPosition(Real(w[0]), Real(w[1]), Real(std::max(D, D - 0.2 * f)));
}
