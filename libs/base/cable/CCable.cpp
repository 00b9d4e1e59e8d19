#include "CCable.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "CylinderDrag.h"
#include "DynamicColouredMesh.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "VectorHelpers.h"

#include <OgreRoot.h>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kHalfGravity = 0.5 * kGravity; // each end carries half an element
constexpr double kTrackingGain = 100.0;         // of nodes taken in at a winch [1/s]
constexpr double kMinFreeFraction = 0.01;       // least free length, in elements

// A retracted length; negative and NaN values are taken as nothing retracted.
inline double Retracted(const double* value) {
    return value[0] > 0.0 ? value[0] : 0.0;
}

// Node i follows the point p moving at v with the tracking gain.
inline void Track(const double* p, const double* v, const double* x, const double* xv, double* dx,
                  double* dv) {
    for (int j = 0; j < 3; ++j) {
        dx[j] = kTrackingGain * (p[j] - x[j]);
        dv[j] = kTrackingGain * (v[j] - xv[j]);
    }
}

} // namespace

CCable::CCable(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->GetDouble("cableLength", &L);
    creator->GetInt("numElements", &n);
    creator->GetDouble("diameter", &d);
    creator->GetDoubleDefault("tensileCrossSectionArea", &At, 0.75 * d * d * kPi * 0.25);
    creator->GetDoubleDefault("displacementCrossSectionArea", &Ad, 0.9 * d * d * kPi * 0.25);
    creator->GetDoubleDefault("cableWeight", &w, At * 7900.0);
    creator->GetDoubleDefault("E-modulus", &E, 1e11);
    creator->GetDoubleDefault("hydrodynamicDiameter", &dh, 1.05 * d);
    creator->GetDoubleDefault("internalDampingCoefficient", &zeta, 0.25);

    const struct {
        double value;
        const char* what;
    } positive[] = {{L, "cable length"},
                    {static_cast<double>(n), "number of elements"},
                    {w, "cable weight"},
                    {E, "cable E-modulus"},
                    {d, "cable diameter"},
                    {dh, "cable hydrodynamic diameter"},
                    {At, "cable cross sectional area"},
                    {zeta, "internal damping coefficient"}};
    for (const auto& p : positive)
        if (!(p.value > 0.0))
            creator->RaiseError(std::string(p.what) + "must be positive");
    RequireCountAtMost(*creator, "numElements", n, kMaxElementCount);
    L0 = L / (n + 1);
    invD = 1.0 / d;

    creator->RegisterInputPort("PositionA", 3, &PositionA);
    creator->RegisterInputPort("PositionB", 3, &PositionB);
    creator->RegisterInputPort("VelocityA", 3, &VelocityA);
    creator->RegisterInputPort("VelocityB", 3, &VelocityB);
    creator->RegisterInputPort("RetractedLengthA", 1, &RetractedLengthA);
    creator->RegisterInputPort("RetractedLengthB", 1, &RetractedLengthB);
    creator->RegisterInputPort("RetractedSpeedA", 1, &RetractedSpeedA);
    creator->RegisterInputPort("RetractedSpeedB", 1, &RetractedSpeedB);
    creator->RegisterOutputPort("ForceA", 3, AsOutputFn(&CCable::GetForceA));
    creator->RegisterOutputPort("ForceB", 3, AsOutputFn(&CCable::GetForceB));
    creator->RegisterCommonComputation(AsCommonFn(&CCable::UpdateEnds), &computation);
    posIndex.resize(static_cast<size_t>(n));
    velIndex.resize(static_cast<size_t>(n));
    freeSpan = Batch(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        posIndex[i] = creator->RegisterState("element" + IntToString(i) + "_position", 3, nullptr);
    for (int i = 0; i < n; ++i)
        velIndex[i] = creator->RegisterState("element" + IntToString(i) + "_velocity", 3, nullptr);
}

CCable::~CCable() = default;

CCable::Batch::Batch(size_t size)
    : segments(size), ends(2 * size), wet(size), lift(size), soil(size), usual(2 * size),
      others(2 * size) {}

void CCable::FinalSetup(double T, const double* X0, ISimObjectCreator* creator) {
    environment =
        creator->RequireSharedResource<CEnvironment>("CSeaEnvironment", "missing environment data");
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec", LogLevel::kDebug);
    const double rho10 = environment->GetWaterDensity(T, X0, Vec3{0.0, 0.0, 10.0});
    invM = n / (L * w);
    Md = L * w / (n + 1);
    Ms = L * (w - rho10 * Ad) / (n + 1);
    EA = At * E;
    c = 2.0 * std::sqrt(EA * w) * zeta;
    kStretch = EA / L0;
    dryHalf = kHalfGravity * Md;
    wetHalf = kHalfGravity * Ms;
    kDrag = 0.25 * dh * L0;
    kReynolds = dh / kWaterViscosity;
    soilBearing = d * L0 / 2;
    soilBuoyancy = kGravity * 0.5 * Ad * L0;
}

void CCable::UpdateEnds(double T, const double* X) {
    std::copy_n(PositionA->GetValues(T, X), 3, posA);
    std::copy_n(VelocityA->GetValues(T, X), 3, velA);
    std::copy_n(VelocityB->GetValues(T, X), 3, velB);
    std::copy_n(PositionB->GetValues(T, X), 3, posB);
    double rA = Retracted(RetractedLengthA->GetValues(T, X));
    double rB = Retracted(RetractedLengthB->GetValues(T, X));
    double u = rA + rB;
    // Reeled in to the full length there would be no element left to carry the load: keep
    // a hundredth of an element free, both ends scaled in proportion.
    const double uMax = L - kMinFreeFraction * L0;
    if (u > uMax) {
        rA *= uMax / u;
        rB *= uMax / u;
        u = uMax;
        if (!clampReported && logger != nullptr)
            logger->Print("Simobject <" + name +
                              ">: the retracted lengths reach the cable length; they are held "
                              "at the cable length less 1 % of an element",
                          LogLevel::kInfo);
        clampReported = true;
    }
    if (u >= L - L0) {
        // Less than one element free: every node is taken in, shared in proportion, the
        // last one at the end with the larger remainder.
        nA = static_cast<int>(rA / u * n);
        nB = static_cast<int>(rB / u * n);
        if (nA + nB < n) {
            if (rA - nA * L0 > rB - nB * L0)
                ++nA;
            else
                ++nB;
        }
    } else {
        nA = static_cast<int>((rA + L0 / 2) / L0);
        nB = static_cast<int>((rB + L0 / 2) / L0);
    }
    remA = rA - nA * L0;
    remB = rB - nB * L0;
    const double sA = RetractedSpeedA->GetValues(T, X)[0];
    const double sB = RetractedSpeedB->GetValues(T, X)[0];
    if (nA + nB < n) {
        const int k = n - nB - 1;
        const double* xFirst = X + posIndex[nA];
        const double* vFirst = X + velIndex[nA];
        const double* xLast = X + posIndex[k];
        const double* vLast = X + velIndex[k];
        VirtualEnd(posA, xFirst, velA, vFirst, remA, sA, virtA, virtVelA);
        VirtualEnd(posB, xLast, velB, vLast, remB, sB, virtB, virtVelB);
        Segment* seg = endElements.segments.data();
        seg[0].p1 = virtA;
        seg[0].p2 = xFirst;
        seg[0].v1 = virtVelA;
        seg[0].v2 = vFirst;
        seg[1].p1 = xLast;
        seg[1].p2 = virtB;
        seg[1].v1 = vLast;
        seg[1].v2 = virtVelB;
        ElementLoads(T, X, endElements, 2);
        std::copy_n(seg[0].f1, 3, forceA);
        std::copy_n(seg[0].f2, 3, forceFirst);
        std::copy_n(seg[1].f1, 3, forceLast);
        std::copy_n(seg[1].f2, 3, forceB);
    } else {
        // One element between the ends, of natural length L - u, extended to a full one.
        const double Q = 1.0 / (L0 - remB - remA);
        for (int j = 0; j < 3; ++j) {
            const double ab = posA[j] - posB[j];
            virtA[j] = posA[j] + ab * remA * Q;
            virtB[j] = posB[j] - ab * remB * Q;
            forceFirst[j] = forceLast[j] = 0.0;
        }
        std::copy_n(velA, 3, virtVelA);
        std::copy_n(velB, 3, virtVelB);
        Segment& one = endElements.segments[0];
        one.p1 = virtA;
        one.p2 = virtB;
        one.v1 = velA;
        one.v2 = velB;
        ElementLoads(T, X, endElements, 1);
        std::copy_n(one.f1, 3, forceA);
        std::copy_n(one.f2, 3, forceB);
    }
}

void CCable::VirtualEnd(const double* P, const double* x, const double* vP, const double* vx,
                        double r, double s, double* virt, double* virtVel) const {
    const double delta = std::max(L0 - r, kMinFreeFraction * L0);
    const double q = r / delta;
    const double rate = L0 * s / (delta * delta); // d(q)/dt with dr/dt = s
    for (int j = 0; j < 3; ++j) {
        const double px = P[j] - x[j];
        virt[j] = P[j] + px * q;
        virtVel[j] = (1.0 + q) * vP[j] - q * vx[j] + px * rate;
    }
}

// Elastic against stretching only, damping both ways; the midpoints.
void CCable::ElementLoads(double T, const double* X, Batch& batch, int count) const {
    Segment* seg = batch.segments.data();
    for (int j = 0; j < count; ++j) {
        Segment& s = seg[j];
        const double* p1 = s.p1;
        const double* p2 = s.p2;
        const double dp[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
        const double l = std::sqrt(dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2]);
        const double inv = l > 0.0 ? 1.0 / l : 0.0;
        for (int k = 0; k < 3; ++k)
            s.e[k] = dp[k] * inv;
        // The velocities are copied: the later passes then read the element's own data only.
        for (int k = 0; k < 3; ++k) {
            s.u1[k] = s.v1[k];
            s.u2[k] = s.v2[k];
        }
        const double dv[3] = {s.u1[0] - s.u2[0], s.u1[1] - s.u2[1], s.u1[2] - s.u2[2]};
        const double N = c * (s.e[0] * dv[0] + s.e[1] * dv[1] + s.e[2] * dv[2]) +
                         kStretch * std::max(l - L0, 0.0);
        for (int k = 0; k < 3; ++k) {
            s.f1[k] = -N * s.e[k];
            s.f2[k] = N * s.e[k];
            s.mid[k] = (p1[k] + p2[k]) / 2;
        }
    }
    Surroundings(T, X, batch, count);
    const int* wet = batch.wet.data();
    const int wetCount = batch.wetCount;

    // Drag, by the cross-flow principle: the normal part n of the relative velocity r drives
    // the normal drag, the axial part a e the tangential drag, both with coefficients of the
    // Reynolds number of the cross flow. First the velocities of both ends of every element
    // in water, then the coefficients, then the forces.
    DragEnd* ends = batch.ends.data();
    for (int i = 0; i < wetCount; ++i) {
        const Segment& s = seg[wet[i]];
        const double* vk[2] = {s.u1, s.u2};
        for (int k = 0; k < 2; ++k) {
            DragEnd& de = ends[2 * i + k];
            double* r = de.r;
            for (int q = 0; q < 3; ++q)
                r[q] = vk[k][q] - s.vf[q];
            de.r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
            const double a = de.a = r[0] * s.e[0] + r[1] * s.e[1] + r[2] * s.e[2];
            for (int q = 0; q < 3; ++q)
                de.n[q] = r[q] - a * s.e[q];
            de.t = std::sqrt(de.n[0] * de.n[0] + de.n[1] * de.n[1] + de.n[2] * de.n[2]);
        }
    }
    // The coefficients: a pass that forms Re and lists the ends inside the usual range and
    // those outside it, then one pass over each list, so that no end takes the work of both.
    int usual = 0, others = 0;
    for (int i = 0; i < 2 * wetCount; ++i) {
        DragEnd& de = ends[i];
        de.Re = de.r2 * kReynolds / de.t;
        const bool inRange = de.Re >= kCylinderDragMidLow && de.Re < kCylinderDragMidHigh;
        batch.usual[static_cast<size_t>(usual)] = i;
        batch.others[static_cast<size_t>(others)] = i;
        usual += inRange;
        others += !inRange;
    }
    for (int q = 0; q < usual; ++q) {
        DragEnd& de = ends[batch.usual[static_cast<size_t>(q)]];
        de.cn = de.ct = CylinderDragMidRange(std::sqrt(de.Re));
    }
    for (int q = 0; q < others; ++q) {
        DragEnd& de = ends[batch.others[static_cast<size_t>(q)]];
        // Infinite for flow along the axis; still water (r = 0) gets Cn = 0 and a = 0: no drag.
        if (!(de.t > 0.0))
            de.Re = HUGE_VAL;
        const CylinderDrag cd = CylinderDragCoefficients(de.Re, de.t, de.r2);
        de.cn = cd.normal;
        de.ct = cd.tangential;
    }
    for (int i = 0; i < wetCount; ++i) {
        Segment& s = seg[wet[i]];
        const double k = kDrag * s.G * s.rho;
        double* fk[2] = {s.f1, s.f2};
        for (int q = 0; q < 2; ++q) {
            const DragEnd& de = ends[2 * i + q];
            const double normal = k * de.cn * de.t;
            const double along = k * de.ct * std::fabs(de.a) * de.a;
            for (int j = 0; j < 3; ++j)
                fk[q][j] -= normal * de.n[j] + along * s.e[j];
        }
    }

    // Lift of a cylinder near a wall in cross flow, rising as the gap closes; lambda is 0 for
    // flow along the element and 1 for flow across it.
    for (int l = 0; l < batch.liftCount; ++l) {
        const int i = batch.lift[static_cast<size_t>(l)];
        Segment& s = seg[wet[i]];
        const double* r1 = ends[2 * i].r;
        const double* r2 = ends[2 * i + 1].r;
        const double wx = (r1[0] + r2[0]) / 2, wy = (r1[1] + r2[1]) / 2;
        const double K = std::sqrt(wx * wx + wy * wy);
        if (!(K > 0.0))
            continue;
        const double across = std::min(std::fabs(wx * s.e[1] - wy * s.e[0]) / K, 1.0);
        const double lambda = std::min(2.0 / kPi * std::asin(across), 1.0);
        const double sigma = 0.2 - 0.16 * lambda;
        const double a1 = 0.13 + 0.14 * lambda;
        const double a0 = 0.005 + 0.005 * lambda;
        const double h = s.h;
        const double F = (a1 * std::exp(-h * h / (2.0 * sigma)) + a0) * kDrag * s.rho * K * K;
        s.f1[2] -= F;
        s.f2[2] -= F;
    }

    // Soil: resistance to motion across the element (bearing while sinking, the smaller of
    // the pull-out and the bearing value while rising), friction along it, and the buoyancy
    // of the displaced soil, all on the sunk fraction C.
    for (int l = 0; l < batch.soilCount; ++l) {
        Segment& s = seg[batch.soil[static_cast<size_t>(l)]];
        const double C = std::min(-s.h, 1.0);
        const double V = (s.fs + s.bp) * soilBearing;
        const double W = (s.mid[2] - s.D) * (L0 / 2) * (2.0 * s.fs + d * s.rs * kGravity);
        const double friction = s.fs * soilBearing;
        const double* vk[2] = {s.u1, s.u2};
        double* fk[2] = {s.f1, s.f2};
        for (int k = 0; k < 2; ++k) {
            const double* v = vk[k];
            const double a = v[0] * s.e[0] + v[1] * s.e[1] + v[2] * s.e[2];
            const double nk[3] = {v[0] - a * s.e[0], v[1] - a * s.e[1], v[2] - a * s.e[2]};
            // Branch-free: the signs follow the node's motion and change from step to step.
            const double sign = static_cast<double>((a > 0.0) - (a < 0.0));
            const bool pullOut = (nk[2] < 0.0) & (W < V);
            const double R = pullOut ? W : V;
            const double size = std::sqrt(nk[0] * nk[0] + nk[1] * nk[1] + nk[2] * nk[2]);
            const double across = size > 0.0 ? C * R / size : 0.0;
            const double along = C * friction * sign;
            for (int j = 0; j < 3; ++j)
                fk[k][j] -= across * nk[j] + along * s.e[j];
        }
        const double buoyancy = C * soilBuoyancy * s.rs;
        s.f1[2] -= buoyancy;
        s.f2[2] -= buoyancy;
    }
}

// The weight of each element, and the water and the bed at its midpoint; lists the elements
// that the water reaches (gap above -1 diameter), that are near the bed and that are in it.
// Water that is the same everywhere is asked for once, at the first midpoint.
void CCable::Surroundings(double T, const double* X, Batch& batch, int count) const {
    Segment* seg = batch.segments.data();
    const bool uniform = count > 0 && environment->UniformWater();
    double elevation = 0.0, depth = 0.0, density = 0.0;
    Vec3 flow{0.0, 0.0, 0.0};
    if (uniform) {
        const Vec3 first{seg[0].mid[0], seg[0].mid[1], seg[0].mid[2]};
        elevation = environment->GetWaveElevation(T, X, first);
        depth = environment->GetSeaDepth(first);
        environment->GetFluidVelocity(T, X, first, flow);
        density = environment->GetWaterDensity(T, X, first);
    }
    int wetCount = 0, liftCount = 0, soilCount = 0;
    for (int j = 0; j < count; ++j) {
        Segment& s = seg[j];
        const Vec3 mid{s.mid[0], s.mid[1], s.mid[2]};
        if ((uniform ? elevation : environment->GetWaveElevation(T, X, mid)) > mid.z) {
            // In the air: the dry weight only.
            s.f1[2] += dryHalf;
            s.f2[2] += dryHalf;
            continue;
        }
        s.f1[2] += wetHalf;
        s.f2[2] += wetHalf;
        s.D = uniform ? depth : environment->GetSeaDepth(mid);
        // The gap under the element in diameters; negative once it has sunk into the bed.
        const double h = s.h = (s.D - mid.z - d / 2) * invD;
        if (h > -1.0) {
            // The water at the centre of the exposed part.
            s.G = h >= 0.0 ? 1.0 : 1.0 + h;
            Vec3 vf = flow;
            if (!uniform)
                environment->GetFluidVelocity(
                    T, X, Vec3{mid.x, mid.y, mid.z - (0.5 - 0.5 * s.G) * d}, vf);
            s.vf[0] = vf.x;
            s.vf[1] = vf.y;
            s.vf[2] = vf.z;
            s.rho = uniform ? density : environment->GetWaterDensity(T, X, mid);
            if (h < 1.15)
                batch.lift[static_cast<size_t>(liftCount++)] = wetCount;
            batch.wet[static_cast<size_t>(wetCount++)] = j;
        }
        if (h < 0.0) {
            const double C = std::min(-h, 1.0);
            const Vec3 q{mid.x, mid.y, mid.z + (0.5 - 0.5 * C) * d};
            s.bp = environment->GetSoilBearingPressure(q, 0.0);
            s.fs = environment->GetSoilFrictionStress(q);
            s.rs = environment->GetSoilDensity(q);
            batch.soil[static_cast<size_t>(soilCount++)] = j;
        }
    }
    batch.wetCount = wetCount;
    batch.liftCount = liftCount;
    batch.soilCount = soilCount;
}

void CCable::NonFiniteState(double T, int node) const {
    throw CExceptions("Simobject <" + name + ">: the state of node " + IntToString(node) +
                      " is not finite at time " + DoubleToString(T, 10));
}

void CCable::OdeFcn(double T, const double* X, double* dXdT, bool) {
    for (int i = 0; i < n; ++i) {
        const double* x = X + posIndex[i];
        const double* v = X + velIndex[i];
        if (!std::isfinite(x[0] + x[1] + x[2] + v[0] + v[1] + v[2]))
            NonFiniteState(T, i);
    }
    computation->Compute(T, X);

    const int lastAtA = nA - (remA < 0.0 ? 1 : 0);
    for (int i = 0; i < lastAtA; ++i)
        Track(posA, velA, X + posIndex[i], X + velIndex[i], dXdT + posIndex[i], dXdT + velIndex[i]);
    for (int i = n - nB + (remB < 0.0 ? 1 : 0); i < n; ++i)
        Track(posB, velB, X + posIndex[i], X + velIndex[i], dXdT + posIndex[i], dXdT + velIndex[i]);
    // A node partly taken in follows the virtual end, which moves itself.
    if (remA < 0.0) {
        const int i = nA - 1;
        Track(virtA, virtVelA, X + posIndex[i], X + velIndex[i], dXdT + posIndex[i],
              dXdT + velIndex[i]);
        for (int j = 0; j < 3; ++j)
            dXdT[posIndex[i] + j] += virtVelA[j];
    }
    if (remB < 0.0) {
        const int i = n - nB;
        Track(virtB, virtVelB, X + posIndex[i], X + velIndex[i], dXdT + posIndex[i],
              dXdT + velIndex[i]);
        for (int j = 0; j < 3; ++j)
            dXdT[posIndex[i] + j] += virtVelB[j];
    }
    if (nA + nB >= n)
        return;

    // The free elements between nodes nA ... k in one batch of passes, then their forces
    // into the node accelerations: node nA + j between element j - 1 on its side of A and
    // element j on its side of B, the end elements' forces at the first and the last node.
    const int k = n - nB - 1;
    Segment* seg = freeSpan.segments.data();
    const int m = k - nA;
    for (int j = 0; j < m; ++j) {
        const int i = nA + 1 + j;
        seg[j].p1 = X + posIndex[i - 1];
        seg[j].p2 = X + posIndex[i];
        seg[j].v1 = X + velIndex[i - 1];
        seg[j].v2 = X + velIndex[i];
    }
    ElementLoads(T, X, freeSpan, m);
    for (int j = 0; j <= m; ++j) {
        const int i = nA + j;
        const double* towardsA = j == 0 ? forceFirst : seg[j - 1].f2;
        const double* towardsB = j == m ? forceLast : seg[j].f1;
        double* acc = dXdT + velIndex[i];
        double* dPos = dXdT + posIndex[i];
        const double* v = X + velIndex[i];
        for (int c3 = 0; c3 < 3; ++c3) {
            acc[c3] = towardsA[c3] * invM + towardsB[c3] * invM;
            dPos[c3] = v[c3];
        }
    }
}

void CCable::InitialConditionSetup(double T, const double* X0, double* values,
                                   ISimObjectCreator* creator) {
    const double* A = PositionA->GetValues(T, X0);
    const double* B = PositionB->GetValues(T, X0);
    const double* vA = VelocityA->GetValues(T, X0);
    const double* vB = VelocityB->GetValues(T, X0);
    double rA = RetractedLengthA->GetValues(T, X0)[0];
    double rB = RetractedLengthB->GetValues(T, X0)[0];
    auto known = [](const double* v) {
        return !std::isnan(v[0]) && !std::isnan(v[1]) && !std::isnan(v[2]);
    };
    if (!known(A) || !known(B) || std::isnan(rA) || std::isnan(rB) || !(known(vA) || known(vB))) {
        creator->ReportUnfinishedOutputPort("ForceA");
        creator->ReportUnfinishedOutputPort("ForceB");
        return;
    }
    if (rA < 0.0)
        creator->RaiseError("initial retracted cable length A is a negative number");
    if (rB < 0.0)
        creator->RaiseError("initial retracted cable length B is a negative number");
    if (rA + rB > L) {
        const double scale = L / (rA + rB);
        rA *= scale;
        rB *= scale;
    }
    const int inA = static_cast<int>(rA / L0);
    const int inB = static_cast<int>(rB / L0);
    double e[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    const double dist = Norm3(e);
    for (double& ej : e)
        ej = dist > 0.0 ? ej / dist : 0.0;
    if (dist > L - rA - rB)
        creator->Info("initial cable endpoint distance is larger than free cable length");

    if (std::isnan(X0[posIndex[0]])) {
        // Nodes taken in sit at their end; the free ones on the straight line between the
        // first and last free node's natural places.
        const int S = n - inB - inA - 1;
        const double U = S > 0 ? 1.0 / S : 0.0;
        const double Z = (inA + 1) * L0 - rA;
        const double Xb = (inB + 1) * L0 - rB;
        for (int i = 0; i < n; ++i) {
            double* x = values + posIndex[i];
            if (i < inA) {
                std::copy_n(A, 3, x);
            } else if (i >= n - inB) {
                std::copy_n(B, 3, x);
            } else {
                const double y = (i - inA) * U;
                for (int j = 0; j < 3; ++j)
                    x[j] = y * (B[j] + Xb * e[j]) + (1.0 - y) * (A[j] - Z * e[j]);
            }
        }
    }
    if (std::isnan(X0[velIndex[0]]))
        for (int i = 0; i < n; ++i)
            std::fill(values + velIndex[i], values + velIndex[i] + 3, 0.0);
}

const double* CCable::GetForceA(double T, const double* X) {
    computation->Compute(T, X);
    return forceA;
}

const double* CCable::GetForceB(double T, const double* X) {
    computation->Compute(T, X);
    return forceB;
}

void CCable::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    white = std::make_unique<DynamicColouredMesh>(scene, Ogre::RenderOperation::OT_LINE_LIST, n + 2,
                                                  Ogre::ColourValue(1, 1, 1, 1));
    grey = std::make_unique<DynamicColouredMesh>(scene, Ogre::RenderOperation::OT_LINE_LIST, n + 1,
                                                 Ogre::ColourValue(0.5, 0.5, 0.5, 1));
}

// As line lists, the white mesh draws elements 0, 2, 4 ... (A to node 0, node 1 to node 2 ...)
// and the grey one elements 1, 3 ..., so consecutive elements alternate.
void CCable::RenderUpdate(double T, const double* X) {
    const double* A = PositionA->GetValues(T, X);
    const double* B = PositionB->GetValues(T, X);
    const Ogre::ColourValue& keep = Ogre::ColourValue::ZERO;
    white->SetVertex(0, A[0], A[1], A[2], keep);
    for (int i = 0; i < n; ++i) {
        const double* x = X + posIndex[i];
        white->SetVertex(i + 1, x[0], x[1], x[2], keep);
        grey->SetVertex(i, x[0], x[1], x[2], keep);
    }
    white->SetVertex(n + 1, B[0], B[1], B[2], keep);
    grey->SetVertex(n, B[0], B[1], B[2], keep);
    // Both meshes hold the same points: the first one's check decides for both.
    if (drawGuard.Check(T, white->Update()))
        grey->Update();
}
