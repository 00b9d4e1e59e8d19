#include "CNorrbinTanker.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "ISignalPort.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "scene/DotSceneLoader.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxRudder = 1.0471975511965976; // 60 degrees [rad]
constexpr double kRudderTime = 60.0;              // rudder lag [s]
constexpr double kDeepWater = 100000.0;           // depth without an environment [m]

} // namespace

CNorrbinTanker::CNorrbinTanker(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterInputPort("Force", 3, &Force);
    creator->RegisterInputPort("Torque", 3, &Torque);
    creator->RegisterInputPort("Engine", 1, &Engine);
    creator->RegisterInputPort("Rudder", 1, &Rudder);
    std::string type;
    creator->GetString("ModelType", &type);
    type = ToLower(type);
    if (type == "lb-series" || type == "geosim-series") {
        std::string set;
        creator->GetString("DataSet", &set);
        set = ToLower(set);
        const bool lb = type == "lb-series";
        const char* const lbSets[4] = {"20000dwt", "100000dwt", "200000dwt", "500000dwt"};
        const char* const geosimSets[4] = {"240m", "274m", "304m", "332m"};
        const char* const* names = lb ? lbSets : geosimSets;
        const auto found = std::find(names, names + 4, set);
        if (found == names + 4)
            creator->RaiseError(lb ? "Unknown <DataSet> variable for lb-series: " + set +
                                         ". allowed values: 20000dwt|100000dwt|200000dwt|500000dwt"
                                   : "Unknown <DataSet> variable for geosim-series: " + set +
                                         ". allowed values: 240m|274m|304m|332m");
        dataSet = static_cast<int>(found - names) + (lb ? 0 : 4);
    }
    std::string rudder;
    creator->GetString("RudderType", &rudder);
    rudder = ToLower(rudder);
    if (rudder == "small")
        rudderSize = 0;
    else if (rudder == "medium")
        rudderSize = 1;
    else if (rudder == "large")
        rudderSize = 2;
    else
        creator->RaiseError(
            "Unknown parameter for <RudderType>, allowed values large|medium|small");
    creator->RegisterOutputPort("Position", 3, AsOutputFn(&CNorrbinTanker::GetPosition));
    creator->RegisterOutputPort("Velocity", 3, AsOutputFn(&CNorrbinTanker::GetVelocity));
    creator->RegisterOutputPort("Rotation", 3, AsOutputFn(&CNorrbinTanker::GetRotation));
    creator->RegisterOutputPort("Omega", 3, AsOutputFn(&CNorrbinTanker::GetOmega));
    positionIndex = creator->RegisterState("Position", 3, nullptr);
    velocityIndex = creator->RegisterState("Velocity", 3, nullptr);
    rotationIndex = creator->RegisterState("Rotation", 3, nullptr);
    omegaIndex = creator->RegisterState("Omega", 3, nullptr);
    rpmIndex = creator->RegisterState("EngineRPM", 1, nullptr);
    rudderIndex = creator->RegisterState("RudderAngle", 1, nullptr);
    ship = NorrbinDataSet(dataSet, rudderSize);
}

CNorrbinTanker::~CNorrbinTanker() = default;

void CNorrbinTanker::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
    rho = kSeaWaterDensity;
    ship = NorrbinDataSet(dataSet, rudderSize);
}

void CNorrbinTanker::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const NorrbinCoefficients& c = ship;
    const double L = c.L;
    const double* F = Force->GetValues(T, X);
    const double Fx = F[0], Fy = F[1];
    const double Mz = Torque->GetValues(T, X)[2];
    const double* p = X + positionIndex;
    const Vec3 at{p[0], p[1], p[2]};

    double h = kDeepWater;
    double cx = 0.0, cy = 0.0;
    if (environment != nullptr) {
        h = environment->GetSeaDepth(at);
        const double density = environment->GetWaterDensity(T, X, at);
        if (density > 0.0)
            rho = density;
        Vec3 current;
        environment->GetCurrentVelocity(T, X, at, current);
        cx = current.x;
        cy = current.y;
    }
    // The shallow-water terms grow without bound as the keel reaches the bed.
    if (!(h > c.T))
        throw CExceptions("Simobject <" + name + ">: sea depth " + DoubleToString(h, 6) +
                          " m is not greater than the draught " + DoubleToString(c.T, 6) +
                          " m, at time " + DoubleToString(T, 10) + " s");
    const double z = c.T / (h - c.T);

    // The hull sees only its motion through the water, in the ship's frame.
    const double psi = X[rotationIndex + 2], r = X[omegaIndex + 2];
    const double n = X[rpmIndex], delta = X[rudderIndex];
    const double cosPsi = std::cos(psi), sinPsi = std::sin(psi);
    const double dx = X[velocityIndex] - cx, dy = X[velocityIndex + 1] - cy;
    const double u = cosPsi * dx + sinPsi * dy;
    const double v = cosPsi * dy - sinPsi * dx;

    // The L v r and L u r terms carry the rigid-body centripetal forces besides the
    // hydrodynamic ones (Van Berlekom and Goddard 1972, Trans. SNAME 80): surge "1 + Xvr"
    // there, which is the table's Xvr with its sign turned (+2.02 for bernica), and sway
    // "Yur - 1". With the table's values as they stand a ship gains speed in a hard turn.
    const double Xh = ((-c.Xvr + z * c.Xvrz) * L * v * r + (c.Xuu + z * c.Xuuz) * u * u +
                       (c.Xvv + z * z * c.Xvvzz) * v * v) /
                      L;
    // The shallow-water correction of Yuv sets in at z = 0.8 (about 2.25 draughts of water)
    // and grows from nothing there; in deeper water the sway damping is Yuv alone.
    const double Yuvz = z >= 0.8 ? (z - 0.8) * c.Yz : 0.0;
    const double Yh = ((c.Yuv + Yuvz) * u * v + (c.Yvv + z * c.Yz) * v * std::fabs(v) +
                       (c.Yur - 1.0 + z * c.Yurz) * L * u * r) /
                      L;
    const double Nh = (c.Nvr + z * c.Nvrz) * L * std::fabs(v) * r + (c.Nuv + z * c.Nuvz) * u * v +
                      (c.Nur + z * c.Nurz) * L * u * r;

    // Shaft: the friction takes the sign of n, and 1/60 for a stopped shaft.
    double s = n / std::fabs(n);
    if (std::isnan(s))
        s = 1.0 / 60.0;
    const double gL = kGravity / L;
    const double nc = Engine->GetValues(T, X)[0];
    dXdT[rpmIndex] = (c.Quu * u * u / (L * L) + std::sqrt(gL) * c.Qn * n + gL * c.Km * nc +
                      gL * c.Qf * s + c.Qun * u * n / L + c.Qnn * n * std::fabs(n)) /
                     c.Jm;

    const double command = std::max(-kMaxRudder, std::min(Rudder->GetValues(T, X)[0], kMaxRudder));
    dXdT[rudderIndex] = (command - delta) / kRudderTime;

    // Drift ratio, 0 at rest and when moving purely sideways (u = 0).
    double beta = v / u;
    if (!std::isfinite(beta))
        beta = 0.0;
    const double Tp = c.Tuu * u * u / L + c.Tun * u * n + c.Tnn * L * std::fabs(n) * n;
    // Flow at the rudder; none with the shaft stopped or reversing, nor where the radicand
    // would be negative.
    const double radicand = c.cnn * n * n + c.cun * u * n;
    const double flow = n > 0.0 && radicand > 0.0 ? std::sqrt(radicand) : 0.0;
    const double cc = std::fabs(flow) * flow;

    const double du =
        (cc * (c.Xccdd * delta * delta + c.Xccbd * beta * delta) / L + (1.0 - c.t) * Tp + Xh) /
        c.m11;
    const double dv =
        (((c.Yccbbd + z * c.Yccbbdz) * cc * std::fabs(beta) * beta * std::fabs(delta) +
          c.Yccd * cc * delta) /
             L +
         c.YT * Tp + Yh) /
        c.m22;
    const double dr = ((c.Nccbbd + z * c.Nccbbdz) * cc * std::fabs(beta) * beta * std::fabs(delta) +
                       c.Nccd * cc * delta + c.NT * L * Tp + Nh) /
                      (c.m33 * L * L);

    // The earth-frame velocity's rate in ship axes: the ship-frame rates plus the turn of
    // the frame, (du - v r, dv + u r). Without that term the velocity would not turn with
    // the ship and the course diverges even with the rudder amidships.
    const double weight = rho * kGravity * c.volume;
    const double ax = du - v * r, ay = dv + u * r;
    dXdT[velocityIndex] = cosPsi * ax - sinPsi * ay + Fx / weight;
    dXdT[velocityIndex + 1] = sinPsi * ax + cosPsi * ay + Fy / weight;
    dXdT[velocityIndex + 2] = 0.0;
    dXdT[omegaIndex] = 0.0;
    dXdT[omegaIndex + 1] = 0.0;
    dXdT[omegaIndex + 2] = dr + Mz / (weight * L);
    for (int i = 0; i < 3; ++i) {
        dXdT[positionIndex + i] = X[velocityIndex + i];
        dXdT[rotationIndex + i] = X[omegaIndex + i];
    }
}

void CNorrbinTanker::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    std::string scene;
    creator->GetStringDefault("Scene", &scene, "tanker.scene");
    double sx, sy, sz;
    creator->GetDoubleDefault("ScaleX", &sx, 1.0);
    creator->GetDoubleDefault("ScaleY", &sy, 1.0);
    creator->GetDoubleDefault("ScaleZ", &sz, 1.0);
    sceneMgr = root->getSceneManager("main");
    followNode = sceneMgr->getRootSceneNode()->createChildSceneNode(
        name + "FollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    Ogre::DotSceneLoader().loadScene(scene, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME,
                                     sceneMgr, followNode, name);
    const Ogre::Vector3 scale(static_cast<float>(sx), static_cast<float>(sy),
                              static_cast<float>(sz));
    if (!drawGuard.CheckSetUp({sx, sy, sz}))
        return;
    followNode->setScale(scale);
    for (Ogre::Node* child : followNode->getChildren())
        child->setScale(scale);
}

// Placed at its position, turned by its heading alone.
void CNorrbinTanker::RenderUpdate(double T, const double* X) {
    const double* p = X + positionIndex;
    const double half = X[rotationIndex + 2] / 2.0;
    if (!drawGuard.Check(T, {p[0], p[1], p[2], half}))
        return;
    followNode->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]),
                            static_cast<float>(p[2]));
    followNode->setOrientation(static_cast<float>(std::cos(half)), 0.0f, 0.0f,
                               static_cast<float>(std::sin(half)));
}

const double* CNorrbinTanker::GetPosition(double, const double* X) {
    return X + positionIndex;
}

const double* CNorrbinTanker::GetVelocity(double, const double* X) {
    return X + velocityIndex;
}

const double* CNorrbinTanker::GetRotation(double, const double* X) {
    return X + rotationIndex;
}

const double* CNorrbinTanker::GetOmega(double, const double* X) {
    return X + omegaIndex;
}
