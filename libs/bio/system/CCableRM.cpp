/*
 * Integrates a cable as a chain of rigid cylinders whose joint forces come from one sparse linear
 * system, K lambda = rhs. The constructor reads and checks the parameters, derives masses and
 * compliances and registers ports and states; InitialConditionSetup then lays the chain out
 * between its ends. During a run ComputeJointForces, reached through jointComputation, sets the
 * active range (nA, nB, M), the cached element vectors and lambda. OdeFcn, the two force outputs
 * and RenderUpdate read those shared members, so they call Compute for the same T and X first.
 * OdeFcn turns lambda into accelerations, while RenderUpdate places one cylinder per element.
 */
#include "system/CCableRM.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "Catenary.h"
#include "CylinderDrag.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "Vec3Conversion.h"
#include "system/SeaEnvironment.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <iostream>
#include <limits>

namespace System {

namespace {

typedef Eigen::Vector3d Vec;
typedef Eigen::Matrix3d Mat;

const double kAir = 1.025; // [kg/m^3]

// Cross product as a matrix: Skew(s) * u equals s x u, which lets the joint rows hold lever arms
// as 3x3 blocks.
Mat Skew(const Vec& s) {
    Mat m;
    m << 0, -s.z(), s.y(), s.z(), 0, -s.x(), -s.y(), s.x(), 0;
    return m;
}

// (w, x, y, z) of a state block.
Eigen::Quaterniond StateQuaternion(const double* q) {
    // Eigen's constructor takes w first but stores x, y, z, w, so mapping a Quaterniond straight
    // onto the state block would mix up the components.
    return Eigen::Quaterniond(q[0], q[1], q[2], q[3]);
}

// G u = -vec(conj(qe) (x) (0, u) (x) qn), and its rate from the quaternion rates.
Mat JointJacobian(const Eigen::Vector4d& e, const Eigen::Vector4d& nq) {
    // For two elements that both have the quaternion (1, 0, 0, 0) the result is -I: the scalar
    // term gives -1 and the others vanish.
    const double we = e[0], wn = nq[0];
    const Vec ve = e.tail<3>(), vn = nq.tail<3>();
    return (ve.dot(vn) - we * wn) * Mat::Identity() + Skew(we * vn + wn * ve) -
           (ve * vn.transpose() + vn * ve.transpose());
}

// Product rule applied to JointJacobian: that matrix is bilinear in the two quaternions, so each
// product there becomes two here. A change to one function needs the matching change in the other.
Mat JointJacobianRate(const Eigen::Vector4d& e, const Eigen::Vector4d& ed,
                      const Eigen::Vector4d& nq, const Eigen::Vector4d& nd) {
    const double we = e[0], wn = nq[0], wed = ed[0], wnd = nd[0];
    const Vec ve = e.tail<3>(), vn = nq.tail<3>(), ved = ed.tail<3>(), vnd = nd.tail<3>();
    return (ved.dot(vn) + ve.dot(vnd) - wed * wn - we * wnd) * Mat::Identity() +
           Skew(wed * vn + we * vnd + wnd * ve + wn * ved) -
           (ved * vn.transpose() + ve * vnd.transpose() + vnd * ve.transpose() +
            vn * ved.transpose());
}

} // namespace

// The order of reads matters: G takes its default from E, and L / n and the compliances are formed
// after n and the divisors have been checked.
CCableRM::CCableRM(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
    creator->GetDouble("cableLength", &L);
    creator->GetInt("numElements", &n);
    // The joint system needs two active elements.
    if (n < 2)
        creator->RaiseParameterError("numElements", "must be at least 2, got " + IntToString(n));
    RequireCount(*creator, "numElements", n, 2, kMaxElements);
    creator->GetDouble("diameter", &D);
    creator->GetDouble("cableWeight", &weightPerMeter);
    creator->GetDouble("E-modulus", &E);
    // E / 2.6 is E / (2 (1 + 0.3)), the shear modulus of an isotropic material with a Poisson
    // ratio of 0.3.
    creator->GetDoubleDefault("G-modulus", &G, E / 2.6);
    creator->GetDoubleDefault("damping", &zeta, 1.0);
    creator->GetDouble("updateFreq", &f);
    creator->GetDoubleDefault("stabilityFactor", &stabilityFactor, 1.1);
    // The element length, its mass and inertias and the joint compliances divide by these.
    RequirePositive(*creator, "cableLength", L);
    RequirePositive(*creator, "diameter", D);
    RequirePositive(*creator, "cableWeight", weightPerMeter);
    RequirePositive(*creator, "E-modulus", E);
    RequirePositive(*creator, "G-modulus", G);
    RequirePositive(*creator, "updateFreq", f);
    RequirePositive(*creator, "stabilityFactor", stabilityFactor);
    // The inertia of an element falls with the cube of its length: below a micrometre its
    // joint system no longer inverts.
    if (!(L / n >= kMinElementLength))
        creator->RaiseParameterError("cableLength",
                                     "gives elements of " + DoubleToString(L / n, 6) +
                                         " m (cableLength / numElements), shorter than the " +
                                         DoubleToString(kMinElementLength, 6) + " m allowed");
    creator->GetBoolDefault("isKelpRope", &kelp, false);
    creator->GetDoubleDefault("biomassPerMeterNewton", &biomass, 98.1);
    int added = 0, outputs = 0;
    creator->GetIntDefault("numAddedGravityForces", &added, 0);
    creator->GetIntDefault("numOutElementPositions", &outputs, 0);
    RequireCount(*creator, "numAddedGravityForces", added, 0, kMaxElements);
    RequireCount(*creator, "numOutElementPositions", outputs, 0, kMaxElements);
    if (kelp)
        std::cout << "Simulation object: " << name << "\n"
                  << "isKelpRope = " << kelp << "\n"
                  << "Biomass = " << biomass << " N/m\n"
                  << "..................................\n"
                  << std::flush;
    // These numbers are checked against n here, but at run time they count from the first active
    // element, so ComputeElementLoads tests them again against M.
    if (added > 0) {
        addElements.assign(size_t(added), 0);
        addForces.assign(size_t(added), 0.0);
        creator->GetIntArray("addGravityElements", addElements.data(), added, nullptr);
        creator->GetDoubleArray("addGravityForces", addForces.data(), added, nullptr);
        for (int element : addElements)
            if (element < 1 || element > n)
                creator->RaiseParameterError("addGravityElements",
                                             "element " + IntToString(element) +
                                                 " lies outside 1 to " + IntToString(n));
    }
    if (outputs > 0) {
        outElements.assign(size_t(outputs), 0);
        creator->GetIntArray("indexOutElements", outElements.data(), outputs, nullptr);
        for (int element : outElements)
            if (element < 1 || element > n)
                creator->RaiseParameterError("indexOutElements", "element " + IntToString(element) +
                                                                     " lies outside 1 to " +
                                                                     IntToString(n));
        // Port names count from 1 and the index passed to OutElePos from 0: "OutElePos1" serves
        // outElements[0].
        for (int k = 0; k < outputs; ++k)
            creator->RegisterIndexedOutputPort("OutElePos" + IntToString(k + 1), 3,
                                               AsIndexedOutputFn(&CCableRM::OutElePos), k);
    }

    l = L / n;
    r = D / 2;
    m = l * weightPerMeter;
    // Solid cylinder about its centre: It is the inertia across the axis, Ia the one about it.
    It = m * (3 * r * r + l * l) / 12;
    Ia = m * r * r / 2;
    Ac = kPi * D * D / 4;
    Ib = 7 * kPi * std::pow(D, 4) / 5184; // as the model defines it, not pi D^4 / 64
    Ip = 2 * Ib;
    // f is a time in seconds, so w1 and w2 are rates: f = 0.1 with a stabilityFactor of 1.1 gives
    // w1 = 10 and w2 = 9.09 per second.
    w1 = 1 / f;
    w2 = 1 / (f * stabilityFactor);
    // Compliance of half an element, times w1^2 because the right-hand side carries the gap times
    // w1^2. A joint between two elements uses 2 cs, so in a steady state w1^2 cancels and the
    // force is E Ac / l times the gap.
    cs = w1 * w1 * L / (2 * n * E * Ac);
    // The 2 in the divisor matches the rotational error, which is a quaternion's vector part and
    // so about half the bend angle. For small angles the steady moment is then E Ib / l times the
    // angle, and rotational joints take cb and ct undoubled.
    cb = w2 * w2 * L / (2 * n * E * Ib);
    ct = w2 * w2 * L / (2 * n * G * Ip);
    // A modulus near the ends of the double range makes a joint compliance of 0 or of
    // infinity, and the joint equations then give NaN at the first step.
    const auto requireCompliance = [&](const char* parameter, double modulus, double c,
                                       const char* what) {
        // The negated comparison also rejects a NaN compliance, which c <= 0.0 would let through.
        if (!(c > 0.0) || !std::isfinite(c))
            creator->RaiseParameterError(parameter,
                                         "gives a " + std::string(what) + " joint compliance of " +
                                             DoubleToString(c, 6) + " with the other parameters (" +
                                             DoubleToString(modulus, 6) +
                                             " Pa), which the joint equations cannot use");
    };
    requireCompliance("E-modulus", E, cs, "stretching");
    requireCompliance("E-modulus", E, cb, "bending");
    requireCompliance("G-modulus", G, ct, "torsion");

    creator->RegisterOutputPort("ForceA", 3, AsOutputFn(&CCableRM::ForceAOut));
    creator->RegisterOutputPort("ForceB", 3, AsOutputFn(&CCableRM::ForceBOut));
    creator->RegisterCommonComputation(AsCommonFn(&CCableRM::ComputeJointForces),
                                       &jointComputation);
    creator->RegisterInputPort("PositionA", 3, &positionA);
    creator->RegisterInputPort("PositionB", 3, &positionB);
    creator->RegisterInputPort("VelocityA", 3, &velocityA);
    creator->RegisterInputPort("VelocityB", 3, &velocityB);
    creator->RegisterInputPort("RetractedLengthA", 1, &retractedA);
    creator->RegisterInputPort("RetractedLengthB", 1, &retractedB);
    creator->RegisterInputPort("RetractedSpeedA", 1, &speedA);
    creator->RegisterInputPort("RetractedSpeedB", 1, &speedB);

    // Element 0 lies at A and element n - 1 at B. State names count from 0, whereas the element
    // numbers in the parameters count from 1.
    elements.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
        Element& e = elements[size_t(k)];
        const std::string number = IntToString(k);
        e.pos = creator->RegisterState("pos" + number, 3, nullptr);
        e.vel = creator->RegisterState("vel" + number, 3, nullptr);
        e.theta = creator->RegisterState("theta" + number, 4, nullptr);
        e.omega = creator->RegisterState("omega" + number, 3, nullptr);
    }
    lambda = Eigen::VectorXd::Zero(6 * n);
    rhs = Eigen::VectorXd::Zero(6 * n);
    // Upper bound on the entries: an element touches at most four 3x3 blocks, giving 16 block
    // pairs of 9. With the lower triangle alone it adds at most 78, plus 6 compliances, so the
    // vector does not grow during a run.
    triplets.reserve(size_t(n) * 4 * 4 * 9);
}

CCableRM::~CCableRM() = default;

// ElementLoad reads the environment, so this has to run before the first ComputeJointForces.
void CCableRM::FinalSetup(double /*T*/, const double* /*X0*/, ISimObjectCreator* creator) {
    environment = RequireSeaEnvironment(creator);
}

// An element counts as retracted once the retracted length reaches its centre. With l = 1 and sA =
// 2.3, nA = int(2.8) = 2 and YA = 2 + 0.5 - 2.3 = 0.2, the cable left between the attachment and
// the centre of the first active element. YA stays above 0 and at most l. The cast rounds towards
// zero, so callers raise negative lengths to 0 first.
void CCableRM::Split(double sA, double sB) {
    nA = static_cast<int>((l / 2 + sA) / l);
    nB = static_cast<int>((l / 2 + sB) / l);
    M = n - nA - nB;
    YA = nA * l + l / 2 - sA;
    YB = nB * l + l / 2 - sB;
}

// Gives the port values as they are; each caller applies its own limits afterwards.
void CCableRM::ReadRetraction(double T, const double* X, double& sA, double& sB, double& vA,
                              double& vB) const {
    sA = retractedA->GetValues(T, X)[0];
    sB = retractedB->GetValues(T, X)[0];
    vA = speedA->GetValues(T, X)[0];
    vB = speedB->GetValues(T, X)[0];
}

void CCableRM::InitialConditionSetup(double T, const double* X0, double* values,
                                     ISimObjectCreator* /*creator*/) {
    Vec A = Eigen::Map<const Vec>(positionA->GetValues(T, X0));
    const Vec B = Eigen::Map<const Vec>(positionB->GetValues(T, X0));
    const Vec VA = Eigen::Map<const Vec>(velocityA->GetValues(T, X0));
    const Vec VB = Eigen::Map<const Vec>(velocityB->GetValues(T, X0));
    // The heading and the catenary's plane both come from the horizontal offset, which is later a
    // divisor.
    if ((B - A).head<2>().norm() < 1e-8)
        A.x() += 1e-8; // ends one above the other: the direction stays defined
    double sA = retractedA->GetValues(T, X0)[0];
    double sB = retractedB->GetValues(T, X0)[0];
    // Returning here leaves values untouched; a NaN length would otherwise reach the integer casts
    // in Split, where the conversion is undefined.
    if (std::isnan(sA) || std::isnan(sB) || std::isnan(A.x()) || std::isnan(B.x()))
        return;
    sA = std::max(sA, 0.0);
    sB = std::max(sB, 0.0);
    Split(sA, sB);

    const Vec d = B - A;
    const double horizontal = d.head<2>().norm();
    double q[4] = {1, 0, 0, 0};
    if (horizontal > 0) {
        const double psi = std::atan2(d.y(), d.x());
        // Half the angle between the z axis and the line from A to B. The quaternion turns local z
        // onto that line about a horizontal axis: for a level cable along +x, beta = pi/4 and q =
        // (0.707, 0, 0.707, 0), a quarter turn about y.
        const double beta = (kPi / 2 - std::asin(d.z() / d.norm())) / 2;
        q[0] = std::cos(beta);
        q[1] = -std::sin(psi) * std::sin(beta);
        q[2] = std::cos(psi) * std::sin(beta);
        q[3] = 0.0;
    }
    // Writes a component only where X0 holds NaN, so initial values that were given are kept. The
    // slack branch further down does not go through this.
    auto fill = [&](int first, int count, const double* value) {
        for (int i = 0; i < count; ++i)
            if (std::isnan(X0[first + i]))
                values[first + i] = value[i];
    };
    const double zero[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
        const Element& e = elements[size_t(k)];
        fill(e.omega, 3, zero);
        fill(e.theta, 4, q);
        Vec p, v;
        if (k < nA) {
            p = A;
            v = VA;
        } else if (k >= n - nB) {
            p = B;
            v = VB;
        } else {
            // Centre of the element as a fraction of the line: with M = 4 the active elements sit
            // at 0.125, 0.375, 0.625 and 0.875.
            const double s = (k - nA + 0.5) / M;
            p = A + s * d;
            v = VA + s * (VB - VA);
        }
        fill(e.pos, 3, p.data());
        fill(e.vel, 3, v.data());
    }

    // A cable no longer than the distance between its ends keeps the straight layout; the negated
    // test also returns when a value is NaN.
    const double free = L - sA - sB;
    if (!(d.norm() < free))
        return;
    // A slack cable hangs on the catenary of its free length; every state of the active
    // elements is written.
    double a = 0.0, vertex = 0.0;
    SolveCatenary(d.z(), horizontal, free, &a, &vertex);
    // The horizontal coordinate of A measured from the catenary's lowest point; along is 0 and z
    // equals A.z where sigma is 0.
    const double x0 = vertex - horizontal;
    const Eigen::Vector2d u = d.head<2>() / horizontal;
    for (int j = 0; j < M; ++j) {
        const Element& e = elements[size_t(nA + j)];
        const double sigma = (j + 0.4999) * free / M;
        // Inverts the arc length sigma = a (sinh(mu) - sinh(x0 / a)), so the elements are spaced
        // evenly along the cable and not along the horizontal.
        const double mu = std::asinh(std::sinh(x0 / a) + sigma / a);
        const double along = a * mu - x0;
        values[e.pos] = A.x() + along * u.x();
        values[e.pos + 1] = A.y() + along * u.y();
        values[e.pos + 2] = A.z() - a * (std::cosh(mu) - std::cosh(x0 / a));
        // Negative half of the tilt from the z axis. At the lowest point mu = 0 and the tilt is 90
        // degrees; beyond it the cable climbs towards B and the tilt grows. The signs below give
        // the same rotation axis as the straight layout.
        const double gamma = (-kPi / 2 - std::atan(std::sinh(mu))) / 2;
        values[e.theta] = std::cos(gamma);
        values[e.theta + 1] = std::sin(gamma) * u.y();
        values[e.theta + 2] = -std::sin(gamma) * u.x();
        values[e.theta + 3] = 0.0;
        for (int i = 0; i < 3; ++i) {
            values[e.vel + i] = 0.0;
            values[e.omega + i] = 0.0;
        }
    }
}

// Adds to F and tau, which already hold the weight and the gyroscopic torque. The medium is chosen
// from the element's centre alone, so a whole element lies in soil, water or air. With z pointing
// down, buoyancy is negative.
void CCableRM::ElementLoad(double T, const double* X, const Vec& x, const Vec& v, const Vec& w,
                           const Vec& t, Vec& F, Vec& tau) const {
    const double depth = environment->GetSeaDepth(ToVec3(x));
    // Splits a velocity into parts along and across the element; t must have unit length.
    auto split = [&t](const Vec& velocity, Vec& axial, Vec& normal) {
        axial = velocity.dot(t) * t;
        normal = velocity - axial;
    };
    Vec va, vn;
    if (x.z() > depth) {
        // In the bed: the density blends from water to soil within a few centimetres.
        const double beta = std::exp(-50.0 * (x.z() - depth));
        // At the bed surface beta is 1 and the density is that of water, so buoyancy does not jump
        // there. At 0.05 m depth beta = exp(-2.5) = 0.08, leaving 92 % soil.
        const double rho =
            environment->GetSoilDensity(ToVec3(x)) * (1 - beta) + kSeaWaterDensity * beta;
        F.z() -= kPi * r * r * l * rho * kGravity;
        split(v, va, vn);
        // Quadratic drag on the projected area 2 r l: the 2 cancels the usual one half, so the
        // coefficients are 1 along the element and 2 across it.
        F -= rho * r * l * (va.norm() * va + 2 * vn.norm() * vn);
    } else if (x.z() > environment->GetWaveElevation(T, X, ToVec3(x))) {
        F.z() -= kPi * r * r * l * kSeaWaterDensity * kGravity;
        Vec3 fluid;
        environment->GetFluidVelocity(T, X, ToVec3(x), fluid);
        const Vec vr = v - Vec(fluid.x, fluid.y, fluid.z);
        const double speed2 = vr.squaredNorm();
        // Still water relative to the element gives no drag, and skipping it avoids dividing by a
        // zero speed.
        if (speed2 > 0) {
            split(vr, va, vn);
            const Vec wa = w.dot(t) * t;
            const double normal = vn.norm(), speed = std::sqrt(speed2);
            // |v_r|^2 / |v_n| stands in the place of a velocity; flow along the element
            // gives an infinite Reynolds number.
            const double reynolds = normal > 0 ? 2 * r * speed2 / (normal * kWaterViscosity)
                                               : std::numeric_limits<double>::infinity();
            const CylinderDrag c =
                CylinderDragCoefficients(reynolds, normal, speed2, ReynoldsRoot::Pow);
            if (kelp) {
                // Cosine of the angle between the relative flow and its part across the rope: 1
                // for cross flow and 0 for flow along it.
                const double cosine = normal > 0 ? vn.dot(vr) / (normal * speed) : 0.0;
                // The factor 0.2 (4 cosine + 1) runs from 0.2 for flow along the rope to 1 across
                // it. The bracket with speed makes the force linear in slow flow and quadratic in
                // fast flow. This comes on top of the bare cylinder's drag below.
                F += -0.2 * (4 * cosine + 1) * biomass * l * (1.0731 * speed + 1.0509) * vr;
            }
            F += -kSeaWaterDensity * r * l *
                 (c.tangential * va.norm() * va + c.normal * vn.norm() * vn);
            // Resists spin about the element's own axis; wa leaves out any turning across it.
            tau += -(2 * kPi * kSeaWaterDensity / 1000) * r * r * l * c.tangential * wa.norm() * wa;
        }
    } else {
        F.z() -= kPi * r * r * l * kAir * kGravity;
        split(v, va, vn);
        F -= kAir * r * l * (vn.norm() * vn + va.norm() * va);
    }
}

// The order is fixed by what each step leaves behind. Split sets M, which sizes rhs; the loads set
// h, Iinv, F, tau, rA and rB; the right-hand side uses these and sets qdot and G; the matrix needs
// G and Iinv; the solve needs both K and rhs.
void CCableRM::ComputeJointForces(double T, const double* X) {
    double sA, sB, vA, vB;
    ReadRetraction(T, X, sA, sB, vA, vB);
    ClampRetraction(sA, sB, vA, vB);
    Split(sA, sB);
    EndMotion ends;
    ends.pA = Eigen::Map<const Vec>(positionA->GetValues(T, X));
    ends.pB = Eigen::Map<const Vec>(positionB->GetValues(T, X));
    ends.VA = Eigen::Map<const Vec>(velocityA->GetValues(T, X));
    ends.VB = Eigen::Map<const Vec>(velocityB->GetValues(T, X));
    ends.vA = vA;
    ends.vB = vB;
    // Resizes as well as clears, since M changes when elements retract or pay out.
    rhs.setZero(6 * M);
    ComputeElementLoads(T, X);
    JointRightHandSide(X, ends);
    AssembleJointMatrix();
    SolveJoints();
}

void CCableRM::ClampRetraction(double& sA, double& sB, double& vA, double& vB) const {
    // A clamped length must also lose its speed, or the joint equations would keep driving an end
    // that no longer moves.
    const double most = L - 2 * l;
    auto clamp = [most](double& s, double& speed) {
        if (s < 0) {
            s = 0;
            speed = 0;
        } else if (s > most) {
            s = most;
            speed = 0;
        }
    };
    clamp(sA, vA);
    clamp(sB, vB);
    // Together the two ends leave at least two active elements.
    if (sA + sB > most) {
        // Scales both ends by the same factor. With L = 10 and l = 1, most is 8, so 6 and 4 become
        // 4.8 and 3.2.
        const double shrink = most / (sA + sB);
        sA *= shrink;
        sB *= shrink;
        vA = vB = 0;
    }
}

void CCableRM::ComputeElementLoads(double T, const double* X) {
    const Mat inertiaInv = Eigen::Vector3d(1 / It, 1 / It, 1 / Ia).asDiagonal();
    const Mat inertia = Eigen::Vector3d(It, It, Ia).asDiagonal();
    for (int j = 0; j < M; ++j) {
        Element& e = elements[size_t(nA + j)];
        const Eigen::Quaterniond q = StateQuaternion(X + e.theta);
        // toRotationMatrix assumes a unit quaternion and the state is not normalised here; the
        // pull term in JointRightHandSide keeps its norm near 1.
        const Mat R = q.toRotationMatrix();
        e.t = R.col(2);
        e.h = l / 2 * e.t;
        // Lever arms from the centres of the end elements to the attachments. They replace h there
        // because part of an end element may be retracted.
        if (j == 0)
            rA = YA * e.t;
        if (j == M - 1)
            rB = YB * e.t;
        const Eigen::Map<const Vec> x(X + e.pos), v(X + e.vel), w(X + e.omega);
        e.tau = -w.cross(R * inertia * (R.transpose() * w)); // gyroscopic
        // Turns the body-frame inverse into world axes, because the angular velocity states and
        // the torques are in the world frame.
        e.Iinv = R * inertiaInv * R.transpose();
        e.F = Vec(0, 0, kGravity * m);
        ElementLoad(T, X, x, v, w, e.t, e.F, e.tau);
    }
    // Entry 1 means the first active element at A, so with nA = 2 it loads elements[2]: the added
    // weight moves along the cable as A hauls in.
    for (size_t i = 0; i < addElements.size(); ++i)
        if (addElements[i] <= M) // elements beyond the active count are skipped
            elements[size_t(nA + addElements[i] - 1)].F.z() += addForces[i];
}

Eigen::Vector3d CCableRM::KnownAcceleration(const Element& e, const Eigen::Vector3d& w,
                                            const Eigen::Vector3d& arm) const {
    // a(r) = F/m + alpha x r + (w x r) x w
    return e.F / m + (e.Iinv * e.tau).cross(arm) + w.cross(arm).cross(w);
}

// Rows for M = 3: 0 to 2 hold end A, 3 to 5 and 6 to 8 the translation and rotation of the first
// inner joint, 9 to 14 the second and 15 to 17 end B. AssembleJointMatrix and OdeFcn use the same
// layout. The first loop must finish before the second, which needs the quaternion rate of the
// next element too.
void CCableRM::JointRightHandSide(const double* X, const EndMotion& ends) {
    // The end joints, with every element's quaternion rate for the rotational joints.
    for (int j = 0; j < M; ++j) {
        Element& e = elements[size_t(nA + j)];
        const Eigen::Map<const Vec> x(X + e.pos), v(X + e.vel), w(X + e.omega);
        const Eigen::Map<const Eigen::Vector4d> q(X + e.theta);
        // q' = 1/2 (0, w) (x) q, pulled back to unit norm at 0.1 w1.
        const Eigen::Quaterniond spin =
            Eigen::Quaterniond(0, w.x(), w.y(), w.z()) * StateQuaternion(X + e.theta);
        // Counters the drift of the norm during integration: at a norm of 1.01 the factor is
        // -0.001 w1, which shrinks q slowly without turning it.
        const double pull = 0.1 * w1 * (1 - q.norm());
        e.qdot = 0.5 * Eigen::Vector4d(spin.w(), spin.x(), spin.y(), spin.z()) + pull * q;
        if (j == 0) {
            // A spring-damper on the gap between attachment and cable end, less the acceleration
            // the loads already give that point. A zeta of 1 is critical damping. The retraction
            // speed enters along -t here and along +t at B, because t runs from A to B.
            rhs.segment<3>(0) = w1 * w1 * (ends.pA - (x - rA)) +
                                2 * zeta * w1 * ((ends.VA - ends.vA * e.t) - (v - w.cross(rA))) -
                                KnownAcceleration(e, w, -rA);
        }
        if (j == M - 1) {
            rhs.segment<3>(6 * M - 3) =
                w1 * w1 * ((x + rB) - ends.pB) +
                2 * zeta * w1 * ((v + w.cross(rB)) - (ends.VB + ends.vB * e.t)) +
                KnownAcceleration(e, w, rB);
        }
    }
    // The joints between neighbouring elements, translational then rotational.
    for (int j = 0; j + 1 < M; ++j) {
        Element& e = elements[size_t(nA + j)];
        const Element& o = elements[size_t(nA + j + 1)];
        const Eigen::Map<const Vec> xe(X + e.pos), ve(X + e.vel), we(X + e.omega);
        const Eigen::Map<const Vec> xo(X + o.pos), vo(X + o.vel), wo(X + o.omega);
        rhs.segment<3>(6 * (j + 1) - 3) =
            w1 * w1 * ((xe + e.h) - (xo - o.h)) +
            2 * zeta * w1 * ((ve + we.cross(e.h)) - (vo - wo.cross(o.h))) +
            KnownAcceleration(e, we, e.h) - KnownAcceleration(o, wo, -o.h);
        const Eigen::Map<const Eigen::Vector4d> qe(X + e.theta), qo(X + o.theta);
        e.G = JointJacobian(qe, qo);
        const Mat Gd = JointJacobianRate(qe, e.qdot, qo, o.qdot);
        // The neighbour's orientation seen from this element; its vector part is 0 when they align
        // and has length sin(5 deg) = 0.087 for a 10 degree bend. A quaternion and its negative
        // are the same rotation but flip this vector, so neighbours must keep matching signs.
        const Eigen::Quaterniond rel =
            StateQuaternion(X + e.theta).conjugate() * StateQuaternion(X + o.theta);
        const Vec omega = we - wo;
        rhs.segment<3>(6 * (j + 1)) =
            w2 * w2 * rel.vec() + e.G * (2 * zeta * w2 * omega + e.Iinv * e.tau - o.Iinv * o.tau) +
            Gd * omega;
    }
}

void CCableRM::AssembleJointMatrix() {
    // K = J W J^T + C over the joint blocks 0 (A), 2j - 1 and 2j (joint j), 2M - 1 (B);
    // element j touches the blocks of its two translational joints and of the rotational
    // joints on either side. The lower triangle is stored.
    const double kappaA = 2 * YA / l, kappaB = 2 * YB / l;
    triplets.clear();
    typedef Eigen::Matrix<double, 3, 6> Row;
    for (int j = 0; j < M; ++j) {
        const Element& e = elements[size_t(nA + j)];
        const Vec left = j == 0 ? rA : e.h;
        const Vec right = j == M - 1 ? rB : e.h;
        int block[4];
        Row rows[4];
        int count = 0;
        // Right side of its left joint at x - left, left side of its right joint at x + right.
        block[count] = j == 0 ? 0 : 2 * j - 1;
        // Velocity of the point x - left, negated because it is the right side of its joint: -(v -
        // w x left) equals -v - Skew(left) w.
        rows[count] << -Mat::Identity(), -Skew(left);
        ++count;
        if (j >= 1) {
            block[count] = 2 * j;
            // The rotational joint on the left belongs to the previous element, which stores its
            // G. It works on the difference of the two angular velocities, hence the minus sign
            // for this element.
            rows[count] << Mat::Zero(), -elements[size_t(nA + j - 1)].G;
            ++count;
        }
        block[count] = 2 * j + 1;
        rows[count] << Mat::Identity(), -Skew(right);
        ++count;
        if (j + 1 < M) {
            block[count] = 2 * j + 2;
            rows[count] << Mat::Zero(), e.G;
            ++count;
        }
        // Inverse mass matrix of one element, translation first and rotation second, in the column
        // order of the rows.
        Eigen::Matrix<double, 6, 6> W = Eigen::Matrix<double, 6, 6>::Zero();
        W.topLeftCorner<3, 3>() = Mat::Identity() / m;
        W.bottomRightCorner<3, 3>() = e.Iinv;
        for (int a = 0; a < count; ++a)
            for (int b = 0; b < count; ++b) {
                // K is symmetric and the factorisation reads its lower triangle, so upper blocks
                // are skipped and diagonal blocks keep rr >= cc.
                if (block[a] < block[b])
                    continue;
                const Mat k = rows[a] * W * rows[b].transpose();
                for (int rr = 0; rr < 3; ++rr)
                    for (int cc = 0; cc < 3; ++cc)
                        if (block[a] > block[b] || rr >= cc)
                            triplets.emplace_back(3 * block[a] + rr, 3 * block[b] + cc, k(rr, cc));
            }
    }
    // Adds the compliances to the diagonal. Being positive, they keep K positive definite, which
    // the Cholesky factorisation needs. For M = 3, blocks 0 and 5 are the ends, 1 and 3
    // translation, 2 and 4 rotation.
    for (int row = 0; row < 6 * M; ++row) {
        const int b = row / 3, k = row % 3;
        double c;
        // An end joint is as compliant as the piece of cable up to the element's centre: YA = l /
        // 2 gives kappaA = 1 and so cs, half of an inner joint's 2 cs.
        if (b == 0)
            c = kappaA * cs;
        else if (b == 2 * M - 1)
            c = kappaB * cs;
        else if (b % 2 == 1)
            c = 2 * cs;
        else
            c = k < 2 ? cb : ct;
        triplets.emplace_back(row, row, c);
    }
    K.resize(6 * M, 6 * M);
    // setFromTriplets sums entries at the same position, which merges the shares of two
    // neighbouring elements and the compliance. It keeps entries that happen to be zero, so the
    // pattern does not depend on the values.
    K.setFromTriplets(triplets.begin(), triplets.end());
}

void CCableRM::SolveJoints() {
    // The pattern (and so the ordering) depends on the active count only: it is analysed
    // again when that changes, and the factorisation runs on every computation.
    if (M != analysedCount) {
        // analysedCount starts at -1, so the first call comes through here.
        cholesky.analyzePattern(K);
        analysedCount = M;
    }
    cholesky.factorize(K);
    // The factorisation fails when K is not positive definite. Stopping here keeps an unusable
    // lambda out of the accelerations.
    if (cholesky.info() != Eigen::Success) {
        const std::string message = "Simobject <" + name + ">: matrix inversion failed";
        if (logger != nullptr)
            logger->LogAndThrow(message);
        throw CExceptions(message);
    }
    lambda = cholesky.solve(rhs);
    // OdeFcn applies +lambda to the first element at A and -lambda to the last at B; the
    // attachments receive the opposite forces.
    for (int k = 0; k < 3; ++k) {
        forceA[k] = -lambda[k];
        forceB[k] = lambda[6 * M - 3 + k];
    }
}

void CCableRM::OdeFcn(double T, const double* X, double* dXdT, bool /*flag*/) {
    // Must come first: nA, nB, M, lambda and the cached element vectors used below are results of
    // this call.
    jointComputation->Compute(T, X);
    double sA, sB, vA, vB;
    ReadRetraction(T, X, sA, sB, vA, vB);
    if (sA < 0)
        vA = 0;
    if (sB < 0)
        vB = 0;
    const Vec pA = Eigen::Map<const Vec>(positionA->GetValues(T, X));
    const Vec pB = Eigen::Map<const Vec>(positionB->GetValues(T, X));
    const Vec VA = Eigen::Map<const Vec>(velocityA->GetValues(T, X));
    const Vec VB = Eigen::Map<const Vec>(velocityB->GetValues(T, X));
    const Element& first = elements[size_t(nA)];
    const Element& last = elements[size_t(n - nB - 1)];
    // Retracted elements follow the attachment at rate w1, turning and spinning as the end
    // element does.
    auto follow = [&](const Element& e, const Element& end, const Vec& p, const Vec& V,
                      const Vec& endVelocity) {
        for (int i = 0; i < 3; ++i) {
            // The port velocity carries the element along while the first term closes the gap:
            // with w1 = 10 and a gap of 0.1 m it adds 1 m/s.
            dXdT[e.pos + i] = w1 * (p[i] - X[e.pos + i]) + V[i];
            dXdT[e.vel + i] = w1 * (endVelocity[i] - X[e.vel + i]);
            dXdT[e.omega + i] = w1 * (X[end.omega + i] - X[e.omega + i]);
        }
        // Uses the end element's own quaternion rate, so a parked element keeps its orientation
        // and can rejoin the chain without a sudden turn.
        for (int i = 0; i < 4; ++i)
            dXdT[e.theta + i] = w1 * (X[end.theta + i] - X[e.theta + i]) + end.qdot[i];
    };
    for (int k = 0; k < nA; ++k)
        follow(elements[size_t(k)], first, pA, VA, VA - vA * first.t);
    for (int k = n - nB; k < n; ++k)
        follow(elements[size_t(k)], last, pB, VB, VB + vB * last.t);
    for (int j = 0; j < M; ++j) {
        const Element& e = elements[size_t(nA + j)];
        // Offsets into lambda as in JointRightHandSide: with M = 3, element 1 has its left joint
        // at 3 and its right joint at 9.
        const Vec lambdaLeft = lambda.segment<3>(j == 0 ? 0 : 6 * j - 3);
        const Vec lambdaRight = lambda.segment<3>(j == M - 1 ? 6 * M - 3 : 6 * (j + 1) - 3);
        const Vec left = j == 0 ? rA : e.h;
        const Vec right = j == M - 1 ? rB : e.h;
        // Applies minus the transpose of the matrix rows to lambda: +lambdaLeft acts at -left and
        // -lambdaRight at +right, which gives both cross products a minus sign. The signs of the G
        // terms below follow from the same rule.
        Vec torque = e.tau - left.cross(lambdaLeft) - right.cross(lambdaRight);
        if (j >= 1)
            torque += elements[size_t(nA + j - 1)].G.transpose() * lambda.segment<3>(6 * j);
        if (j + 1 < M)
            torque -= e.G.transpose() * lambda.segment<3>(6 * (j + 1));
        const Vec a = (lambdaLeft - lambdaRight + e.F) / m;
        const Vec alpha = e.Iinv * torque;
        for (int i = 0; i < 3; ++i) {
            dXdT[e.pos + i] = X[e.vel + i];
            dXdT[e.vel + i] = a[i];
            dXdT[e.omega + i] = alpha[i];
        }
        for (int i = 0; i < 4; ++i)
            dXdT[e.theta + i] = e.qdot[i];
    }
}

// The pointer refers to a member array that the next joint solve overwrites.
const double* CCableRM::ForceAOut(double T, const double* X) {
    jointComputation->Compute(T, X);
    return forceA;
}

const double* CCableRM::ForceBOut(double T, const double* X) {
    jointComputation->Compute(T, X);
    return forceB;
}

// Points straight into the state vector, so no joint computation is needed. Numbers count over all
// n elements, retracted ones included.
const double* CCableRM::OutElePos(double, const double* X, int index) {
    return X + elements[size_t(outElements[size_t(index)] - 1)].pos;
}

void CCableRM::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    Ogre::ManualObject* tube = scene->createManualObject(name);
    std::string material;
    creator->GetStringDefault("Material", &material, "DiffuseSpecular");
    // A hexagonal tube of the element's radius and length about the local z axis.
    tube->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP,
                Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    // The seventh pass repeats the first corner pair and closes the strip around the tube.
    for (int k = 0; k <= 6; ++k) {
        const double phi = k * 2 * kPi / 6;
        const float c = static_cast<float>(std::cos(phi)), s = static_cast<float>(std::sin(phi));
        const float rr = static_cast<float>(r), half = static_cast<float>(l / 2);
        tube->position(rr * c, rr * s, half);
        tube->normal(c, s, 0);
        tube->position(rr * c, rr * s, -half);
        tube->normal(c, s, 0);
    }
    tube->end();
    tube->convertToMesh(name + "_cylinder.mesh");
    creator->GetDoubleDefault("Scale", &scale, 1.0);
    // Creates a node for each of the n elements, retracted ones too, because the active range
    // changes during a run and RenderUpdate just shows or hides them.
    for (int k = 0; k < n; ++k) {
        Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(
            name + "_node" + IntToString(k), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
        Ogre::Entity* entity = scene->createEntity(name + "_cylinder.mesh");
        entity->setMaterialName(material);
        node->attachObject(entity);
        nodes.push_back(node);
    }
}

void CCableRM::RenderUpdate(double T, const double* X) {
    // There are no nodes until RenderInit has run, and the loops below index one per element.
    if (nodes.empty())
        return;
    jointComputation->Compute(T, X);
    double sA, sB, vA, vB;
    ReadRetraction(T, X, sA, sB, vA, vB);
    sA = std::max(sA, 0.0);
    sB = std::max(sB, 0.0);
    if (!drawGuard.Check(T, {sA, sB}))
        return;
    // Checks the active elements before moving a node, so a frame is either drawn whole or left as
    // it was.
    for (int k = nA; k < n - nB; ++k) {
        const Element& e = elements[size_t(k)];
        if (!drawGuard.Check(T, {X[e.pos], X[e.pos + 1], X[e.pos + 2], X[e.theta], X[e.theta + 1],
                                 X[e.theta + 2], X[e.theta + 3]}))
            return;
    }
    const float S = static_cast<float>(scale);
    for (int k = 0; k < n; ++k) {
        Ogre::SceneNode* node = nodes[size_t(k)];
        if (k < nA || k >= n - nB) {
            node->setVisible(false, true);
            continue;
        }
        const Element& e = elements[size_t(k)];
        Vec centre = Eigen::Map<const Vec>(X + e.pos);
        double axial = 1.0;
        // The end elements are drawn as long as the cable they expose.
        if (k == nA) {
            // Exposed length over full length: l = 1 and sA = 2.3 give nA = 2 and axial = 0.7. The
            // centre then moves 0.3 h towards B, so the end facing the next element stays in
            // place.
            axial = (nA * l + l / 2 - sA + l / 2) / l;
            centre += (1 - axial) * e.h;
        } else if (k == n - nB - 1) {
            axial = (nB * l + l / 2 - sB + l / 2) / l;
            centre -= (1 - axial) * e.h;
        }
        node->setVisible(true, true);
        node->setPosition(static_cast<float>(centre.x()), static_cast<float>(centre.y()),
                          static_cast<float>(centre.z()));
        node->setOrientation(static_cast<float>(X[e.theta]), static_cast<float>(X[e.theta + 1]),
                             static_cast<float>(X[e.theta + 2]),
                             static_cast<float>(X[e.theta + 3]));
        // Scale widens the cross-section alone; scaling the length too would make neighbouring
        // cylinders overlap or part.
        node->setScale(S, S, static_cast<float>(axial));
    }
}

} // namespace System
