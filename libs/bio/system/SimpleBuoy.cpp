/*
 * Computes the water's force on a cone-bottomed buoy at the end of a line, in one of two modes
 * chosen by SolveODE. Without it the buoy stands a fixed length above the connection point; with
 * it the buoy is a point mass whose states OdeFcn advances and whose tilt follows the line.
 * ComputeLoads picks the mode and leaves its results in shared members, so OdeFcn, the output
 * functions and RenderUpdate run the computation before they read them. FinalSetup has to supply
 * the environment before the first evaluation. z points down throughout.
 */
#include "system/SimpleBuoy.h"

#include "CEnvironment.h"
#include "DynamicColouredMesh.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "Vec3Conversion.h"
#include "system/SeaEnvironment.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>

namespace System {

namespace {

typedef Eigen::Vector3d Vec;

} // namespace

SimpleBuoy::SimpleBuoy(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDouble("Radius", &R);
    creator->GetDouble("HeightTotal", &heightTotal);
    creator->GetDouble("HeightCone", &heightCone);
    creator->GetDoubleDefault("FreeBoard", &freeBoard, heightTotal - heightCone);
    creator->GetDoubleDefault("OffsetLengthCables", &offsetCables, heightCone);
    creator->GetDoubleDefault("OffsetCOG", &offsetCOG, 0.0);
    creator->GetDouble("ConnectLength", &connectLength);
    creator->GetDoubleDefault("WaterDensity", &rho, kSeaWaterDensity);
    creator->GetDoubleDefault("AccelerationOfGravity", &g, kGravity);
    creator->GetDoubleDefault("MaximumBuoyancy", &maxBuoyancy, -1.0);
    // Needs g, read just above. The default turns into another negative number, so the tests for a
    // limit above zero leave it switched off.
    maxBuoyancy *= g; // given in mass units
    creator->GetDoubleDefault("DragHeight", &dragHeight, heightCone);
    creator->GetDoubleDefault("RampTime", &rampTime, 60.0);
    creator->GetBoolDefault("SolveODE", &solveODE, false);
    // An XML attribute name cannot start with a digit, so a model file gives the factor on
    // the horizontal drag as "ThreeDEffect"; "3DEffect" still counts where parameters come
    // from elsewhere than a model file's attributes.
    creator->GetDoubleDefault(creator->GetParameterSize("ThreeDEffect") > 0 ? "ThreeDEffect"
                                                                            : "3DEffect",
                              &effect3D, 0.7);
    creator->GetDoubleDefault("MorisonCdH", &CdH, 1.2);
    creator->GetDoubleDefault("MorisonCdV", &CdV, 0.5);
    creator->GetDoubleDefault("MorisonCmH", &CmH, 0.0);
    creator->GetDoubleDefault("MorisonCmV", &CmV, 0.0);
    RequirePositive(*creator, "Radius", R);
    // Buoyancy per metre of immersion of the full circular section, used as a spring stiffness in
    // both modes.
    kb = rho * g * kPi * R * R;

    creator->RegisterInputPort("ConnectPos", 3, &connectPos);
    double start[3] = {0.0, 0.0, 0.0};
    if (solveODE) {
        creator->RegisterInputPort("ConnectForce", 3, &lineForce);
        creator->GetDouble("Mass", &mass);
        creator->GetDoubleDefault("AddedMass", &addedMass, mass);
        creator->GetDoubleDefault("LinearDamping", &linearDamping, mass);
        creator->GetDoubleDefault("Tau", &tau, -1.0);
        // The buoy's acceleration divides by its mass and added mass.
        RequirePositive(*creator, "Mass", mass);
        creator->GetDoubleArray("InitialPosition", start, 3, nullptr);
    }
    creator->RegisterOutputPort("ConnectForce", 3, AsOutputFn(&SimpleBuoy::ForceOut));
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&SimpleBuoy::PosOut));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&SimpleBuoy::VelOut));
    creator->RegisterOutputPort("WaveElevation", 1, AsOutputFn(&SimpleBuoy::WaveElevationOut));
    creator->RegisterCommonComputation(AsCommonFn(&SimpleBuoy::ComputeLoads), &loads);
    const double zero[3] = {0.0, 0.0, 0.0};
    posIndex = creator->RegisterState("Pos", 3, start);
    velIndex = creator->RegisterState("Vel", 3, zero);
    for (int k = 0; k < 3; ++k)
        pos[k] = start[k];
    // The attachment lies offsetCables below the waterline and the centre of gravity offsetCOG
    // below it, so with 1 and 0.2 an upright buoy is held 0.8 below its state position.
    pos[2] += offsetCables - offsetCOG;
}

SimpleBuoy::~SimpleBuoy() = default;

// The factor of u|u| across the axis, with 2 R times the height as the frontal area.
double SimpleBuoy::HorizontalDrag(double height) const {
    return effect3D * 0.5 * rho * CdH * R * 2.0 * height;
}

// Counts the wetted part as a full cylinder, cone included. The result is the reference mass for
// the inertia forces and, with own dynamics, the added mass.
double SimpleBuoy::DisplacedMass(double height) const {
    return rho * kPi * R * R * height;
}

void SimpleBuoy::FinalSetup(double /*T*/, const double* /*X0*/, ISimObjectCreator* creator) {
    environment = RequireSeaEnvironment(creator);
}

void SimpleBuoy::OdeFcn(double T, const double* X, double* dXdT, bool /*flag*/) {
    // Has to come first: it refreshes force and, with own dynamics, the added mass and damping
    // used below.
    loads->Compute(T, X);
    if (!solveODE) {
        // The velocity state starts at zero and gets no acceleration, so the position state stays
        // at rest.
        for (int k = 0; k < 3; ++k) {
            dXdT[posIndex + k] = X[velIndex + k];
            dXdT[velIndex + k] = 0.0;
        }
        return;
    }
    const Eigen::Map<const Vec> v(X + velIndex);
    // Weight has no term of its own here: it is contained in the net buoyancy that OwnDynamics
    // puts into force.
    const Vec total =
        Eigen::Map<const Vec>(lineForce->GetValues(T, X)) + Eigen::Map<const Vec>(force);
    const double z = tau > 1e-8 ? 4.0 * total.norm() / tau : 0.0;
    for (int k = 0; k < 3; ++k) {
        dXdT[posIndex + k] = v[k];
        dXdT[velIndex + k] = (total[k] - linearDamping * v[k]) / (mass + addedMass + z);
    }
}

void SimpleBuoy::ComputeLoads(double T, const double* X) {
    if (solveODE)
        OwnDynamics(T, X);
    else
        FixedHeight(T, X);
}

// Holds the buoy upright above the connection point and finds drag, fluid inertia and buoyancy
// without using the buoy's own states.
void SimpleBuoy::FixedHeight(double T, const double* X) {
    connection = Eigen::Map<const Vec>(connectPos->GetValues(T, X));
    // Up is negative z: a connection at 10 with a length of 8 puts the waterline point at 2.
    buoy = Vec(connection.x(), connection.y(), connection.z() - connectLength);
    waveElevation = environment->GetWaveElevation(T, X, Vec3{connection.x(), connection.y(), 0.0});
    // The fluid at the middle of the wetted height below still water.
    const Vec3 at{buoy.x(), buoy.y(), dragHeight / 2};
    Vec3 u, a;
    environment->GetFluidVelocity(T, X, at, u);
    environment->GetFluidAcceleration(T, X, at, a);
    const double kh = HorizontalDrag(dragHeight), kv = kPi * R * R * 0.5 * rho * CdV;
    const double mw = DisplacedMass(dragHeight);
    // The fluid velocity enters without subtracting the buoy's own, which this mode takes as zero.
    Vec f(kh * u.x * std::abs(u.x) + mw * CmH * a.x, kh * u.y * std::abs(u.y) + mw * CmH * a.y,
          kv * u.z * std::abs(u.z) + mw * CmV * a.z);
    if (waveElevation > buoy.z()) {
        // The surface lies below the waterline point: the line is slack and the buoy
        // floats on the surface.
        buoy.z() = waveElevation;
    } else {
        double b = kb * (buoy.z() - waveElevation);
        if (maxBuoyancy > 0 && maxBuoyancy < b)
            b = maxBuoyancy;
        f.z() -= b;
    }
    // The ramp scales drag and inertia as well as buoyancy: at 15 s of 60 s a quarter of the force
    // is passed on. From time zero on, a ramp time of zero causes no division.
    if (T < rampTime)
        f *= T / rampTime;
    for (int k = 0; k < 3; ++k)
        force[k] = f[k];
}

// Treats the state position as the centre of gravity and places attachment, waterline and drag
// centre along the tilted axis from it. The tilt is not a state but follows from the buoy's
// position and the connection point at each evaluation.
void SimpleBuoy::OwnDynamics(double T, const double* X) {
    connection = Eigen::Map<const Vec>(connectPos->GetValues(T, X));
    const Eigen::Map<const Vec> p(X + posIndex), v(X + velIndex);
    for (int k = 0; k < 3; ++k)
        vel[k] = v[k];
    buoy = p;
    // Tilted along the line: the body's z axis towards the connection point.
    turn = Eigen::Quaterniond::FromTwoVectors(Vec::UnitZ(), connection - p);
    const Vec attachment = p + turn * Vec(0, 0, offsetCables - offsetCOG);
    for (int k = 0; k < 3; ++k)
        pos[k] = attachment[k];
    const Vec waterline = p + turn * Vec(0, 0, -offsetCOG);
    waveElevation = environment->GetWaveElevation(T, X, Vec3{p.x(), p.y(), waterline.z()});
    // Positive when the waterline point is below the surface; the wetted height and the buoyancy
    // both rest on this sign.
    const double depth = waterline.z() - waveElevation;
    // With DragHeight 1 and FreeBoard 0.5, depths of -0.4, 0.3 and 2 give wetted heights of 1, 1.3
    // and 1.5.
    double h = dragHeight;
    if (depth > freeBoard)
        h += freeBoard;
    else if (depth > 0)
        h += depth;
    // The added mass and the damping follow the wetted height; the parameters of the same
    // names are replaced here.
    addedMass = DisplacedMass(h);
    linearDamping = 0.3 * addedMass;
    // The middle of the wetted height: with DragHeight 1 and h 1.4 it spans from 0.4 above to 1
    // below the waterline, so e lies 0.3 below it along the axis.
    const Vec e = p + turn * Vec(0, 0, dragHeight / 2 - offsetCOG - (h - dragHeight) / 2);
    Vec3 u, a;
    environment->GetFluidVelocity(T, X, ToVec3(e), u);
    environment->GetFluidAcceleration(T, X, ToVec3(e), a);
    // The drag and inertia coefficients belong to the body's axes, so the relative velocity and
    // the acceleration are turned into them and the resulting force is turned back.
    const Vec r = turn.inverse() * (FromVec3(u) - v);
    const Vec ab = turn.inverse() * FromVec3(a);
    const double kh = HorizontalDrag(h), kv = kPi * R * R * 0.5 * rho * CdV;
    const double mw = DisplacedMass(h);
    Vec body(kh * r.x() * std::abs(r.x()), kh * r.y() * std::abs(r.y()),
             kv * r.z() * std::abs(r.z()));
    body += mw * Vec(CmH * ab.x(), CmH * ab.y(), CmV * ab.z());
    Vec f = turn * body;
    // Net buoyancy: out of the water it turns into the weight, never more.
    double b = std::max(-mass * g, kb * depth);
    // With mass 100, g 10 and kb 10000, a depth of -0.05 gives b = -500, and one of -0.2 is held
    // at -1000, the full weight. At depth zero b is zero: buoyancy and weight balance there.
    if (maxBuoyancy > 0 && maxBuoyancy < b)
        b = maxBuoyancy;
    f.z() -= b;
    for (int k = 0; k < 3; ++k)
        force[k] = f[k];
}

// Hands out a pointer to the member, so the values behind it change with a later evaluation.
const double* SimpleBuoy::ForceOut(double T, const double* X) {
    loads->Compute(T, X);
    return force;
}
const double* SimpleBuoy::PosOut(double T, const double* X) {
    loads->Compute(T, X);
    return pos;
}
const double* SimpleBuoy::VelOut(double T, const double* X) {
    loads->Compute(T, X);
    return vel;
}
const double* SimpleBuoy::WaveElevationOut(double T, const double* X) {
    loads->Compute(T, X);
    return &waveElevation;
}

void SimpleBuoy::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    std::string material;
    creator->GetStringDefault("Material", &material, "yellow2");
    Ogre::SceneManager* scene = root->getSceneManager("main");
    line = std::make_unique<DynamicColouredMesh>(scene, Ogre::RenderOperation::OT_LINE_LIST, 2,
                                                 name + "Line", Ogre::ColourValue::Black);
    Ogre::ManualObject* body = scene->createManualObject(name);
    const float r = static_cast<float>(R);
    // Heights are measured from the centre of gravity, up being negative: total 2, cone 0.5,
    // freeboard 1 and offset 0.1 put the top at -1.1, the cone's base at 0.4 and the tip at 0.9.
    const float top = static_cast<float>(-(freeBoard + offsetCOG));
    const float cylinder = static_cast<float>(heightTotal - heightCone - freeBoard - offsetCOG);
    const float tip = static_cast<float>(heightTotal - freeBoard - offsetCOG);
    auto section = [&](int kind) {
        body->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP);
        for (int i = 0; i < 32; ++i) {
            // Dividing by 31 makes the last of the 32 steps repeat the first angle, which closes
            // the strip.
            const double a = i * 2.0 * kPi / 31;
            const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
            if (kind == 0) { // side
                body->position(r * c, r * s, cylinder);
                body->normal(c, s, 0);
                body->position(r * c, r * s, top);
                body->normal(c, s, 0);
            } else if (kind == 1) { // top face
                body->position(r * c, r * s, top);
                body->normal(0, 0, -1);
                body->position(0, 0, top);
                body->normal(0, 0, -1);
            } else { // cone
                body->position(0, 0, tip);
                body->normal(0, 0, 1);
                body->position(r * c, r * s, cylinder);
                body->normal(0, 0, 1);
            }
        }
        body->end();
    };
    section(0);
    section(1);
    section(2);
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode", Ogre::Vector3::ZERO,
                                                           Ogre::Quaternion::IDENTITY);
    node->attachObject(body);
}

void SimpleBuoy::RenderUpdate(double T, const double* X) {
    if (!line)
        return;
    loads->Compute(T, X);
    const Ogre::ColourValue keep = Ogre::ColourValue::ZERO;
    const Eigen::Vector3d end = solveODE ? Eigen::Vector3d(pos[0], pos[1], pos[2]) : connection;
    if (!drawGuard.Check(T, {buoy.x(), buoy.y(), buoy.z() + offsetCables + offsetCOG, end.x(),
                             end.y(), end.z(), turn.w(), turn.x(), turn.y(), turn.z()}))
        return;
    // Here buoy is the centre of gravity, but in the other mode it is the waterline point, which
    // is why only that branch shifts the body by offsetCOG.
    if (solveODE) {
        line->SetVertex(0, buoy.x(), buoy.y(), buoy.z(), keep);
        line->SetVertex(1, pos[0], pos[1], pos[2], keep);
        line->Update();
        node->setPosition(static_cast<float>(buoy.x()), static_cast<float>(buoy.y()),
                          static_cast<float>(buoy.z()));
        node->setOrientation(static_cast<float>(turn.w()), static_cast<float>(turn.x()),
                             static_cast<float>(turn.y()), static_cast<float>(turn.z()));
    } else {
        line->SetVertex(0, buoy.x(), buoy.y(), buoy.z() + offsetCables, keep);
        line->SetVertex(1, connection.x(), connection.y(), connection.z(), keep);
        line->Update();
        node->setPosition(static_cast<float>(buoy.x()), static_cast<float>(buoy.y()),
                          static_cast<float>(buoy.z() + offsetCOG));
        node->setOrientation(Ogre::Quaternion::IDENTITY);
    }
}

} // namespace System
