/*
 * Integrates a rigid body with six degrees of freedom under fluid, damping, spring, weight and
 * connection loads. The twelve states are the world position, three angles and the rates of both;
 * loads are summed in body axes and the accelerations turned back for the states. Kinematics is
 * the shared first step: it fills the rotation and angle-rate matrices and the output buffers
 * except the total connection load, and OdeFcn and the outputs request it before using them. The
 * constructor reads the parameters and inverts the mass matrix once, while the environment arrives
 * in FinalSetup, which must run before OdeFcn.
 */
#include "system/SmallObject.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "RunFiles.h"
#include "StringUtils.h"
#include "Vec3Conversion.h"
#include "fish/RunTimeLog.h"
#include "system/SeaEnvironment.h"

#include <cmath>
#include <fstream>

namespace System {

namespace {

typedef Eigen::Vector3d Vec;

// Writes v as the i-th triple of a flat list that already has room for it: i = 2 fills elements 6
// to 8.
void Put(std::vector<double>& list, size_t i, const Vec& v) {
    for (int k = 0; k < 3; ++k)
        list[3 * i + size_t(k)] = v[k];
}

} // namespace

SmallObject::SmallObject(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDoubleDefault("WaterDensity", &rho, kSeaWaterDensity);
    creator->GetDoubleDefault("SubmergedVolume", &volume, 0.0);
    creator->GetDoubleDefault("RampTime", &rampTime, 1.0);
    creator->GetBoolDefault("ExternalGravityForce", &externalGravity, false);
    creator->GetDoubleArray("InertiaMatrix6DOF", M.data(), 36, nullptr); // column by column
    // The vertical diagonal term serves as the body's mass in the weight.
    mass = M(2, 2);
    const Vector6 diagonal = M.diagonal();
    // Without this parameter the added masses equal the body's own diagonal, so a 10 kg body
    // accelerates as if it had 20 kg.
    creator->GetDoubleArray("ZeroFrequencyAddedMassMatrix6DOFDiagonal", A.data(), 6,
                            diagonal.data());
    const Vector6 zeros = Vector6::Zero(), ones = Vector6::Ones();
    Vector6 cmDefault;
    cmDefault << 2, 2, 2, 0, 0, 0;
    creator->GetDoubleArray("LinearPotentialDampingMatrix6DOFDiagonal", B.data(), 6, zeros.data());
    creator->GetDoubleArray("MorisonCM6DOF", CM.data(), 6, cmDefault.data());
    creator->GetDoubleArray("MorisonCD6DOF", CD.data(), 6, ones.data());
    creator->GetDoubleArray("DragArea6DOF", S.data(), 6, zeros.data());
    creator->GetDoubleArray("RestoringMatrix6DOFDiagonal", K.data(), 6, zeros.data());
    std::string file;
    creator->GetStringDefault("TestOutput", &file, "TestOutput.txt");
    ClaimOutputFile(creator, name, "TestOutput", file);
    // Runs after the reads above, since it records the members they fill. A failure costs only a
    // warning.
    if (!WriteParameterFile(file)) {
        Fish::RunTimeLog log;
        log.Attach(name, creator);
        log.Warning("could not create the parameter record file " + file);
    }

    // Both the starting pose and the rest pose of the springs in OdeFcn, so the springs start
    // unloaded.
    creator->GetDoubleArray("InitialPosition6DOF", rest.data(), 6, zeros.data());
    const double zero[3] = {0, 0, 0};
    posIndex = creator->RegisterState("Pos", 3, rest.data());
    rotIndex = creator->RegisterState("Rot", 3, rest.data() + 3);
    // Despite its name this state is the velocity in world axes: OdeFcn uses it directly as the
    // derivative of "Pos" and turns it by Rinv to get body axes.
    velIndex = creator->RegisterState("LocalVel", 3, zero);
    // Holds the time derivatives of the three angles, not the body's angular velocity, which is
    // Tinv times this.
    angIndex = creator->RegisterState("AngVel", 3, zero);

    Mt = M;
    Mt.diagonal() += A;
    // The accelerations are the inverse of the mass matrix with its added masses applied.
    const Eigen::FullPivLU<decltype(Mt)> lu(Mt);
    if (!Mt.allFinite() || !lu.isInvertible())
        creator->RaiseParameterError("InertiaMatrix6DOF",
                                     "with the added masses of "
                                     "\"ZeroFrequencyAddedMassMatrix6DOFDiagonal\" the mass "
                                     "matrix is singular, so the body cannot be accelerated");
    MtInverse = Mt.inverse();
    const Vec angles = rest.tail<3>();
    // RefreshOutputs uses Rinv and Tinv, so both matrices have to be set for the starting angles
    // first.
    ComputeRotationMatrix(angles);
    if (!ComputeAngleRateMatrix(angles.x(), angles.y()))
        creator->RaiseParameterError("InitialPosition6DOF",
                                     "a pitch of +-90 degrees leaves the angle rates undefined");
    RefreshOutputs(rest.head<3>(), angles, Vec::Zero(), Vec::Zero());

    creator->RegisterCommonComputation(AsCommonFn(&SmallObject::Kinematics), &kinematics);
    creator->RegisterOutputPort("OutputPosition6DOF", 6, AsOutputFn(&SmallObject::PositionOut));
    creator->RegisterOutputPort("OutputVelocity6DOF", 6, AsOutputFn(&SmallObject::VelocityOut));
    creator->RegisterOutputPort("OutputLocalVelocity6DOF", 6,
                                AsOutputFn(&SmallObject::LocalVelocityOut));
    creator->RegisterOutputPort("OutputQuaternion", 4, AsOutputFn(&SmallObject::QuaternionOut));
    creator->RegisterOutputPort("OutputRollPitchYaw", 3, AsOutputFn(&SmallObject::RollPitchYawOut));
    creator->RegisterOutputPort("TotalConnectionForce", 6,
                                AsOutputFn(&SmallObject::TotalConnectionForceOut));

    creator->GetIntDefault("ConnectNum", &connections, 0);
    // A negative count is taken as zero connections.
    RequireCount(*creator, "ConnectNum", std::max(0, connections), 0, kMaxConnections);
    const size_t n = static_cast<size_t>(std::max(0, connections));
    points.resize(n);
    connectPos.assign(3 * n, 0.0);
    connectVel.assign(3 * n, 0.0);
    // Sized in full before the loop, because the address of each element goes to RegisterInputPort
    // and later growth would move the elements.
    connectForce.assign(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        // Port names count from 1, the index handed to the output functions from 0: "ConnectPos1"
        // reads element 0.
        const std::string number = IntToString(static_cast<int>(i + 1));
        creator->GetDoubleArray("ConnectLoc_" + number, points[i].data(), 3, nullptr);
        creator->RegisterIndexedOutputPort("ConnectPos" + number, 3,
                                           AsIndexedOutputFn(&SmallObject::ConnectPosOut),
                                           static_cast<int>(i));
        creator->RegisterIndexedOutputPort("ConnectVel" + number, 3,
                                           AsIndexedOutputFn(&SmallObject::ConnectVelOut),
                                           static_cast<int>(i));
        creator->RegisterInputPort("ConnectForce" + number, 3, &connectForce[i]);
        // Places the points for the starting pose, using the R computed above.
        Put(connectPos, i, rest.head<3>() + R * points[i]);
    }
}

bool SmallObject::WriteParameterFile(const std::string& file) const {
    std::ofstream out(file);
    if (!out)
        return false; // the file is a record only: the run goes on without it
    auto list = [&out](const Vector6& v) {
        for (int k = 0; k < 6; ++k)
            out << (k ? "," : "") << v[k];
        out << "\n";
    };
    out << "WaterDensity: " << rho << "\n\n";
    out << "SubmergedVolume: " << volume << "\n\n";
    out << "m_Mass: " << mass << "\n\n";
    out << "RampTime: " << rampTime << "\n\n";
    out << "InertiaMatrix6DOF:\n";
    // The matrix is stored by columns but written by rows, so the record reads like the matrix on
    // paper.
    for (int r = 0; r < 6; ++r)
        list(M.row(r).transpose());
    const struct {
        const char* title;
        const Vector6& values;
    } diagonals[] = {{"ZeroFrequencyAddedMassMatrix6DOFDiagonal:", A},
                     {"LinearPotentialDampingMatrix6DOFDiagonal:", B},
                     {"MorisonCM6DOF:", CM},
                     {"MorisonCD6DOF:", CD},
                     {"DragArea6DOF:", S},
                     {"RestoringMatrix6DOFDiagonal:", K}};
    for (const auto& d : diagonals) {
        out << "\n" << d.title << "\n";
        list(d.values);
    }
    return true;
}

void SmallObject::FinalSetup(double /*T*/, const double* /*X0*/, ISimObjectCreator* creator) {
    environment = RequireSeaEnvironment(creator);
}

// R = Rz(yaw) Ry(pitch) Rx(roll) takes body vectors to world axes and Rinv takes them back.
// QuaternionFromAngles multiplies in the same order, and the two have to stay in step.
void SmallObject::ComputeRotationMatrix(const Vec& angles) {
    const double cf = std::cos(angles.x()), sf = std::sin(angles.x());
    const double ct = std::cos(angles.y()), st = std::sin(angles.y());
    const double cp = std::cos(angles.z()), sp = std::sin(angles.z());
    R << ct * cp, sf * st * cp - cf * sp, cf * st * cp + sf * sp, //
        ct * sp, sf * st * sp + cf * cp, cf * st * sp - sf * cp,  //
        -st, sf * ct, cf * ct;
    Rinv = R.inverse();
}

// Tm turns body angular velocity into angle rates and Tinv does the reverse. Its tan and 1/cos
// terms grow without bound towards a pitch of +-90 degrees; there it returns false and leaves both
// matrices as they were, so a caller must not go on with them.
bool SmallObject::ComputeAngleRateMatrix(double phi, double theta) {
    const double cf = std::cos(phi), sf = std::sin(phi), ct = std::cos(theta);
    if (std::abs(ct) < 1e-9)
        return false;
    const double tt = std::tan(theta);
    Tm << 1, sf * tt, cf * tt, //
        0, cf, -sf,            //
        0, sf / ct, cf / ct;
    Tinv = Tm.inverse();
    return true;
}

// Velocity-dependent terms that OdeFcn subtracts from the loads, built from the two diagonal 3x3
// blocks of the mass matrix. The moment part vanishes when the body spins about a principal axis,
// since nuA and the inertia times nuA are then parallel.
SmallObject::Vector6 SmallObject::CoriolisForce(const Vec& nuL, const Vec& nuA,
                                                const Matrix6& total) const {
    Vector6 c;
    c.head<3>() = total.topLeftCorner<3, 3>() * nuA.cross(nuL);
    c.tail<3>() = nuA.cross(total.bottomRightCorner<3, 3>() * nuA);
    return c;
}

// Sums the connection inputs as force and moment about the body origin, in body axes. It relies on
// Rinv for the same time and states, so callers run the kinematics first. With R the identity, a
// force (0, 0, 10) at point (1, 0, 0) gives the moment (0, -10, 0). Without connections the sum is
// zero.
SmallObject::Vector6 SmallObject::ConnectionLoads(const Vec& /*P*/, const Vec& /*V*/,
                                                  const Vec& /*angleRates*/, double T,
                                                  const double* X) {
    Vector6 sum = Vector6::Zero();
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec f = Rinv * Eigen::Map<const Vec>(connectForce[i]->GetValues(T, X));
        sum.head<3>() += f;
        sum.tail<3>() += points[i].cross(f);
    }
    return sum;
}

Eigen::Quaterniond SmallObject::QuaternionFromAngles(const Vec& angles) const {
    const Eigen::Quaterniond qx(Eigen::AngleAxisd(angles.x(), Vec::UnitX()));
    const Eigen::Quaterniond qy(Eigen::AngleAxisd(angles.y(), Vec::UnitY()));
    const Eigen::Quaterniond qz(Eigen::AngleAxisd(angles.z(), Vec::UnitZ()));
    return qz * qy * qx;
}

// Reads the angles from the directions of the body's x and y axes, so they can differ from the
// angle states. Roll is the tilt of the y axis, asin(sin(roll) cos(pitch)) in terms of the states:
// 30 degrees of roll at 60 degrees of pitch comes out as about 14.5. Pitch lies within +-90
// degrees.
Vec SmallObject::AnglesFromQuaternion(const Eigen::Quaterniond& q) const {
    const Eigen::Matrix3d r = q.toRotationMatrix();
    const Vec x = r.col(0), y = r.col(1);
    const double roll = kPi / 2 - std::acos(y.z() / y.norm());
    const double pitch = -(kPi / 2 - std::acos(x.z() / x.norm()));
    double yaw = std::acos(x.x() / std::sqrt(x.x() * x.x() + x.y() * x.y()));
    // acos gives 0 to 180 degrees only; the sign of the y component picks the side, so a yaw state
    // of 350 degrees comes out as -10.
    if (x.y() < 0)
        yaw = -yaw;
    return Vec(roll, pitch, yaw);
}

// Needs Rinv and Tinv for these same angles, so it follows the two matrix functions in the
// constructor and in Kinematics alike. The six-component outputs carry the angle states as they
// are; only rollPitchYaw goes by way of the quaternion.
void SmallObject::RefreshOutputs(const Vec& P, const Vec& angles, const Vec& V, const Vec& rates) {
    const Vec nuL = Rinv * V, nuA = Tinv * rates;
    for (int k = 0; k < 3; ++k) {
        position6[k] = P[k];
        position6[3 + k] = angles[k];
        velocity6[k] = V[k];
        velocity6[3 + k] = rates[k];
        localVelocity6[k] = nuL[k];
        localVelocity6[3 + k] = nuA[k];
    }
    const Eigen::Quaterniond q = QuaternionFromAngles(angles);
    quaternion[0] = q.w();
    quaternion[1] = q.x();
    quaternion[2] = q.y();
    quaternion[3] = q.z();
    const Vec rpy = AnglesFromQuaternion(q);
    for (int k = 0; k < 3; ++k)
        rollPitchYaw[k] = rpy[k];
}

void SmallObject::Kinematics(double T, const double* X) {
    const Eigen::Map<const Vec> P(X + posIndex), angles(X + rotIndex), V(X + velIndex),
        rates(X + angIndex);
    ComputeRotationMatrix(angles);
    // Throwing before the outputs are refreshed keeps the old Tinv from being combined with the
    // new angles.
    if (!ComputeAngleRateMatrix(angles.x(), angles.y()))
        throw CExceptions("Simobject <" + name +
                          ">: the pitch reached +-90 degrees at t = " + FormatDouble("%.10g", T) +
                          " s, where the angle rates of roll and yaw are undefined");
    RefreshOutputs(P, angles, V, rates);
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec arm = R * points[i];
        Put(connectPos, i, P + arm);
        // The angle rates stand in for the angular velocity here.
        Put(connectVel, i, V + rates.cross(arm));
    }
}

void SmallObject::OdeFcn(double T, const double* X, double* dXdT, bool /*flag*/) {
    const Eigen::Map<const Vec> P(X + posIndex), angles(X + rotIndex), V(X + velIndex),
        rates(X + angIndex);
    // Sets R, Rinv, Tm and Tinv for this state; everything below depends on them.
    kinematics->Compute(T, X);
    const Vec nuL = Rinv * V, nuA = Tinv * rates;
    Vector6 nu;
    nu << nuL, nuA;

    // The fluid is sampled at the body origin alone, so the body feels no variation of the flow
    // across its extent.
    const Vec3 at{P.x(), P.y(), P.z()};
    Vec3 water, waterAcceleration;
    environment->GetFluidVelocity(T, X, at, water);
    environment->GetFluidAcceleration(T, X, at, waterAcceleration);
    const Vec u = Rinv * FromVec3(water), ud = Rinv * FromVec3(waterAcceleration);

    Vector6 F = Vector6::Zero();
    for (int k = 0; k < 3; ++k) {
        // Force from the water's acceleration. The added mass resisting the body's own
        // acceleration is in Mt instead. The default volume of zero switches this term off.
        F[k] += rho * volume * CM[k] * ud[k];
        const double relative = u[k] - nuL[k];
        // Using |v| v keeps the drag pointing along the relative flow: with rho = 1000, CD = 1, S
        // = 2 and 0.5 m/s it is 250 N. The angular part below sees only the body's own rotation.
        F[k] += 0.5 * rho * CD[k] * S[k] * std::abs(relative) * relative;
        F[3 + k] += -0.5 * rho * CD[3 + k] * S[3 + k] * std::abs(nuA[k]) * nuA[k];
    }
    // Linear damping acts on the body's own velocity, not on that relative to the water.
    F -= B.cwiseProduct(nu);
    F -= CoriolisForce(nuL, nuA, Mt);
    if (connections > 0)
        F += ConnectionLoads(P, V, rates, T, X);
    if (!externalGravity) {
        // Weight less buoyancy, the buoyancy fading out across +-0.1 m of the surface.
        const double z = P.z();
        // z points down and the surface is taken at z = 0, whatever the waves do. At z = 0 half
        // the buoyancy acts: 100 kg displacing 80 kg weighs as 60 kg. The three branches meet at
        // both ends of the band.
        double W;
        if (z >= 0.1)
            W = (mass - rho * volume) * kGravity;
        else if (z > -0.1)
            W = (mass - rho * volume * (1.0 - (0.1 - z) / 0.2)) * kGravity;
        else
            W = mass * kGravity;
        F.head<3>() += Rinv * Vec(0, 0, W);
    }
    // The linear springs pull along world axes, so their force is turned into body axes before it
    // joins the sum.
    F.head<3>() +=
        Rinv * Vec(K[0] * (rest[0] - P.x()), K[1] * (rest[1] - P.y()), K[2] * (rest[2] - P.z()));
    // The angular springs start at 100 and reach their own stiffness at twice the ramp.
    Vec k;
    // With K = 0 the stiffness is 100 at T = 0, 50 at the ramp time and 0 from twice that on. From
    // T = 0 on, a zero ramp time takes the first branch and never divides.
    for (int j = 0; j < 3; ++j)
        k[j] = T >= 2 * rampTime ? K[3 + j] : 100.0 + T / (2 * rampTime) * (K[3 + j] - 100.0);
    F.tail<3>() += Tinv * Vec(k[0] * (rest[3] - angles.x()), k[1] * (rest[4] - angles.y()),
                              k[2] * (rest[5] - angles.z()));
    // Scales the whole sum, weight and connection loads included, so it has to come after the last
    // term is added. At T = 0 nothing accelerates, and a quarter through the ramp a quarter of the
    // load acts.
    if (T < rampTime)
        F *= T / rampTime;

    const Vector6 nuDot = MtInverse * F;
    const Vec linear = R * nuDot.head<3>(), angular = Tm * nuDot.tail<3>();
    for (int j = 0; j < 3; ++j) {
        // States are paired with their own rates here: world velocity drives the position and the
        // angle rates drive the angles, with no matrix in between.
        dXdT[posIndex + j] = V[j];
        dXdT[rotIndex + j] = rates[j];
        dXdT[velIndex + j] = linear[j];
        dXdT[angIndex + j] = angular[j];
    }
}

const double* SmallObject::PositionOut(double T, const double* X) {
    kinematics->Compute(T, X);
    return position6;
}
const double* SmallObject::VelocityOut(double T, const double* X) {
    kinematics->Compute(T, X);
    return velocity6;
}
const double* SmallObject::LocalVelocityOut(double T, const double* X) {
    kinematics->Compute(T, X);
    return localVelocity6;
}
const double* SmallObject::QuaternionOut(double T, const double* X) {
    kinematics->Compute(T, X);
    return quaternion;
}
const double* SmallObject::RollPitchYawOut(double T, const double* X) {
    kinematics->Compute(T, X);
    return rollPitchYaw;
}
const double* SmallObject::TotalConnectionForceOut(double T, const double* X) {
    kinematics->Compute(T, X);
    const Eigen::Map<const Vec> P(X + posIndex), V(X + velIndex), rates(X + angIndex);
    // In body axes and without the start-up ramp, which OdeFcn applies only to its own sum.
    // Computed anew on each read from the current connection inputs.
    const Vector6 sum = ConnectionLoads(P, V, rates, T, X);
    for (int k = 0; k < 6; ++k)
        totalConnection[k] = sum[k];
    return totalConnection;
}
const double* SmallObject::ConnectPosOut(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    // Points into the shared buffer, which the next run of Kinematics overwrites.
    return &connectPos[size_t(3 * index)];
}
const double* SmallObject::ConnectVelOut(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &connectVel[size_t(3 * index)];
}

} // namespace System
