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
    elements.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        posIndex[i] = creator->RegisterState("element" + IntToString(i) + "_position", 3, nullptr);
    for (int i = 0; i < n; ++i)
        velIndex[i] = creator->RegisterState("element" + IntToString(i) + "_velocity", 3, nullptr);
}

CCable::~CCable() = default;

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
        ElementForce(T, X, virtA, xFirst, virtVelA, vFirst, forceA, forceFirst);
        ElementForce(T, X, xLast, virtB, vLast, virtVelB, forceLast, forceB);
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
        ElementForce(T, X, virtA, virtB, velA, velB, forceA, forceB);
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

void CCable::Axial(Element& el) const {
    // Elastic against stretching only, damping both ways.
    const double* p1 = el.p1;
    const double* p2 = el.p2;
    double* e = el.e;
    for (int j = 0; j < 3; ++j)
        e[j] = p1[j] - p2[j];
    const double l = Norm3(e);
    if (l > 0.0) {
        const double inv = 1.0 / l;
        for (int j = 0; j < 3; ++j)
            e[j] *= inv;
        const double dv[3] = {el.v1[0] - el.v2[0], el.v1[1] - el.v2[1], el.v1[2] - el.v2[2]};
        const double N = c * DotProduct3(e, dv) + (l > L0 ? EA * (l - L0) / L0 : 0.0);
        for (int j = 0; j < 3; ++j) {
            el.f1[j] = -N * e[j];
            el.f2[j] = N * e[j];
        }
    } else {
        for (int j = 0; j < 3; ++j)
            e[j] = el.f1[j] = el.f2[j] = 0.0;
    }
    el.mid = Vec3{(p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, (p1[2] + p2[2]) / 2};
}

void CCable::Surroundings(double T, const double* X, Element& el) const {
    const Vec3& mid = el.mid;
    el.wet = !(environment->GetWaveElevation(T, X, mid) > mid.z);
    if (!el.wet) {
        // In the air: the dry weight only.
        el.f1[2] += kHalfGravity * Md;
        el.f2[2] += kHalfGravity * Md;
        return;
    }
    el.f1[2] += kHalfGravity * Ms;
    el.f2[2] += kHalfGravity * Ms;
    el.D = environment->GetSeaDepth(mid);
    // The gap under the element in diameters; negative once it has sunk into the bed.
    el.h = (el.D - mid.z - d / 2) * invD;
    if (el.h > -1.0) {
        // The water at the centre of the exposed part.
        const double G = el.h >= 0.0 ? 1.0 : 1.0 + el.h;
        environment->GetFluidVelocity(T, X, Vec3{mid.x, mid.y, mid.z - (0.5 - 0.5 * G) * d}, el.vf);
        el.rho = environment->GetWaterDensity(T, X, mid);
    }
}

inline void CCable::CableElementDrag(double rho, double G, const double* r, const double* e,
                                     double* out) const {
    const double r2 = DotProduct3(r, r);
    if (r2 == 0.0) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    const double a = DotProduct3(r, e);
    const double nrm[3] = {r[0] - a * e[0], r[1] - a * e[1], r[2] - a * e[2]};
    const double t = Norm3(nrm);
    // Reynolds number of the cross flow; infinite for flow along the axis.
    const double Re = t > 0.0 ? r2 * dh / (t * kWaterViscosity) : HUGE_VAL;
    const CylinderDrag cd = CylinderDragCoefficients(Re, t, r2);
    const double k = 0.25 * G * rho * dh * L0;
    for (int j = 0; j < 3; ++j)
        out[j] = k * (cd.normal * t * r[j] + cd.tangential * std::fabs(a) * a * e[j]);
}

// Drag on the exposed part and the lift near the bed, for a wet element whose gap to the bed
// is above -1 diameter.
void CCable::Hydrodynamics(Element& el) const {
    const double h = el.h, rho = el.rho;
    const double* e = el.e;
    const double G = h >= 0.0 ? 1.0 : 1.0 + h;
    const Vec3& vf = el.vf;
    const double r1[3] = {el.v1[0] - vf.x, el.v1[1] - vf.y, el.v1[2] - vf.z};
    const double r2[3] = {el.v2[0] - vf.x, el.v2[1] - vf.y, el.v2[2] - vf.z};
    double drag1[3], drag2[3];
    CableElementDrag(rho, G, r1, e, drag1);
    CableElementDrag(rho, G, r2, e, drag2);
    for (int j = 0; j < 3; ++j) {
        el.f1[j] -= drag1[j];
        el.f2[j] -= drag2[j];
    }
    if (!(h < 1.15))
        return;
    // Lift of a cylinder near a wall in cross flow, rising as the gap closes; lambda is 0 for
    // flow along the element and 1 for flow across it.
    const double wx = (r1[0] + r2[0]) / 2, wy = (r1[1] + r2[1]) / 2;
    const double K = std::sqrt(wx * wx + wy * wy);
    if (!(K > 0.0))
        return;
    const double across = std::min(std::fabs(wx * e[1] - wy * e[0]) / K, 1.0);
    const double lambda = std::min(2.0 / kPi * std::asin(across), 1.0);
    const double sigma = 0.2 - 0.16 * lambda;
    const double a1 = 0.13 + 0.14 * lambda;
    const double a0 = 0.005 + 0.005 * lambda;
    const double F = (a1 * std::exp(-h * h / (2.0 * sigma)) + a0) * 0.25 * rho * dh * L0 * K * K;
    el.f1[2] -= F;
    el.f2[2] -= F;
}

// Resistance to motion across the element (bearing while sinking, the smaller of the
// pull-out and the bearing value while rising), friction along it, and the buoyancy of the
// displaced soil, all on the sunk fraction C, for a wet element with a gap below 0.
void CCable::Soil(Element& el) const {
    const Vec3& mid = el.mid;
    const double* e = el.e;
    const double C = std::min(-el.h, 1.0);
    const Vec3 q{mid.x, mid.y, mid.z + (0.5 - 0.5 * C) * d};
    const double bp = environment->GetSoilBearingPressure(q, 0.0);
    const double fs = environment->GetSoilFrictionStress(q);
    const double rs = environment->GetSoilDensity(q);
    const double V = (fs + bp) * d * L0 / 2;
    const double W = (mid.z - el.D) * (L0 / 2) * (2.0 * fs + d * rs * kGravity);
    const double* vk[2] = {el.v1, el.v2};
    double* fk[2] = {el.f1, el.f2};
    for (int k = 0; k < 2; ++k) {
        const double a = DotProduct3(vk[k], e);
        const double nk[3] = {vk[k][0] - a * e[0], vk[k][1] - a * e[1], vk[k][2] - a * e[2]};
        const double s = a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
        const double R = (nk[2] < 0.0 && W < V) ? W : V;
        const double nNorm = Norm3(nk);
        const double across = nNorm > 0.0 ? R / nNorm : 0.0;
        const double along = fs * (L0 / 2) * d * s;
        for (int j = 0; j < 3; ++j)
            fk[k][j] -= C * (across * nk[j] + along * e[j]);
    }
    const double soilBuoyancy = C * kGravity * 0.5 * rs * Ad * L0;
    el.f1[2] -= soilBuoyancy;
    el.f2[2] -= soilBuoyancy;
}

void CCable::ElementForce(double T, const double* X, const double* p1, const double* p2,
                          const double* v1, const double* v2, double* f1, double* f2) const {
    Element el;
    el.p1 = p1;
    el.p2 = p2;
    el.v1 = v1;
    el.v2 = v2;
    Axial(el);
    Surroundings(T, X, el);
    if (el.wet && el.h > -1.0)
        Hydrodynamics(el);
    if (el.wet && el.h < 0.0)
        Soil(el);
    std::copy_n(el.f1, 3, f1);
    std::copy_n(el.f2, 3, f2);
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

    const int k = n - nB - 1;
    double* acc = dXdT + velIndex[nA];
    for (int j = 0; j < 3; ++j) {
        acc[j] = forceFirst[j] * invM;
        dXdT[posIndex[nA] + j] = X[velIndex[nA] + j];
    }
    // The free elements in passes, each a plain loop over the elements between nodes
    // nA ... k: axial forces, the water and the bed at each, drag and lift, soil.
    Element* el = elements.data();
    const int m = k - nA;
    for (int j = 0; j < m; ++j) {
        const int i = nA + 1 + j;
        el[j].p1 = X + posIndex[i - 1];
        el[j].p2 = X + posIndex[i];
        el[j].v1 = X + velIndex[i - 1];
        el[j].v2 = X + velIndex[i];
        Axial(el[j]);
    }
    for (int j = 0; j < m; ++j)
        Surroundings(T, X, el[j]);
    for (int j = 0; j < m; ++j)
        if (el[j].wet && el[j].h > -1.0)
            Hydrodynamics(el[j]);
    for (int j = 0; j < m; ++j)
        if (el[j].wet && el[j].h < 0.0)
            Soil(el[j]);
    for (int j = 0; j < m; ++j) {
        const int i = nA + 1 + j;
        double* prev = dXdT + velIndex[i - 1];
        double* next = dXdT + velIndex[i];
        for (int c3 = 0; c3 < 3; ++c3) {
            prev[c3] += el[j].f1[c3] * invM;
            next[c3] = el[j].f2[c3] * invM;
            dXdT[posIndex[i] + c3] = X[velIndex[i] + c3];
        }
    }
    for (int j = 0; j < 3; ++j)
        dXdT[velIndex[k] + j] += forceLast[j] * invM;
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
