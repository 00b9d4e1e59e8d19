/*
 * Simulates a closed ring of n rigid cylindrical elements, where joint j ties the far end of
 * element j to the near end of element j + 1 and the last joint closes the loop. The constructor
 * reads the parameters, registers the states and fixes the sparsity pattern of the joint system;
 * InitialConditionSetup then lays out the ring and records the joint angles at rest. For each
 * evaluation OdeFcn asks for the common computation RingDynamics, which gathers the loads, solves
 * a sparse system for the joint forces and moments, and leaves the results in elements, loads and
 * lambda. OdeFcn turns these into state derivatives, so it must not read them before that
 * computation has run for the same T and X.
 */
#include "system/CRing.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <iostream>

namespace System {

namespace {

typedef Eigen::Vector3d Vec;
typedef Eigen::Matrix3d Mat;
typedef Eigen::Quaterniond Quat;

// Matrix form of the cross product: Skew(s) * v equals s.cross(v). Its transpose is its negative,
// which is why products such as -S * A * S in the joint matrix are symmetric.
Mat Skew(const Vec& s) {
    Mat m;
    m << 0, -s.z(), s.y(), s.z(), 0, -s.x(), -s.y(), s.x(), 0;
    return m;
}

// The state keeps w first, as Eigen's constructor expects. Eigen's internal storage puts w last,
// so mapping the state directly onto a quaternion would mix up the components.
Quat FromState(const double* q) {
    return Quat(q[0], q[1], q[2], q[3]);
}

// Wraps a vector as a quaternion with zero scalar part, so that it can take part in quaternion
// products.
Quat Pure(const Vec& v) {
    return Quat(0, v.x(), v.y(), v.z());
}

// Takes a quaternion derivative, w first; the result is generally not of unit length and must not
// be used as a rotation.
Quat FromRate(const Eigen::Vector4d& q) {
    return Quat(q[0], q[1], q[2], q[3]);
}

// T u = -vec(q_k* (x) u (x) q_j).
Mat JointMatrix(const Quat& qj, const Quat& qk) {
    // The product is expanded into a matrix so that its transpose can carry joint moments back to
    // the elements. For two elements with identity orientation s is -1 and the other terms vanish,
    // so T is minus the identity.
    const Vec vj = qj.vec(), vk = qk.vec();
    const double s = vj.dot(vk) - qj.w() * qk.w();
    const Vec a = qj.w() * vk + qk.w() * vj;
    return s * Mat::Identity() + Skew(a) - (vj * vk.transpose() + vk * vj.transpose());
}

} // namespace

// The argument d is the depth of the cylinder's centre below the surface, and the cylinder is
// treated as lying level. The wet cross-section is a circular segment: d = 0 gives half the
// volume, d = radius all of it and d = -radius none, so the branches meet without a jump.
double CRing::SubmergedVolume(double d, double radius, double le) {
    if (d >= radius)
        return radius * radius * kPi * le;
    if (d >= 0) {
        const double th = std::asin(d / radius);
        return radius * le * (d * std::cos(th) + radius * kPi / 2 + radius * th);
    }
    if (d >= -radius) {
        // The angle is measured from the positive value -d, so its term is subtracted here where
        // the branch above adds it.
        const double th = std::asin(-d / radius);
        return radius * le * (radius * kPi / 2 + d * std::cos(th) - radius * th);
    }
    return 0.0;
}

CRing::CRing(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    // May be null; RingDynamics checks it before logging a failure.
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
    creator->GetDouble("Length", &length);
    creator->GetInt("numElements", &n);
    // Every joint couples to its two neighbours: the scheme needs three elements.
    if (n < 3)
        creator->RaiseParameterError("numElements", "must be at least 3, got " + IntToString(n));
    creator->GetDouble("AlphaN", &alphaN);
    creator->GetDouble("BetaN", &betaN);
    creator->GetDouble("EpsilonN", &epsilonN);
    creator->GetDouble("AlphaM", &alphaM);
    creator->GetDouble("BetaM", &betaM);
    creator->GetDouble("EpsilonM", &epsilonM);
    creator->GetDouble("AlphaT", &alphaT);
    creator->GetDouble("BetaT", &betaT);
    creator->GetDouble("EpsilonT", &epsilonT);
    creator->GetDouble("Weight", &weight);
    creator->GetDouble("Radius", &r);
    creator->GetDoubleDefault("BouyancyFactor", &buoyancyFactor, 0.1);
    creator->GetDoubleDefault("Cm_IsAddedMassHack", &addedMassCoefficient, 0.0);
    const double origin[3] = {0, 0, 0};
    creator->GetDoubleArray("CentrePosInit", centre.data(), 3, origin);
    creator->GetBoolDefault("AdditionalConnectors", &baseConnectors, false);
    creator->GetIntDefault("NumConnectors", &connectors, 0);
    creator->GetIntDefault("NumInputsPerConnector", &perConnector, 1);
    // OdeFcn triggers RingDynamics through this handle instead of calling it directly.
    creator->RegisterCommonComputation(AsCommonFn(&CRing::RingDynamics), &dynamics);
    creator->GetDoubleDefault("Damping_Tangential", &dampingTangential, 0.0);
    creator->GetDoubleDefault("Damping_Normal", &dampingNormal, 0.0);

    RequireCount(*creator, "numElements", n, 3, kMaxElements);
    // The element length, mass and inertias come from these, and the joint system divides by
    // them.
    RequirePositive(*creator, "Length", length);
    RequirePositive(*creator, "Weight", weight);
    RequirePositive(*creator, "Radius", r);
    // With Length 12 and 24 elements each element is 0.5 long.
    Le = length / n;
    ma = kSeaWaterDensity * kPi * r * r * addedMassCoefficient * Le;
    // The added mass counts towards inertia in translation only; the weight in RingDynamics is
    // taken from weight * Le and leaves it out.
    m = weight * Le + ma;
    // Moments of inertia of a solid cylinder, across its axis (It) and about it (Ip).
    It = (m - ma) * (3 * r * r + Le * Le) / 12; // the added mass enters neither inertia
    Ip = (m - ma) * r * r / 2;

    elements.resize(size_t(n));
    // Six entries per element: force first, then moment.
    loads = Eigen::VectorXd::Zero(6 * n);
    for (int i = 0; i < n; ++i) {
        Element& e = elements[size_t(i)];
        const std::string number = IntToString(i);
        // RegisterState gives the offset of the element's values in X, and the same offset serves
        // dXdT and the initial values.
        e.pos = creator->RegisterState("pos" + number, 3, nullptr);
        e.vel = creator->RegisterState("vel" + number, 3, nullptr);
        e.theta = creator->RegisterState("theta" + number, 4, nullptr);
        e.omega = creator->RegisterState("omega" + number, 3, nullptr);
    }
    if (baseConnectors) {
        if (connectors <= 0)
            creator->RaiseParameterError("NumConnectors",
                                         "must be above 0 with AdditionalConnectors, got " +
                                             IntToString(connectors));
        // The test on connectors above comes first because this remainder divides by it.
        if (n % connectors != 0)
            creator->RaiseParameterError(
                "NumConnectors", "numElements must be an integer multiple of NumConnectors.");
        elementsPerConnector = n / connectors;
        // Must reach its final size before the addresses of its entries are registered below.
        forcePorts.assign(size_t(connectors), nullptr);
        positionBuffers.assign(size_t(3 * connectors), 0.0);
        velocityBuffers.assign(size_t(3 * connectors), 0.0);
        for (int c = 0; c < connectors; ++c) {
            const std::string number = IntToString(c + 1);
            creator->RegisterInputPort("Force" + number, 3, &forcePorts[size_t(c)]);
            creator->RegisterIndexedOutputPort("ConnectorPos" + number, 3,
                                               AsIndexedOutputFn(&CRing::ConnectorPosition), c);
            creator->RegisterIndexedOutputPort("ConnectorVel" + number, 3,
                                               AsIndexedOutputFn(&CRing::ConnectorVelocity), c);
        }
        connectorsOn = true;
    }
    creator->GetIntDefault("Shape", &shape, 0);
    if (shape != 0 && shape != 1)
        creator->RaiseParameterError("Shape",
                                     "must be 0 (circle) or 1 (square), got " + IntToString(shape));
    if (shape == 1 && n % 4 != 0)
        creator->RaiseParameterError("Shape", "numElements must be an integer multiple of 4.");
    // Zero until InitialConditionSetup fills it, so a square ring needs that call before its first
    // evaluation.
    reference.assign(size_t(n), Vec::Zero());
    freeAngular.assign(size_t(n), Vec::Zero());
    lambda = Eigen::VectorXd::Zero(6 * n);
    rhs = Eigen::VectorXd::Zero(6 * n);
    BuildPattern();
}

void CRing::BuildPattern() {
    // Each joint's diagonal block and its coupling to the joint before it, which shares
    // one element; for joint 0 that block lies above the diagonal, so its transpose (rows
    // of the closing joint) is stored. The pattern depends on n only: K is built once, its
    // ordering analysed once, and every run rewrites the values in place.
    auto neighbourEntry = [this](int j, int a, int b) {
        // Adding n before the remainder keeps the index from going negative: for j = 0 the
        // previous joint is n - 1. With only two joints, both would map to the same block, whereas
        // from three on each pair has its own.
        const int i = (j + n - 1) % n;
        // With n = 24, a = 1 and b = 2, joint 0 gives row 140 and column 1, which is below the
        // diagonal.
        return i < j ? std::make_pair(6 * j + a, 6 * i + b) : std::make_pair(6 * i + b, 6 * j + a);
    };
    std::vector<Eigen::Triplet<double>> entries;
    // Each joint adds 21 entries for the lower triangle of its 6 x 6 block and 36 for the coupling
    // block.
    entries.reserve(size_t(57 * n));
    for (int j = 0; j < n; ++j) {
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b <= a; ++b)
                entries.emplace_back(6 * j + a, 6 * j + b, 0.0);
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) {
                const auto rc = neighbourEntry(j, a, b);
                entries.emplace_back(rc.first, rc.second, 0.0);
            }
    }
    K.resize(6 * n, 6 * n);
    // The zeros are stored as explicit entries, so every position exists before any value is
    // known.
    K.setFromTriplets(entries.begin(), entries.end());
    K.makeCompressed();
    // Finds where an entry lives in the compressed value array by scanning its column. There is no
    // stop at the column's end, so it may only be asked for entries that were inserted above.
    auto slot = [this](int row, int col) {
        const int* inner = K.innerIndexPtr();
        const int* outer = K.outerIndexPtr();
        int p = outer[col];
        while (inner[p] != row)
            ++p;
        return p;
    };
    // The slots are recorded in the same row-by-row order in which RingDynamics writes its blocks;
    // changing one loop means changing the other.
    for (int j = 0; j < n; ++j) {
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b <= a; ++b)
                diagonalSlots.push_back(slot(6 * j + a, 6 * j + b));
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) {
                const auto rc = neighbourEntry(j, a, b);
                neighbourSlots.push_back(slot(rc.first, rc.second));
            }
    }
    // The ordering depends on the pattern alone, so each evaluation needs only the numeric
    // factorisation.
    ldlt.analyzePattern(K);
}

void CRing::NonFiniteState(double T, int element) const {
    throw CExceptions("Simobject <" + name + ">: the state of element " + IntToString(element) +
                      " is not finite at time " + DoubleToString(T, 10));
}

CRing::~CRing() = default;

void CRing::InitialConditionSetup(double /*T*/, const double* /*X0*/, double* values,
                                  ISimObjectCreator* creator) {
    const Quat q0(1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0, 0); // local z onto +y
    // Turns about the global z axis. Applied after q0 it points the element's axis along (-sin
    // phi, cos phi, 0), the direction of travel around the ring.
    auto rz = [](double phi) { return Quat(std::cos(phi / 2), 0, 0, std::sin(phi / 2)); };
    std::vector<Quat> q(static_cast<size_t>(n));
    std::vector<Vec> p(static_cast<size_t>(n));
    // Both layouts run anticlockwise in x and y, with each element's local z pointing to its
    // successor. The joints depend on this, since they join the +z end of one element to the -z
    // end of the next.
    if (shape == 0) {
        for (int i = 0; i < n; ++i) {
            const double phi = 2 * kPi * i / n;
            q[size_t(i)] = rz(phi) * q0;
            // The radius makes the circumference equal to length, and the element centres lie on
            // that circle.
            p[size_t(i)] = centre + length / (2 * kPi) * Vec(std::cos(phi), std::sin(phi), 0);
        }
    } else {
        const int s = n / 4;
        // Half the side of the square, because four sides share the length.
        const double b = length / 8;
        for (int i = 0; i < n; ++i) {
            const int side = i / s, j = i % s;
            // Distance from the side's first corner to the element's centre. With Length 12 and 24
            // elements, element 8 is on side 1 with j = 2, so along is 1.25 and the centre lies at
            // (-1.5, +0.25) from the ring's centre.
            const double along = j * Le + Le / 2;
            const Vec c = centre;
            switch (side) {
            case 0:
                q[size_t(i)] = rz(kPi / 2) * q0;
                p[size_t(i)] = Vec(c.x() + b - along, c.y() + b, c.z());
                break;
            case 1:
                q[size_t(i)] = rz(kPi) * q0;
                p[size_t(i)] = Vec(c.x() - b, c.y() + b - along, c.z());
                break;
            case 2:
                q[size_t(i)] = rz(3 * kPi / 2) * q0;
                p[size_t(i)] = Vec(c.x() - b + along, c.y() - b, c.z());
                break;
            default:
                q[size_t(i)] = q0;
                p[size_t(i)] = Vec(c.x() + b, c.y() - b + along, c.z());
                break;
            }
        }
    }
    const double identity[4] = {1, 0, 0, 0};
    double axis[4];
    creator->GetDoubleArray("RingAxisOrientation", axis, 4, identity);
    Quat turn(axis[0], axis[1], axis[2], axis[3]);
    // Written as a negated comparison so that a NaN is refused as well as zero.
    if (!(turn.squaredNorm() > 0))
        creator->RaiseParameterError("RingAxisOrientation",
                                     "must not be all zeros: it would leave zero quaternions");
    // Without this a quaternion of another length would scale both the orientations and the ring's
    // size.
    turn.normalize();
    const Mat R = turn.toRotationMatrix();
    for (int i = 0; i < n; ++i) {
        // Orientation and position turn together about the ring's centre, so neighbouring elements
        // keep their relative pose.
        q[size_t(i)] = turn * q[size_t(i)];
        p[size_t(i)] = centre + R * (p[size_t(i)] - centre);
        const Element& e = elements[size_t(i)];
        for (int k = 0; k < 3; ++k) {
            values[e.pos + k] = p[size_t(i)][k];
            values[e.vel + k] = 0.0;
            values[e.omega + k] = 0.0;
        }
        values[e.theta] = q[size_t(i)].w();
        values[e.theta + 1] = q[size_t(i)].x();
        values[e.theta + 2] = q[size_t(i)].y();
        values[e.theta + 3] = q[size_t(i)].z();
    }
    // The common turn cancels in this product, leaving the relative rotation at each joint.
    // Quaternion signs matter: the corner from side 2 to side 3 gives a vector part of length
    // 0.707 with the opposite sign to the other corners, so the reference must come from the same
    // quaternions that are written to the state.
    for (int j = 0; j < n; ++j)
        reference[size_t(j)] = (q[size_t(j)].conjugate() * q[size_t((j + 1) % n)]).vec();
}

// A derived class may replace this, but has to set force completely, since RingDynamics passes in
// uninitialised memory.
void CRing::ConnectorForce(double T, const double* X, double* force, int element) {
    force[0] = force[1] = force[2] = 0.0;
    BaseConnectorForce(T, X, force, element);
}

// Adds to force without clearing it, so the caller must have initialised it. With
// elementsPerConnector 4, element 8 takes the input of connector 2 and elements 9 to 11 take none.
void CRing::BaseConnectorForce(double T, const double* X, double* force, int element) {
    if (!baseConnectors || element % elementsPerConnector != 0)
        return;
    const double* f = forcePorts[size_t(element / elementsPerConnector)]->GetValues(T, X);
    for (int k = 0; k < 3; ++k)
        force[k] += f[k];
}

// Copies into slots that belong to this connector alone, so results for different connectors do
// not overwrite each other.
const double* CRing::ConnectorPosition(double, const double* X, int connector) {
    const Element& e = elements[size_t(connector * elementsPerConnector)];
    for (int k = 0; k < 3; ++k)
        positionBuffers[size_t(3 * connector + k)] = X[e.pos + k];
    return &positionBuffers[size_t(3 * connector)];
}

const double* CRing::ConnectorVelocity(double, const double* X, int connector) {
    const Element& e = elements[size_t(connector * elementsPerConnector)];
    for (int k = 0; k < 3; ++k)
        velocityBuffers[size_t(3 * connector + k)] = X[e.vel + k];
    return &velocityBuffers[size_t(3 * connector)];
}

// Works in three passes: loads and kinematics per element, right-hand sides per joint, then the
// matrix and its solution. The first pass must finish before the second starts, because a joint
// reads the cached values of both its elements, and the last joint refers back to element 0.
void CRing::RingDynamics(double T, const double* X) {
    // Checked before anything is computed, so the error names the element instead of surfacing as
    // a failed factorisation.
    for (int i = 0; i < n; ++i) {
        const Element& e = elements[size_t(i)];
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(X[e.pos + k]) || !std::isfinite(X[e.vel + k]) ||
                !std::isfinite(X[e.omega + k]))
                NonFiniteState(T, i);
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(X[e.theta + k]))
                NonFiniteState(T, i);
    }
    const Mat bodyInverse = Vec(1 / It, 1 / It, 1 / Ip).asDiagonal();
    const Mat body = Vec(It, It, Ip).asDiagonal();
    // Loads and kinematics, element by element.
    for (int i = 0; i < n; ++i) {
        Element& e = elements[size_t(i)];
        const Quat q = FromState(X + e.theta);
        e.R = q.toRotationMatrix(); // as given, not renormalised
        const Eigen::Map<const Vec> p(X + e.pos), v(X + e.vel), w(X + e.omega);
        const Vec t = e.R.col(2);
        const double volume = SubmergedVolume(p.z(), r, Le);
        // Damping acts on the element's own velocity, split along and across its axis, and opposes
        // each component through the leading minus signs.
        const Vec va = t.dot(v) * t, vn = v - va;
        Vec f, tau = Vec::Zero();
        for (int c = 0; c < 3; ++c)
            f[c] = -kSeaWaterDensity * kPi * r * Le * dampingTangential * std::abs(va[c]) * va[c] -
                   kSeaWaterDensity * r * Le * dampingNormal * std::abs(vn[c]) * vn[c];
        if (connectorsOn) {
            Vec fc;
            ConnectorForce(T, X, fc.data(), i);
            f += fc;
            // A square's connectors act at the element's start, a circle's at its centre.
            if (shape == 1)
                tau += (e.R * Vec(0, 0, -Le / 2)).cross(fc);
        }
        // Positive z points down: weight adds to it and buoyancy takes away, and p.z() serves as
        // depth above.
        f.z() += kGravity * (weight * Le - buoyancyFactor * kSeaWaterDensity * volume);
        // Vector from the element's centre to its +z end; the other end is at -h.
        e.h = Le / 2 * t;
        // The angular velocity is in global axes, so the body inertia is rotated into them before
        // use.
        tau -= w.cross(e.R * body * e.R.transpose() * w); // gyroscopic
        // Inverse inertia in global axes, reused by the joint matrix and by OdeFcn.
        e.A = e.R * bodyInverse * e.R.transpose();
        // The angular velocity stands on the left because it is expressed in global axes; half of
        // this product is the quaternion's time derivative.
        const Quat rate = Pure(w) * q;
        e.qdot = 0.5 * Eigen::Vector4d(rate.w(), rate.x(), rate.y(), rate.z());
        // Reads the next element's orientation from X, as its cached fields may still hold the
        // previous evaluation.
        e.Tj = JointMatrix(q, FromState(X + elements[size_t((i + 1) % n)].theta));
        loads.segment<3>(6 * i) = f;
        loads.segment<3>(6 * i + 3) = tau;
        // Angular acceleration the element would have if no joint acted on it.
        freeAngular[size_t(i)] = e.A * tau;
    }

    // Right-hand sides of joint j between elements j and k = j + 1.
    rhs.setZero();
    // The first two components are bending across the axis and the third is twist about it, hence
    // the separate gains.
    const Vec gainsM(alphaM, alphaM, alphaT), squaresM(betaM * betaM, betaM * betaM, betaT * betaT);
    for (int j = 0; j < n; ++j) {
        const int k = (j + 1) % n;
        const Element& a = elements[size_t(j)];
        const Element& b = elements[size_t(k)];
        const Eigen::Map<const Vec> pj(X + a.pos), vj(X + a.vel), wj(X + a.omega);
        const Eigen::Map<const Vec> pk(X + b.pos), vk(X + b.vel), wk(X + b.omega);
        const Vec fj = loads.segment<3>(6 * j), fk = loads.segment<3>(6 * k);
        const Vec& aj = freeAngular[size_t(j)];
        const Vec& ak = freeAngular[size_t(k)];
        // Gap between the two ends that should meet. With centres 0.51 apart on a line and
        // half-lengths of 0.25, C is 0.25 - 0.51 + 0.25 = -0.01 along it.
        const Vec C = pj + a.h - pk + b.h;
        const Vec Cdot = vj + wj.cross(a.h) - vk + wk.cross(b.h);
        // The gap and its rate are fed back through betaN and alphaN, so that position errors are
        // pulled back instead of building up through integration.
        rhs.segment<3>(6 * j) = betaN * betaN * C + 2 * alphaN * Cdot + (fj / m + aj.cross(a.h)) -
                                (fk / m - ak.cross(b.h)) - wj.cross(wj.cross(a.h)) -
                                wk.cross(wk.cross(b.h));
        const Vec dw = wj - wk;
        const Quat qj = FromState(X + a.theta), qk = FromState(X + b.theta);
        // Vector part of the relative rotation, zero when both elements have the same orientation.
        const Vec rho = (qj.conjugate() * qk).vec();
        // A square keeps its initial corners as the rest shape, while a circle's joints are drawn
        // towards straight alignment.
        const Vec rho0 = shape == 1 ? reference[size_t(j)] : Vec::Zero();
        // Change of the joint matrix over time applied to dw, by the product rule over both
        // quaternions.
        const Vec tdot = -((FromRate(b.qdot).conjugate() * Pure(dw) * qj).vec() +
                           (qk.conjugate() * Pure(dw) * FromRate(a.qdot)).vec());
        rhs.segment<3>(6 * j + 3) = a.Tj * (aj - ak) + tdot +
                                    2 * gainsM.asDiagonal() * (a.Tj * dw) +
                                    squaresM.asDiagonal() * (rho - rho0);
    }

    // K = G W G^T + E, written into the fixed pattern: the lower triangle of each joint's
    // diagonal block, then its block with the previous joint.
    double* values = K.valuePtr();
    const Mat I = Mat::Identity();
    Eigen::Matrix<double, 6, 6> own, shared;
    for (int j = 0; j < n; ++j) {
        const int k = (j + 1) % n, i = (j + n - 1) % n;
        const Element& a = elements[size_t(j)];
        const Element& b = elements[size_t(k)];
        const Mat Sj = Skew(a.h), Sk = Skew(b.h);
        // Both elements of the joint contribute 1 / m. The epsilons added to the diagonal make the
        // joint yielding: a larger value lets it give way more under the same force.
        own.topLeftCorner<3, 3>() = (2 / m + epsilonN) * I - Sj * a.A * Sj - Sk * b.A * Sk;
        // The top right block is left unset, since the loop below reads the lower triangle only.
        own.bottomLeftCorner<3, 3>() = a.Tj * (a.A * Sj - b.A * Sk);
        own.bottomRightCorner<3, 3>() = a.Tj * (a.A + b.A) * a.Tj.transpose();
        own.bottomRightCorner<3, 3>().diagonal() += Vec(epsilonM, epsilonM, epsilonT);
        const int* diagonal = &diagonalSlots[size_t(21 * j)];
        for (int rr = 0, slot = 0; rr < 6; ++rr)
            for (int cc = 0; cc <= rr; ++cc)
                values[diagonal[slot++]] = own(rr, cc);
        // With the predecessor joint i, through the shared element j.
        const Mat& Ti = elements[size_t(i)].Tj;
        // Only element j is common to the two joints, and it receives their forces with opposite
        // signs, hence a single and negative 1 / m.
        shared.topLeftCorner<3, 3>() = -I / m - Sj * a.A * Sj;
        shared.topRightCorner<3, 3>() = Sj * a.A * Ti.transpose();
        shared.bottomLeftCorner<3, 3>() = a.Tj * a.A * Sj;
        shared.bottomRightCorner<3, 3>() = -a.Tj * a.A * Ti.transpose();
        // The slots already account for the transposed block of joint 0, so all joints are written
        // alike.
        const int* neighbour = &neighbourSlots[size_t(36 * j)];
        for (int rr = 0; rr < 6; ++rr)
            for (int cc = 0; cc < 6; ++cc)
                values[neighbour[6 * rr + cc]] = shared(rr, cc);
    }
    ldlt.factorize(K);
    if (ldlt.info() != Eigen::Success) {
        // Clears the joint forces of the previous evaluation before the error leaves this method.
        lambda.setZero();
        for (int line = 0; line < 3; ++line)
            std::cout << "ERROR IN CRing: matrix inversion failed\n";
        std::cout << std::flush;
        if (logger != nullptr)
            logger->LogAndThrow("matrix inversion failed");
        throw CExceptions("matrix inversion failed");
    }
    lambda = ldlt.solve(rhs);
}

void CRing::OdeFcn(double T, const double* X, double* dXdT, bool /*flag*/) {
    // Refreshes loads, lambda and the cached element fields used below.
    dynamics->Compute(T, X);
    for (int i = 0; i < n; ++i) {
        const int previous = (i + n - 1) % n;
        const Element& e = elements[size_t(i)];
        const Vec own = lambda.segment<3>(6 * i), before = lambda.segment<3>(6 * previous);
        // Joint i pulls with -own and the previous joint with +before. Each joint force thus
        // appears on two elements with opposite signs and cancels over the whole ring.
        const Vec a = (loads.segment<3>(6 * i) - own + before) / m;
        // The force -own acts at +h and before acts at -h, so both levers combine into one cross
        // product with the sum. The joint moments return through the transposed joint matrices.
        const Vec torque =
            loads.segment<3>(6 * i + 3) - e.h.cross(own + before) +
            elements[size_t(previous)].Tj.transpose() * lambda.segment<3>(6 * previous + 3) -
            e.Tj.transpose() * lambda.segment<3>(6 * i + 3);
        const Vec alpha = e.A * torque;
        for (int k = 0; k < 3; ++k) {
            dXdT[e.pos + k] = X[e.vel + k];
            dXdT[e.vel + k] = a[k];
            dXdT[e.omega + k] = alpha[k];
        }
        // The quaternion is integrated without correcting its length; the rate was already found
        // in RingDynamics.
        for (int k = 0; k < 4; ++k)
            dXdT[e.theta + k] = e.qdot[k];
    }
}

// Builds one cylinder mesh along local z, the same axis the dynamics use, and shares it among all
// elements, each with its own scene node.
void CRing::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    Ogre::ManualObject* tube = scene->createManualObject(name);
    tube->begin("DiffuseSpecular", Ogre::RenderOperation::OT_TRIANGLE_STRIP,
                Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    // Six faces, alternately black and white.
    for (int i = 0; i <= 6; ++i) {
        // Seven edges are needed for six faces: the last repeats the first angle, and as 0 and 6
        // are both even its colour matches too.
        const double phi = i * 2 * kPi / 6;
        const float c = static_cast<float>(std::cos(phi)), s = static_cast<float>(std::sin(phi));
        const float rr = static_cast<float>(r), half = static_cast<float>(Le / 2);
        const float shade = i % 2 == 1 ? 1.0f : 0.0f;
        tube->position(rr * c, rr * s, half);
        tube->normal(c, s, 0);
        tube->colour(shade, shade, shade, 1.0f);
        tube->position(rr * c, rr * s, -half);
        tube->normal(c, s, 0);
        tube->colour(shade, shade, shade, 1.0f);
    }
    tube->end();
    tube->convertToMesh(name + "_cylinder.mesh",
                        Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    for (int i = 0; i < n; ++i) {
        Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(
            name + "_node" + IntToString(i), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
        Ogre::Entity* entity = scene->createEntity(name + "_cylinder.mesh");
        entity->setMaterialName("FlatShade");
        node->attachObject(entity);
        nodes.push_back(node);
    }
}

void CRing::RenderUpdate(double T, const double* X) {
    // All elements are checked before any node moves, so a refused state leaves the whole ring as
    // last drawn instead of half updated.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Element& e = elements[i];
        if (!drawGuard.Check(T, {X[e.pos], X[e.pos + 1], X[e.pos + 2], X[e.theta], X[e.theta + 1],
                                 X[e.theta + 2], X[e.theta + 3]}))
            return;
    }
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        const Element& e = elements[size_t(i)];
        nodes[size_t(i)]->setPosition(static_cast<float>(X[e.pos]),
                                      static_cast<float>(X[e.pos + 1]),
                                      static_cast<float>(X[e.pos + 2]));
        // Ogre takes w first, the same order as the state.
        nodes[size_t(i)]->setOrientation(
            static_cast<float>(X[e.theta]), static_cast<float>(X[e.theta + 1]),
            static_cast<float>(X[e.theta + 2]), static_cast<float>(X[e.theta + 3]));
    }
}

} // namespace System
