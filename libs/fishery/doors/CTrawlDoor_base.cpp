/*
 * Simulates a trawl door as a rigid body pulled by a warp and two bridles. Its states are world
 * position, attitude quaternion, and velocity and rotation rate in body axes. OdeFcn clears the
 * load, lets a chain of steps add forces and moments to totalLoad in body axes about the body
 * origin, and turns the sum into derivatives. Derived doors override single steps of that chain.
 * Output ports and drawing may run at other times, so they build the rotation from the states
 * passed in.
 */
#include "doors/CTrawlDoor_base.h"

#include "CEnvironment.h"
#include "ICommonComputation.h"
#include "ICurrentVel.h"
#include "ISignalPort.h"
#include "NumericHelpers.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "VectorHelpers.h"
#include "math/FisheryMath.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kInverseMass = 2e-4;   // of every generalised coordinate
constexpr double kQuaternionPull = 0.1; // [s], keeps |q| near 1
// Cross-flow drag factors of the six load components, used away from the fitted region.
constexpr double kCrossFlow[6] = {0.2, 1.2, 0.4, 1.0, 1.0, 1.0};
// The design point of the fitted coefficients: 20 degrees angle of attack, beta 0.15.
constexpr double kDesignAlpha = 0.3490658503988659;
constexpr double kDesignBeta = 0.15;

Ogre::Real Real(double x) {
    return static_cast<Ogre::Real>(x);
}

} // namespace

CTrawlDoor_base::CTrawlDoor_base(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), worldVel{0, 0, 0}, current{0, 0, 0}, bodyCurrent{0, 0, 0},
      relativeVel{0, 0, 0, 0, 0, 0}, totalLoad{0, 0, 0, 0, 0, 0}, hydroLoad{0, 0, 0, 0, 0, 0},
      pointPos{0, 0, 0, 0, 0, 0, 0, 0, 0}, pointVel{0, 0, 0, 0, 0, 0, 0, 0, 0}, bodyPoints{WarpPos,
                                                                                           UBPos,
                                                                                           LBPos} {
    // Port numbers 1, 2 and 3 stand for warp, upper bridle and lower bridle, for the forces as
    // well as for the positions and velocities. The Point values index bodyPoints and the arrays
    // filled from it, so they must keep its order: warp, upper, lower.
    creator->RegisterInputPort("Force1", 3, &force1);
    creator->RegisterInputPort("Force3", 3, &force3);
    creator->RegisterInputPort("Force2", 3, &force2);
    const struct {
        const char* port;
        bool velocity;
        Point point;
    } outputs[] = {{"Pos1", false, kWarp},        {"Pos3", false, kLowerBridle},
                   {"Pos2", false, kUpperBridle}, {"Vel1", true, kWarp},
                   {"Vel3", true, kLowerBridle},  {"Vel2", true, kUpperBridle}};
    for (const auto& o : outputs)
        creator->RegisterIndexedOutputPort(o.port, 3,
                                           o.velocity
                                               ? AsIndexedOutputFn(&CTrawlDoor_base::GetPointVel)
                                               : AsIndexedOutputFn(&CTrawlDoor_base::GetPointPos),
                                           o.point);
    // Positions and velocities of the points come from one shared computation, which both getters
    // run before they return a pointer.
    creator->RegisterCommonComputation(AsCommonFn(&CTrawlDoor_base::UpdateAttachmentPoints),
                                       &attachmentPoints);
    const double zero[3] = {0.0, 0.0, 0.0};
    const double identity[4] = {1.0, 0.0, 0.0, 0.0};
    posIndex = creator->RegisterState("Pos", 3, zero);
    quaterIndex = creator->RegisterState("Quater", 4, identity);
    localVelIndex = creator->RegisterState("LocalVel", 3, zero);
    omegaIndex = creator->RegisterState("Omega", 3, zero);

    creator->GetDouble("Mass", &Mass);
    creator->GetDoubleDefault("Density", &Density, 7900.0);
    creator->GetDouble("Area", &Area);
    creator->GetDouble("Curvature", &Curvature);
    creator->GetBool("IsPort", &IsPort);
    creator->GetDoubleDefault("Rho", &Rho, kSeaWaterDensity);
    creator->GetDoubleDefault("AR", &AR, 1.4);
    creator->GetDoubleDefault("MaxLiftCoeff", &MaxLiftCoeff, 1.9);
    creator->GetDoubleDefault("DragCoeffAtMaxLift", &DragCoeffAtMaxLift, 0.84);
    creator->GetDoubleDefault("VisualizationScale", &VisualizationScale, 1.0);
    // These three scales default to VisualizationScale, so it has to be read before them.
    creator->GetDoubleDefault("LengthScale", &LengthScale, VisualizationScale);
    creator->GetDoubleDefault("BreadthScale", &BreadthScale, VisualizationScale);
    creator->GetDoubleDefault("CurvatureScale", &CurvatureScale, VisualizationScale);
    creator->GetStringDefault("Mesh", &Mesh, "kvSphere.mesh");
    creator->GetDoubleArray("WarpPos", WarpPos, 3, nullptr);
    creator->GetDoubleArray("LBPos", LBPos, 3, nullptr);
    creator->GetDoubleArray("UBPos", UBPos, 3, nullptr);
    creator->GetDoubleArray("COG", COG, 3, nullptr);
    // The points are entered as for a starboard door. A port door mirrors them once here, after
    // the reads, so a y of 0.3 becomes -0.3 and later code uses them as they are.
    if (IsPort)
        for (double* p : {WarpPos, LBPos, UBPos, COG})
            p[1] = -p[1];

    // The buoyancy divides by the density, the chord by the aspect ratio, and the plate's
    // size follows from the area.
    RequirePositive(*creator, "Density", Density);
    RequirePositive(*creator, "Area", Area);
    RequirePositive(*creator, "AR", AR);
    // Area is chord times span and AR is span over chord: an area of 5.6 with AR 1.4 gives a chord
    // of 2 and a span of 2.8.
    chord = std::sqrt(Area / AR);
    span = chord * AR;
    // The factors are relative to the default coefficients, so the defaults give 1. A MaxLiftCoeff
    // of 0.95 halves load components 1, 3 and 5.
    const double kD = DragCoeffAtMaxLift / 0.84;
    const double kL = MaxLiftCoeff / 1.9;
    const double scale[6] = {kD, kL, 1.0, kL, kD, kL};
    fishery::CopyArray(scale, loadScale, 6);
    ZeroMatrix(6, 6, inverseMass);
    // Index 7 * i walks the diagonal of the 6 x 6 matrix. Forces and moments share one value, so
    // 5000 N gives 1 m/s^2; Mass enters through weight and buoyancy, not here.
    for (int i = 0; i < 6; ++i)
        inverseMass[7 * i] = kInverseMass;
    // The plate lies in the body x-z plane with y across it. As z points down, the first two
    // corners are the upper edge and the last two the lower edge.
    const double c = chord / 2.0, s = span / 2.0;
    const double plate[12] = {c, 0, -s, -c, 0, -s, -c, 0, s, c, 0, s};
    fishery::CopyArray(plate, corners, 12);
    for (double& r : R)
        r = 0.0;
}

CTrawlDoor_base::~CTrawlDoor_base() = default;

void CTrawlDoor_base::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    // A sea environment takes precedence and supplies the fluid velocity itself. The plain current
    // is required only when there is none.
    environment = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
    if (environment != nullptr)
        return;
    basicCurrent = creator->RequireSharedResource<ICurrentVel*>(
        "ICurrentVel", "The current velocity object was not found. This should be set as "
                       "ICurrentVel in the CKvSimMgr object. Either the environment object "
                       "is not in the simulation, or it does not set this pointer.");
}

void CTrawlDoor_base::OdeFcn(double T, const double* X, double* dXdT, bool) {
    // This step must come first: it clears totalLoad and sets R, relativeVel and worldVel, which
    // the later steps read. WriteDerivatives must come last, once the sum is complete.
    UpdateKinematics(T, X);
    AddInputForces(T, X);
    AddWeightAndBuoyancy(T, X);
    AddHydrodynamicLoad(T, X);
    AddDamping(T, X);
    AddBottomContact(T, X);
    WriteDerivatives(T, X, dXdT);
}

void CTrawlDoor_base::UpdateKinematics(double T, const double* X) {
    for (int i = 0; i < 6; ++i) {
        totalLoad[i] = 0.0;
        hydroLoad[i] = 0.0;
    }
    RelativeVelocity(T, X, R, current, relativeVel);
    // The body velocity is turned into world axes here and later becomes the derivative of the
    // position.
    MatrixTimesVector(X + localVelIndex, R, worldVel);
    MatrixTransposeTimesVector(current, R, bodyCurrent);
}

void CTrawlDoor_base::RelativeVelocity(double T, const double* X, double* rotation,
                                       double* worldCurrent, double* relative) const {
    const double* pos = X + posIndex;
    // Results go to the caller's arrays and the method is const, so an output can ask for the flow
    // at other states without disturbing the members used by the load steps.
    QuaternionToRotationMatrix(X + quaterIndex, rotation);
    if (environment != nullptr) {
        Vec3 fluid;
        environment->GetFluidVelocity(T, X, Vec3{pos[0], pos[1], pos[2]}, fluid);
        worldCurrent[0] = fluid.x;
        worldCurrent[1] = fluid.y;
        worldCurrent[2] = fluid.z;
    } else if (basicCurrent != nullptr && *basicCurrent != nullptr) {
        (*basicCurrent)->GetVelocity(worldCurrent);
    } else {
        // With neither an environment nor a current object the water is taken as still.
        worldCurrent[0] = worldCurrent[1] = worldCurrent[2] = 0.0;
    }
    double inBody[3];
    MatrixTransposeTimesVector(worldCurrent, rotation, inBody);
    // The current is turned into body axes before it is subtracted, so a door drifting along with
    // the water has no relative velocity. The rotation rate is passed on unchanged.
    SubtractArrays(X + localVelIndex, inBody, relative, 3);
    fishery::CopyArray(X + omegaIndex, relative + 3, 3);
}

void CTrawlDoor_base::AddForceAtPoint(const double* point, const double* worldForce) {
    double f[3], m[3];
    // R must belong to the current states. With no rotation, a force of 10 N along x at the point
    // (0, 0, 1) adds 10 N along x and a moment of 10 N m about y.
    MatrixTransposeTimesVector(worldForce, R, f);
    CrossProduct(point, f, m);
    AddArray(totalLoad, f, 3);
    AddArray(totalLoad + 3, m, 3);
}

void CTrawlDoor_base::AddInputForces(double T, const double* X) {
    AddForceAtPoint(WarpPos, force1->GetValues(T, X));
    AddForceAtPoint(LBPos, force3->GetValues(T, X));
    AddForceAtPoint(UBPos, force2->GetValues(T, X));
}

void CTrawlDoor_base::AddWeightAndBuoyancy(double, const double* X) {
    // The share of the span under water, for a door treated as upright.
    const double z = X[posIndex + 2];
    // The water density is scaled by the wet share of the span. With a span of 2.8 m it is zero at
    // z = -1.4, half at z = 0 and full at z = 1.4, so buoyancy has no jump at the surface.
    const double half = span / 2.0;
    double density = 0.0;
    if (z > half)
        density = kSeaWaterDensity;
    else if (z >= -half)
        density = (half + z) * kSeaWaterDensity / span;
    const double weight[3] = {0.0, 0.0, Mass * kGravity};
    // Mass / Density is the volume of the door, and the minus sign makes the force point up.
    const double buoyancy[3] = {0.0, 0.0, -Mass / Density * density * kGravity};
    double w[3], b[3], m[3];
    MatrixTransposeTimesVector(weight, R, w);
    MatrixTransposeTimesVector(buoyancy, R, b);
    // Buoyancy acts at the body origin, the weight at the centre of gravity.
    CrossProduct(COG, w, m);
    AddArray(totalLoad, w, 3);
    AddArray(totalLoad, b, 3);
    AddArray(totalLoad + 3, m, 3);
}

void CTrawlDoor_base::AddHydrodynamicLoad(double, const double*) {
    // The angles, the speed and hydroLoad stay in members after the step, while totalLoad receives
    // a copy of the load.
    HydrodynamicLoad(relativeVel, &alpha, &beta, &flowSpeed, hydroLoad);
    AddArray(totalLoad, hydroLoad, 6);
}

void CTrawlDoor_base::HydrodynamicLoad(const double* u, double* alphaOut, double* betaOut,
                                       double* speedOut, double* load) {
    // The fitted data are for a starboard door; a port door sees them mirrored in body y.
    double v[6];
    fishery::CopyArray(u, v, 6);
    // A mirror image in y reverses the y velocity and the rotations about x and z, which are
    // components 1, 3 and 5; the same three are reversed in the load afterwards. The angles handed
    // back belong to the mirrored flow.
    if (IsPort)
        for (int i : {1, 3, 5})
            v[i] = -v[i];
    FlowAngles(v, alphaOut, betaOut, speedOut);
    double C[6];
    ForceCoefficients(*alphaOut, *betaOut, C);
    LoadFromCoefficients(Area, Rho, v, *alphaOut, *betaOut, *speedOut, C, load);
    if (IsPort)
        for (int i : {1, 3, 5})
            load[i] = -load[i];
}

void CTrawlDoor_base::FlowAngles(const double* v, double* alphaOut, double* betaOut,
                                 double* speedOut) {
    *speedOut = Norm(v, 3);
    // The floor of 1e-100 makes the angle 0 in still water instead of dividing zero by zero.
    const double t = std::asin(v[1] / std::sqrt(std::max(1e-100, v[0] * v[0] + v[1] * v[1])));
    *alphaOut = v[0] > 0.0 ? -t : t - kPi * fishery::Sign(v[1]);
    // asin covers a quarter turn to either side, so a door moving backwards needs the second case.
    // For alpha, v = (1, -1, 0) gives 0.785 rad and v = (-1, -1, 0) gives 2.356 rad, and the two
    // cases meet at pi/2 when v[0] is 0.
    const double u = std::asin(v[2] / std::sqrt(std::max(1e-100, v[0] * v[0] + v[2] * v[2])));
    *betaOut = v[0] > 0.0 ? u : kPi * fishery::Sign(v[2]) - u;
}

void CTrawlDoor_base::ForceCoefficients(double a, double b, double* C) {
    // Angles are in radians, and C follows the order of the load: three forces, then three
    // moments. As a check value, C[1] is about 1.68 at the design point.
    const double cb = std::cos(b);
    const double a2 = a * a, b2 = b * b;
    C[0] = 95.134 * std::sin(1.6319 - 0.1009 * a) + 0.118 * std::sin(6.0099 * a - 2.4165) * cb -
           95.0089;
    C[1] = -0.2471 - 0.8926 * std::sin(0.1449 - 3.3276 * a) * std::cos(-1.5083 * b2) +
           7.1219 * std::exp(a - 2.1604);
    C[2] = -0.250023 * std::sin(b) * std::sin(0.480889 * a + 2.128248) -
           0.050476 * std::sin(6.549644 * a - 0.306587) * std::sin(3.203445 * b);
    C[3] = 0.0411 * std::sin(3.5725 - 13.7865 * a2) * std::sin(-3.563 * b) -
           0.1114 * std::sin(2.5727 * a * b - 0.0567);
    C[4] = 0.004599 + 0.03989 * a2 * b + 0.027656 * a2 * b2 - 0.032575 * a2 * b2 * b -
           0.003684 * std::cos(1.315427 * b2 - 9.065987 * a2);
    C[5] = std::cos(a + b - 0.3649) * cb *
           (6.2995 * a2 * a2 * a - 10.0609 * a2 * a2 + 2.651 * a2 * a + 1.1932 * a2 - 0.00126 * a -
            0.1432);
}

void CTrawlDoor_base::LoadFromCoefficients(double area, double rho, const double* u, double a,
                                           double b, double speed, const double* C, double* load) {
    // The fitted part has weight w, 1 at the design point and falling off steeply; the
    // cross-flow drag takes the rest.
    const double da = kDesignAlpha - a, db = b - kDesignBeta;
    // d2 is the squared distance from the design point in radians. The weight equals 1 / (1 + (4
    // d2)^6): nearly 1 at a distance of 0.25, one half at 0.5 and about 0.0002 at 1.
    const double d2 = da * da + db * db;
    const double w = 1.0 / (1.0 + std::pow(4.0, 6) * std::pow(d2, 6));
    const double k = 1.0 - w;
    // The weight is already contained in q, so the fitted term below needs no further factor.
    const double q = 0.5 * rho * area * speed * speed * w;
    const double c = std::sqrt(area / AR);
    const double s = c * AR;
    const double diagonal = std::sqrt(s * s + c * c);
    // Moments are scaled by a length, with span, diagonal and chord for the x, y and z axes;
    // forces keep the factor 1.
    const double lengths[6] = {1.0, 1.0, 1.0, s, diagonal, c};
    // Forces scale with the flow speed, moments with the rotation rate alone.
    const double rates[6] = {speed, speed, speed, 1.0, 1.0, 1.0};
    for (int i = 0; i < 6; ++i)
        load[i] = (q * C[i] - k * kCrossFlow[i] * u[i] * rho * area * rates[i]) * lengths[i] *
                  loadScale[i];
}

void CTrawlDoor_base::AddDamping(double, const double* X) {
    const double* v = X + localVelIndex;
    const double* omega = X + omegaIndex;
    // This damping acts on the velocity over the ground, not through the water. An area of 5 m^2
    // gives 5 N per m/s and 2500 N m per rad/s.
    for (int i = 0; i < 3; ++i) {
        totalLoad[i] -= Area * v[i];
        totalLoad[3 + i] -= 100.0 * Area * Area * omega[i];
    }
}

// The base door knows no bed. The step is kept in the chain so that a derived door can add its
// contact load before the derivatives are written.
void CTrawlDoor_base::AddBottomContact(double, const double*) {}

void CTrawlDoor_base::WriteDerivatives(double, const double* X, double* dXdT) {
    fishery::CopyArray(worldVel, dXdT + posIndex, 3);
    double rates[6];
    // The complete load is multiplied by the inverse mass; the first three rates belong to the
    // velocity and the last three to the rotation rate, both in body axes.
    fishery::MatrixTimesVector6(inverseMass, totalLoad, rates);
    fishery::CopyArray(rates, dXdT + localVelIndex, 3);
    fishery::CopyArray(rates + 3, dXdT + omegaIndex, 3);
    QuaternionDerivative(X + omegaIndex, X + quaterIndex, dXdT + quaterIndex, kQuaternionPull);
}

void CTrawlDoor_base::UpdateAttachmentPoints(double, const double* X) {
    // Outputs may be read before this door's own evaluation: the rotation is taken from
    // the states here.
    double rotation[9];
    QuaternionToRotationMatrix(X + quaterIndex, rotation);
    for (int i = 0; i < 3; ++i) {
        double bodyVel[3];
        fishery::TransformPoint(bodyPoints[i], X + posIndex, rotation, pointPos + 3 * i);
        // The point's velocity is found in body axes, including the part due to rotation, and then
        // turned into world axes for the ports.
        fishery::PointVelocity(X + localVelIndex, X + omegaIndex, nullptr, bodyPoints[i], bodyVel);
        MatrixTimesVector(bodyVel, rotation, pointVel + 3 * i);
    }
}

const double* CTrawlDoor_base::GetPointPos(double T, const double* X, int index) {
    // The points are brought up to T and X before the pointer is returned. It points into a member
    // array, so a later computation overwrites what it shows.
    attachmentPoints->Compute(T, X);
    return pointPos + 3 * index;
}

const double* CTrawlDoor_base::GetPointVel(double T, const double* X, int index) {
    attachmentPoints->Compute(T, X);
    return pointVel + 3 * index;
}

void CTrawlDoor_base::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode");
    // The extension is added when it is missing, so "door" and "door.mesh" load the same mesh.
    const std::string mesh = EndsWith(Mesh, ".mesh") ? Mesh : Mesh + ".mesh";
    entity = scene->createEntity(name + "Entity", mesh, Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    // Chord, curvature and span scale the mesh along x, y and z, so its size follows Area and AR.
    // A node attached below this one inherits the scaling.
    node->setScale(Real(LengthScale * chord), Real(CurvatureScale * Curvature),
                   Real(BreadthScale * span));
}

void CTrawlDoor_base::RenderUpdate(double T, const double* X) {
    const double* p = X + posIndex;
    const double* q = X + quaterIndex;
    // The guard receives the same seven values that are drawn, including the shift of 0.5 upward,
    // and the node keeps its last pose when the check fails.
    if (!drawGuard.Check(T, {p[0], p[1], p[2] - 0.5, q[0], q[1], q[2], q[3]}))
        return;
    node->setPosition(Real(p[0]), Real(p[1]), Real(p[2] - 0.5));
    // The quaternion has its scalar part first, both in the states, where {1, 0, 0, 0} is no
    // rotation, and in Ogre's argument order.
    node->setOrientation(Real(q[0]), Real(q[1]), Real(q[2]), Real(q[3]));
}
