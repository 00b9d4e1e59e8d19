// The bottom ring of a net cage: the rigid torus, the chains and ring points that may take
// its place, and the links that hang the bottom-ring nodes from them.
#include "FishCageBottomRing.h"

#include "CEnvironment.h"
#include "FishCageGeometry.h"
#include "PhysicalConstants.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>

namespace Fish {

// Pappus' theorem: the tube's cross-section pi r^2 times the path 2 pi R of its centre. R = 10 and
// r = 0.1 give about 1.97 m^3.
double FishCageBottomRing::TorusVolume(double R, double r) {
    return 2.0 * kPi * kPi * R * r * r;
}

// submergedWeight is a mass in kg: what the ring weighs in water, divided by gravity. The
// displaced mass is added to get the full mass, and ComputeLoads subtracts it again for the
// weight. The diagonals are in the ring's own axes with z as the torus axis, and hold added mass
// as well as the body's own.
void FishCageBottomRing::SetBody(double R, double r, double submergedWeight) {
    const double torusVolume = TorusVolume(R, r); // [m^3]
    MajorRadius = R;
    MinorRadius = r;
    DisplacedMass = kSeaWaterDensity * torusVolume;
    Mass = submergedWeight + DisplacedMass;
    const double m = Mass, ma = kSeaWaterDensity * torusVolume; // added mass [kg]
    // Half of the added mass counts for motion in the ring's plane and all of it for motion along
    // the axis. This difference is why the mass matrix must be turned with the ring.
    MassDiagonal[0] = MassDiagonal[1] = m + 0.5 * ma;
    MassDiagonal[2] = m + ma;
    InertiaDiagonal[0] = InertiaDiagonal[1] = m * (0.5 * R * R + 0.625 * r * r) + ma * R * R;
    // No added mass enters the inertia about the torus axis, unlike the two tilting axes above.
    InertiaDiagonal[2] = m * (R * R + 0.75 * r * r);
}

// Lays the points out on a level ring, ignoring the orientation, with point 0 on the +x side.
// Position and MajorRadius must be set before. With 4 bottom nodes the points lie at 0, 90, 180
// and 270 degrees.
void FishCageBottomRing::PlaceRingPoints() {
    const int B = net.BottomNodeCount;
    const double R = MajorRadius;
    RingPoints.resize(3 * static_cast<size_t>(B));
    for (int k = 0; k < B; ++k) {
        const double a = 2.0 * kPi * k / B;
        RingPoints[3 * static_cast<size_t>(k)] = Position[0] + R * std::cos(a);
        RingPoints[3 * static_cast<size_t>(k) + 1] = Position[1] + R * std::sin(a);
        RingPoints[3 * static_cast<size_t>(k) + 2] = Position[2];
    }
}

// ringOut[0] is a fractional column and ringOut[1] the share of the ring point against the net
// node, 1 being on the ring. {2.25, 0.5} picks columns 2 and 3 with weight 0.25 between them,
// halfway up to the net. RingPoints must already be filled, because the position is computed at
// once.
void FishCageBottomRing::SetOutputPoint(const double ringOut[2]) {
    const int columns = std::min(net.NodesPerRing, net.BottomNodeCount);
    RingOutColumns[0] = static_cast<int>(std::floor(ringOut[0]));
    RingOutColumns[1] = static_cast<int>(std::ceil(ringOut[0]));
    // The ring is closed, so the column after the last is column 0: with 8 columns, 7.4 lies
    // between 7 and 0. Only the upper column is wrapped, so ringOut[0] must be at least 0 and
    // below the column count.
    if (RingOutColumns[1] >= columns)
        RingOutColumns[1] = 0;
    RingOutWeights[0] = ringOut[1];
    RingOutWeights[1] = ringOut[0] - RingOutColumns[0];
    UpdateOutputPoint();
}

// Interpolates twice: first between ring point and bottom node within each of the two columns,
// then between the columns.
void FishCageBottomRing::UpdateOutputPoint() {
    V3 Q[2];
    for (int s = 0; s < 2; ++s) {
        const int k = RingOutColumns[s];
        Q[s] = RingOutWeights[0] * V3(&RingPoints[3 * static_cast<size_t>(k)]) +
               (1.0 - RingOutWeights[0]) *
                   net.NodePositions[static_cast<size_t>(net.BottomNodes[static_cast<size_t>(k)])];
    }
    const V3 out = Q[0] + RingOutWeights[1] * (Q[1] - Q[0]);
    for (int k = 0; k < 3; ++k)
        RingOutPosition[k] = out[k];
}

// For the rigid ring the points follow from the pose last read. With external chains or an
// external ring they were stored by ExternalRingLink, so the links must have been evaluated before
// this call.
void FishCageBottomRing::UpdateOutputs() {
    if (!ExternalChain && !ExternalBottomRing) {
        const int B = net.BottomNodeCount;
        const M3 Q = Rotation();
        const V3 c(Position[0], Position[1], Position[2]);
        for (int w = 0; w < B; ++w) {
            const double a = 2.0 * kPi * w / B;
            const V3 point = c + Q * V3(MajorRadius * std::cos(a), MajorRadius * std::sin(a), 0.0);
            for (int k = 0; k < 3; ++k)
                RingPoints[3 * static_cast<size_t>(w) + k] = point[k];
        }
    }
    UpdateOutputPoint();
}

void FishCageBottomRing::ReadPose(double t, const double* X) {
    if (BottomRingInputState)
        ReadInputs(X, BottomRingInPos->GetValues(t, X), BottomRingInVel->GetValues(t, X));
    else
        ReadState(X);
}

// The 13 states are position, quaternion with w first, velocity and angular velocity. Orientation
// keeps w last, hence the reordering; StateDerivative writes w first again.
void FishCageBottomRing::ReadState(const double* X) {
    const double* s = X + StateIndex;
    std::copy(s, s + 3, Position);
    Orientation[0] = s[4];
    Orientation[1] = s[5];
    Orientation[2] = s[6];
    Orientation[3] = s[3];
    std::copy(s + 7, s + 10, Velocity);
    std::copy(s + 10, s + 13, AngularVelocity);
}

void FishCageBottomRing::ReadInputs(const double* X, const double position[3],
                                    const double velocity[3]) {
    // The ports give only position and velocity, so orientation and angular velocity still come
    // from the states. The state must be read first, or it would overwrite the port values.
    ReadState(X);
    std::copy(position, position + 3, Position);
    std::copy(velocity, velocity + 3, Velocity);
}

// Turns ring axes into world axes. Eigen's constructor takes w first, and the conversion expects a
// unit quaternion, which the pull in StateDerivative maintains.
Eigen::Matrix3d FishCageBottomRing::Rotation() const {
    return Eigen::Quaterniond(Orientation[3], Orientation[0], Orientation[1], Orientation[2])
        .toRotationMatrix();
}

// Gives force then torque about the ring's centre in world axes, and the row-major 6x6 mass matrix
// that belongs to them. Link forces are not included. The pose must have been read before, since
// only the fluid velocity uses X directly.
void FishCageBottomRing::ComputeLoads(double loads[6], double massMatrix[36], double t,
                                      const double* X) const {
    const M3 Q = Rotation();
    const M3 M =
        Q * V3(MassDiagonal[0], MassDiagonal[1], MassDiagonal[2]).asDiagonal() * Q.transpose();
    const M3 J = Q * V3(InertiaDiagonal[0], InertiaDiagonal[1], InertiaDiagonal[2]).asDiagonal() *
                 Q.transpose();
    const V3 v(Velocity[0], Velocity[1], Velocity[2]);
    const V3 omega(AngularVelocity[0], AngularVelocity[1], AngularVelocity[2]);
    // Inertial terms of the rotating frame.
    V3 F = M * omega.cross(v) - omega.cross(M * v);
    // The force above vanishes when the three mass values are equal, so it comes from the unequal
    // added mass alone. This torque is the gyroscopic counterpart for the inertia.
    V3 T = -omega.cross(J * omega);
    V3 u = V3::Zero();
    if (Environment != nullptr) {
        Vec3 fluid{};
        // The water velocity is sampled at the ring's centre only and taken as uniform over the
        // ring. Without an environment the water is at rest.
        Environment->GetFluidVelocity(t, X, Vec3{Position[0], Position[1], Position[2]}, fluid);
        u = V3(fluid.x, fluid.y, fluid.z);
    }
    const V3 w = v - u;
    const double R = MajorRadius, r = MinorRadius;
    F -= kSeaWaterDensity * kPi * R * r * w.norm() * w; // quadratic drag
    // +z points down, so a ring heavier than the water it displaces is pulled towards +z, and a
    // lighter one rises.
    F.z() += (Mass - DisplacedMass) * kGravity;         // weight in water
    const V3 axis = Q.col(2);
    const double wa = omega.dot(axis);
    // The rotation is split into spin about the torus axis and tilting across it, because spin
    // gets only a tenth of the quadratic resistance.
    const V3 wp = omega - wa * axis;
    T -= kSeaWaterDensity / 4.0 * R * R * R * r * (0.1 * std::abs(wa) * wa * axis + wp.norm() * wp);
    // The quadratic terms fade out near zero speed; the linear ones still damp small motions
    // there.
    F -= 0.006 * (2.0 * r + 2.0 * kPi * R) * w;   // linear damping
    T -= 3e-4 * R * R * (r * wa * axis + R * wp); // linear rotational damping
    for (int a = 0; a < 3; ++a) {
        loads[a] = F[a];
        loads[3 + a] = T[a];
    }
    std::fill(massMatrix, massMatrix + 36, 0.0);
    for (int r0 = 0; r0 < 3; ++r0)
        for (int c = 0; c < 3; ++c) {
            // Force and torque are taken about the centre, so the blocks coupling translation and
            // rotation stay zero.
            massMatrix[6 * r0 + c] = M(r0, c);
            massMatrix[6 * (3 + r0) + 3 + c] = J(r0, c);
        }
}

// Turns the solved accelerations, linear then angular, into derivatives of the 13 states. They are
// shaped so that one explicit step of StepSize gives an implicit result; StepSize 0 gives the
// plain time derivatives. The quaternion must not be zero, as its size is divided by.
void FishCageBottomRing::StateDerivative(const double accelerations[6], double* dX) const {
    const V3 a(accelerations), alpha(accelerations + 3);
    const V3 v(Velocity[0], Velocity[1], Velocity[2]);
    const V3 omega(AngularVelocity[0], AngularVelocity[1], AngularVelocity[2]);
    const V3 qv(Orientation[0], Orientation[1], Orientation[2]);
    const double qw = Orientation[3], h = StepSize;
    const double size = std::sqrt(qv.squaredNorm() + qw * qw);
    double* d = dX + StateIndex;
    double dq[4]; // w, x, y, z
    if (h != 0.0) {
        // Backward Euler of dq/dt = 1/2 (0, w+) q with w+ = w + h alpha, solved so that an
        // explicit step of h lands on it; s pulls |q| back to 1.
        const V3 wh = 0.5 * h * (omega + h * alpha);
        // Without rotation the solve is a division by s. For |q| = 1.01 and Tau * h = 1, s is
        // about 1.0099 and the new size about 1.0001.
        const double s = 1.0 - (1.0 / size - 1.0) * Tau * h;
        Eigen::Matrix4d Nm;
        Nm << s, wh.z(), -wh.y(), -wh.x(), //
            -wh.z(), s, wh.x(), -wh.y(),   //
            wh.y(), -wh.x(), s, -wh.z(),   //
            wh.x(), wh.y(), wh.z(), s;
        // The unknowns are ordered x, y, z, w to match the rows of Nm, whereas dq has w first.
        const Eigen::Vector4d q(qv.x(), qv.y(), qv.z(), qw);
        const Eigen::Vector4d next = Nm.partialPivLu().solve(q);
        dq[0] = (next[3] - qw) / h;
        for (int k = 0; k < 3; ++k)
            dq[1 + k] = (next[k] - qv[k]) / h;
    } else {
        // The same kinematics and pull towards unit size in continuous form, since the branch
        // above would divide by h = 0.
        const double pull = (1.0 - size) * Tau;
        const V3 dv = 0.5 * (qw * omega + omega.cross(qv)) + pull * qv;
        dq[0] = -0.5 * omega.dot(qv) + pull * qw;
        for (int k = 0; k < 3; ++k)
            dq[1 + k] = dv[k];
    }
    for (int k = 0; k < 3; ++k) {
        // The position moves with the velocity at the end of the step: v = 1, a = 2 and h = 0.1
        // give 1.2, so the step covers 0.12.
        d[k] = v[k] + h * a[k];
        d[7 + k] = a[k];
        d[10 + k] = alpha[k];
    }
    std::copy(dq, dq + 4, d + 3);
}

// Freezes all 13 states at their present values; a velocity that is not zero stays as it is.
void FishCageBottomRing::HoldState(double* dX) const {
    std::fill(dX + StateIndex, dX + StateIndex + 13, 0.0);
}

// Uses the ChainForce that ExternalRingLink and ChainLinks store, so the links of the same
// evaluation must come first. A negative index means there are no such states.
void FishCageBottomRing::ChainPointDerivatives(const double* X, double* dX) const {
    if (RingStatePosIndex < 0)
        return;
    const int n3 = 3 * ChainCount;
    if (ExternalChain) {
        // Chain point masses under their chain force, damping and gravity (+z down).
        const double m = RingStateMass, ma = RingStateAddedMass, c = RingStateDamping;
        for (int k = 0; k < ChainCount; ++k) {
            const double* V = X + RingStateVelIndex + 3 * k;
            const double* F = &ChainForce[3 * static_cast<size_t>(k)];
            const double load = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
            // The load term limits the acceleration: however large the force, its share stays
            // below Tau / 4. With m + ma = 10, Tau = 10 and a load of 100 the inertia is 50,
            // giving 2 instead of 10.
            const double inertia = m + ma + 4.0 * load / Tau;
            for (int a = 0; a < 3; ++a) {
                dX[RingStatePosIndex + 3 * k + a] = V[a];
                dX[RingStateVelIndex + 3 * k + a] =
                    (F[a] - c * V[a] + (a == 2 ? kGravity * m : 0.0)) / inertia;
            }
        }
    } else {
        // Not modelled in this configuration: held.
        std::fill(dX + RingStatePosIndex, dX + RingStatePosIndex + n3, 0.0);
        std::fill(dX + RingStateVelIndex, dX + RingStateVelIndex + n3, 0.0);
    }
}

// A link of rest length L0 between the net end p and the ring end P that acts only in tension. It
// is treated as a length constraint: f pulls P towards p, and K, B and A are the translation,
// mixed and rotation blocks for the system matrix. All of them scale with b.
FishCageBottomRing::LinkResult FishCageBottomRing::LinkFormula(const Vector3& p, const Vector3& v,
                                                               const Vector3& P, const Vector3& V,
                                                               double L0, const Vector3& r,
                                                               const Vector3& r0, double b) const {
    const V3 d = p - P;
    const double L = d.norm(), s = L - L0;
    const V3 dv = v - V;
    const V3 omega(AngularVelocity[0], AngularVelocity[1], AngularVelocity[2]);
    LinkResult out;
    if (s > 0.0 && L > kTinyLength) {
        const V3 e = d / L;
        const double u = e.dot(dv);
        // Rate of change of the unit direction, from the part of the relative velocity across the
        // link.
        const V3 eDot = (dv - u * e) / L;
        const V3 g = e.cross(r);
        const V3 h = omega.cross(r).cross(e);
        const V3 k = r0.cross(eDot);
        // The velocity-dependent part of the link's acceleration, which remains even at constant
        // stretch rate.
        const double cv = omega.dot(h + k) + dv.dot(eDot);
        // Stretch and stretch rate are driven to zero as in a critically damped spring of rate
        // Tau. Tau = 10, s = 0.01 and u = 0.1 give 1 + 2 = 3, plus cv.
        const double lambda = Tau * Tau * s + 2.0 * Tau * u + cv;
        out.f = b * lambda * e;
        out.m = b * lambda * g;
        out.K = b * e * e.transpose();
        out.B = b * g * e.transpose();
        out.A = b * g * g.transpose();
    } else {
        // Slack: no force, but the same blocks as when taut, so that S keeps its pattern.
        const V3 e = d / L0;
        // Dividing by L0 keeps e finite when the ends meet. It has length 1 at L = L0, so the
        // blocks join the taut ones without a jump; at half the length K is a quarter as large. L0
        // must not be zero here.
        const V3 g = e.cross(r);
        out.f.setZero();
        out.m.setZero();
        out.K = b * e * e.transpose();
        out.B = b * g * e.transpose();
        out.A = b * g * g.transpose();
    }
    return out;
}

// theta is the angle in the ring's own axes, so the attachment point turns with the ring and its
// velocity includes the rotation. The pose must have been read before.
FishCageBottomRing::LinkResult FishCageBottomRing::RingLink(const Vector3& p, const Vector3& v,
                                                            double theta, double b) const {
    const V3 r0(MajorRadius * std::cos(theta), MajorRadius * std::sin(theta), 0.0);
    const V3 r = Rotation() * r0;
    const V3 c(Position[0], Position[1], Position[2]);
    const V3 vc(Velocity[0], Velocity[1], Velocity[2]);
    const V3 omega(AngularVelocity[0], AngularVelocity[1], AngularVelocity[2]);
    return LinkFormula(p, v, c + r, vc + omega.cross(r), BottomChainLength, r, r0, b);
}

FishCageBottomRing::LinkResult FishCageBottomRing::ExternalRingLink(const Vector3& p,
                                                                    const Vector3& v, double theta,
                                                                    double b, double t,
                                                                    const double* X, int k) {
    // The arm comes from the ring's own pose even though the attachment point does not; it enters
    // only the moment terms and blocks.
    const V3 r0(MajorRadius * std::cos(theta), MajorRadius * std::sin(theta), 0.0);
    const V3 r = Rotation() * r0;
    V3 P, V;
    if (ExternalBottomRing) {
        P = PortVector(BottomRingPosPorts[static_cast<size_t>(k)], t, X);
        V = PortVector(BottomRingVelPorts[static_cast<size_t>(k)], t, X);
    } else {
        P = V3(X + RingStatePosIndex + 3 * k);
        V = V3(X + RingStateVelIndex + 3 * k);
    }
    // The point and its link force are kept for UpdateOutputs and ChainPointDerivatives.
    // ChainForce is overwritten here, so further pulls on the point have to be added afterwards.
    for (int a = 0; a < 3; ++a)
        RingPoints[3 * static_cast<size_t>(k) + a] = P[a];
    const LinkResult out = LinkFormula(p, v, P, V, BottomChainLength, r, r0, b);
    for (int a = 0; a < 3; ++a)
        ChainForce[3 * static_cast<size_t>(k) + a] = out.f[a];
    return out;
}

// Adds the outer chain, whose far end comes from the ports, to the link of ExternalRingLink. fd
// and Kd are filled only if the chain is tied to a net node; ChainDepthForce holds the pull on the
// chain's far end in both cases.
FishCageBottomRing::LinkResult FishCageBottomRing::ChainLinks(const Vector3& p, const Vector3& v,
                                                              double theta, double b, double t,
                                                              const double* X, int k, int w,
                                                              Eigen::Vector3d& fd,
                                                              Eigen::Matrix3d& Kd) {
    const LinkResult out = ExternalRingLink(p, v, theta, b, t, X, k);
    const V3 r0(MajorRadius * std::cos(theta), MajorRadius * std::sin(theta), 0.0);
    const V3 r = Rotation() * r0;
    const V3 Q = PortVector(ChainPosPorts[static_cast<size_t>(k)], t, X);
    const V3 VQ = PortVector(ChainVelPorts[static_cast<size_t>(k)], t, X);
    for (int a = 0; a < 3; ++a)
        ChainWork[3 * static_cast<size_t>(k) + a] = Q[a];
    double* depthForce = &ChainDepthForce[3 * static_cast<size_t>(k)];
    fd.setZero();
    Kd.setZero();
    if (ExternalChainDepthIndex >= 0) {
        // The chain pulls on the node of the same column in ring j.
        const int m = w + ExternalChainDepthIndex * net.NodesPerRing;
        // Nodes are numbered ring by ring: column 5 at depth index 3 with 36 nodes per ring is
        // node 113.
        const V3& pm = net.NodePositions[static_cast<size_t>(m)];
        const double L = (pm - Q).norm();
        // Tested here because LinkFormula returns stiffness blocks for a slack link too; a slack
        // chain must leave both fd and Kd zero.
        if (L - ExternalChainLength > 0.0 && L > kTinyLength) {
            const LinkResult chain = LinkFormula(pm, net.NodeVelocities[static_cast<size_t>(m)], Q,
                                                 VQ, ExternalChainLength, r, r0, b);
            fd = chain.f;
            Kd = chain.K;
        }
        for (int a = 0; a < 3; ++a)
            depthForce[a] = fd[a];
    } else {
        // The chain pulls on the chain point.
        const V3 Pk(&RingPoints[3 * static_cast<size_t>(k)]);
        V3 Vk;
        if (ExternalBottomRing)
            Vk = PortVector(BottomRingVelPorts[static_cast<size_t>(k)], t, X);
        else
            Vk = V3(X + RingStateVelIndex + 3 * k);
        // The result pulls the chain point towards the far end, so it is added to the link force
        // already stored, and the far end gets the opposite.
        const LinkResult chain = LinkFormula(Q, VQ, Pk, Vk, ExternalChainLength, r, r0, b);
        for (int a = 0; a < 3; ++a) {
            depthForce[a] = -chain.f[a];
            ChainForce[3 * static_cast<size_t>(k) + a] += chain.f[a];
        }
    }
    return out;
}

// Chooses what bottom node w hangs from. A node without a link gets zero forces and blocks and
// DepthNode -1.
FishCageBottomRing::NodeLink FishCageBottomRing::LinkOfNode(int w, const Vector3& p,
                                                            const Vector3& v, double b, double t,
                                                            const double* X) {
    const double theta = 2.0 * kPi * w / net.BottomNodeCount;
    NodeLink out{{V3::Zero(), V3::Zero(), M3::Zero(), M3::Zero(), M3::Zero()},
                 V3::Zero(),
                 M3::Zero(),
                 -1,
                 V3::Zero(),
                 M3::Zero()};
    LinkResult& link = out.link;
    // A non-negative BottomRingForce takes precedence over external chains and rings, and also
    // skips the added stiffness below. Only forces and moments are scaled: 0 removes the pull but
    // leaves the blocks K, B and A.
    if (BottomRingForce >= 0.0) {
        // The ring's links with their forces scaled.
        link = RingLink(p, v, theta, b);
        link.f *= BottomRingForce;
        link.m *= BottomRingForce;
        out.fr = link.f;
        out.Kt = link.K;
        return out;
    }
    if (ExternalChain) {
        // An external ring has one point for every third bottom node: node 6 hangs from point 2,
        // node 7 from none. Otherwise each node has its own point.
        if (!ExternalBottomRing || w % 3 == 0) {
            const int k = ExternalBottomRing ? w / 3 : w;
            link = ChainLinks(p, v, theta, b, t, X, k, w, out.fd, out.Kd);
            out.fr = link.f;
            out.Kt = link.K;
            if (ExternalChainDepthIndex >= 0)
                out.DepthNode = w + ExternalChainDepthIndex * net.NodesPerRing;
        }
    } else if (!ExternalBottomRing) {
        link = RingLink(p, v, theta, b);
        out.fr = link.f;
        out.Kt = link.K;
    } else if (w % 3 == 0) {
        link = ExternalRingLink(p, v, theta, b, t, X, w / 3);
    }
    if (InRingStiffness) {
        // An input of 0.5 raises the link's force and moment by half. The blocks, the chain's fd
        // and the ChainForce already stored keep their values.
        const double s = AddRingStiffness->GetValues(t, X)[0];
        link.f *= 1.0 + s;
        link.m *= 1.0 + s;
        out.fr *= 1.0 + s;
    }
    return out;
}

} // namespace Fish
