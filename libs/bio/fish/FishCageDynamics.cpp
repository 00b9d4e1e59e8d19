// The net cage's accelerations: node loads, bars and connections, the bottom-ring links,
// and one sparse solve S a = F for the accelerations of all nodes and of the ring.
#include "FishCageDynamics.h"

#include "CEnvironment.h"
#include "FishCageGeometry.h"
#include "NetScreenDrag.h"
#include "PhysicalConstants.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

namespace Fish {

namespace {

// Turns the cage's current positions and velocities into accelerations, then into state
// derivatives. SizeWorkData must run before the first ComputeAccelerations, and WriteDerivatives
// uses what that call solved. Within one evaluation the load methods share Forces, NodeBlocks,
// EdgeBlocks and the ring arrays: NodeLoads assigns the node blocks, and the bars, top, port and
// ring links then add to them, so that order matters. AssembleAndSolve finally copies the blocks
// into a matrix whose pattern stays as the first solve made it, so nodes, edges and ring links may
// not change afterwards.
const double kNotGiven = 1e6; // InputCD values at or above it are not given

// Each intermediate value is itself a binomial coefficient, so the division leaves no fraction.
// For n = 4, k = 2 the value goes 1, then 1 * 3 / 1 = 3, then 3 * 4 / 2 = 6; k = 0 skips the loop
// and gives 1.
double Binomial(int n, int k) {
    double value = 1.0;
    for (int i = 1; i <= k; ++i)
        value = value * (n - k + i) / i;
    return value;
}

} // namespace

// Dividing by Tau squared turns a stiffness into a mass. The bars multiply their stretch by Tau
// squared again, so the static pull of a bar does not depend on Tau. Tau must be set and non-zero
// before this call.
void FishCageDynamics::SetNetStiffness() {
    NetStiffnessFactor = 0.5 * NetSolidity * NetTwineDiameter * NetElasticModulus / (Tau * Tau);
}

void FishCageDynamics::SizeWorkData() {
    EdgeBlocks.assign(net.Edges.size(), M3::Zero());
    NodeBlocks.assign(static_cast<size_t>(net.NodeCount), M3::Zero());
    // Three entries per node, followed by six for the ring: force and moment, or linear and
    // angular acceleration.
    Forces = Eigen::VectorXd::Zero(3 * net.NodeCount + 6);
    Accelerations = Eigen::VectorXd::Zero(3 * net.NodeCount + 6);
    AddCDValues.assign(static_cast<size_t>(InCDNum), 0.0);
    RingCouplings.reserve(net.BottomNodes.size());
    // The ring's coupling entries are appended by increasing node column.
    RingCouplingOrder.resize(net.BottomNodes.size());
    for (size_t w = 0; w < net.BottomNodes.size(); ++w)
        RingCouplingOrder[w] = static_cast<int>(w);
    // The sort moves link indices, not nodes, because RingCouplings is indexed by link. Bottom
    // nodes {7, 5, 6} give the order {1, 2, 0}.
    std::stable_sort(RingCouplingOrder.begin(), RingCouplingOrder.end(),
                     [this](int a, int b) { return net.BottomNodes[a] < net.BottomNodes[b]; });
}

bool FishCageDynamics::ComputeAccelerations(double t, const double* X) {
    Forces.setZero();
    // Read once per evaluation, since DragCoefficient needs these values for each node and may run
    // twice per node.
    for (int k = 0; k < InCDNum; ++k)
        AddCDValues[static_cast<size_t>(k)] = AddCD[static_cast<size_t>(k)]->GetValues(t, X)[0];
    std::fill(std::begin(NetLoadSums), std::end(NetLoadSums), 0.0);
    // Has to precede the bars and links: it overwrites the node blocks left by the last
    // evaluation, while the later calls add to them.
    NodeLoads(t, X);
    NetBars();
    TopConnections(t, X);
    PortConnections(t, X);
    // Comes before BottomRingLinks, which adds the links' reactions and blocks on top of RingLoad
    // and RingBlock.
    ring.ComputeLoads(RingLoad, RingBlock, t, X);
    // Stays empty when the ring is replaced by plain weights; AssembleAndSolve then leaves the
    // coupling entries out.
    RingCouplings.clear();
    BottomRingLinks(t, X);
    // A rigid cage does not move, so its accelerations are not needed.
    return net.RigidCage || AssembleAndSolve();
}

// Gives a force some added mass, large along its direction and small across it, so that it cannot
// accelerate a light node too violently within a step. A force (0, 0, 100) with Tau = 20 gives 4 *
// 100 / 20 = 20 and so the diagonal (2, 2, 22).
M3 FishCageDynamics::StabilisingBlock(const V3& F) const {
    const double size = F.norm();
    // Written as a negated comparison so that a NaN size also ends here, as does a zero force,
    // which has no direction.
    if (!(size > 0.0))
        return M3::Zero();
    const V3 f = F / size;
    return (4.0 * size / Tau) * (f * f.transpose() + 0.1 * M3::Identity());
}

// F points from B to A, so the caller subtracts it from A and adds it to B to pull the two
// together. The small terms along the node normals damp and weight the motion out of the net's
// plane, which the bar's own direction does not cover.
FishCageDynamics::Element FishCageDynamics::NetBarElement(const Vector3& pA, const Vector3& pB,
                                                          const Vector3& vA, const Vector3& vB,
                                                          const Vector3& nA, const Vector3& nB,
                                                          double L0, double uRef, double m) const {
    const V3 delta = pA - pB;
    // The added length keeps the divisions finite when both ends coincide.
    const double L = delta.norm() + kTinyLength;
    const V3 e = delta / L;
    const V3 dv = vA - vB;
    const double u = e.dot(dv);
    // The centripetal part: squared speed across the bar over its length. With dv = (3, 4, 0), e =
    // (1, 0, 0) and L = 2, u is 3 and turning is (25 - 9) / 2 = 8.
    const double turning = (dv - u * e).dot(dv) / L;
    // A bar shorter than L0 gets no push from its length, but its rate and turning terms and its
    // block stay, unlike a slack TensionLink. uRef is the lengthening rate that is not damped.
    const double lambda = turning + Tau * (Tau * std::max(0.0, L - L0) + 2.0 * (u - uRef));
    Element out;
    out.F = m * lambda * e + 2.0 * (0.001 * m) * Tau * (dv.dot(nA) * nA + dv.dot(nB) * nB);
    out.K = m * e * e.transpose() + 0.001 * m * (nA * nA.transpose() + nB * nB.transpose());
    return out;
}

FishCageDynamics::Element FishCageDynamics::TensionLink(const Vector3& pA, const Vector3& pB,
                                                        const Vector3& vA, const Vector3& vB,
                                                        const Vector3& nA, const Vector3& nB,
                                                        double L0, double uRef, double m) const {
    const V3 delta = pA - pB;
    const double L = delta.norm();
    // The second test matters when L0 is zero or negative, as a winch can make it: a link of no
    // length would then count as stretched and be divided by zero.
    if (L - L0 <= 0.0 || L <= kTinyLength)
        return Element{V3::Zero(), M3::Zero()}; // slack
    const V3 e = delta / L;
    const V3 dv = vA - vB;
    const double u = e.dot(dv);
    const double turning = (dv - u * e).dot(dv) / L;
    const double lambda = turning + Tau * (Tau * (L - L0) + 2.0 * (u - uRef));
    Element out;
    out.F = m * lambda * e + 2.0 * (0.001 * m) * Tau * (dv.dot(nA) * nA + dv.dot(nB) * nB);
    out.K = m * e * e.transpose() + 0.001 * m * (nA * nA.transpose() + nB * nB.transpose());
    return out;
}

// Works in a fixed order: v is reduced first, then the normal and angle are taken from the reduced
// flow, and C0 last from its speed. Since v is changed in place, the caller's later drag uses the
// reduced flow too.
void FishCageDynamics::DragCoefficient(int i, V3& v, const V3& current, double& C0, double& theta,
                                       V3& n) const {
    const V3& normal = net.NodeNormals[static_cast<size_t>(i)];
    const bool skirt = net.SkirtDepth > 0.0 && i <= net.SkirtNode;
    // Shading by the net upstream, and the overrides; the vertical flow is never reduced.
    const double shade = InputCD[1] < kNotGiven ? InputCD[1] : 0.0;
    if (InputCD[1] < kNotGiven) {
        v.x() -= shade * current.x();
        v.y() -= shade * current.y();
    }
    if (current.x() * normal.x() + current.y() * normal.y() > 0.0) {
        // The current leaves the cage through this side of the net.
        const double c = InputCD[2] < kNotGiven
                             ? (1.0 - shade) * InputCD[2]
                             : (skirt ? SkirtCD[1] : VelocityReductionCoefficient);
        v.x() -= c * current.x();
        v.y() -= c * current.y();
    }
    // Turning n so that n.v is not negative makes the angle run from 0, flow straight through the
    // net, to 90 degrees, flow along it.
    n = normal.dot(v) < 0.0 ? V3(-normal) : normal;
    const V3 vn = n.dot(v) * n;
    // Near zero when the flow is at rest or runs along the net, where the quotient below would be
    // undefined. For v = (1, 0, 1) and n = (1, 0, 0) the quotient is 1 / 1.414, so theta is 45
    // degrees; the cap at 1 absorbs rounding before asin.
    const double product = v.norm() * vn.norm();
    theta = product < 1e-8 ? 1.5533430342749535 // 89 degrees
                           : std::asin(std::min(1.0, v.cross(vn).norm() / product));
    // Screen drag from the twine's cylinder drag, the flow speeded up through the meshes.
    C0 = NetScreenDragCoefficient(v.norm(), NetTwineDiameter, std::min(0.5, NetSolidity),
                                  TwineFitForm::Powers);
    // The later assignment wins: a skirt value replaces the screen drag, and a given InputCD[0]
    // replaces both. The factors below multiply whichever was chosen.
    if (skirt)
        C0 = SkirtCD[0];
    if (InputCD[0] < kNotGiven)
        C0 = InputCD[0];
    // Input k covers the nodes after InCDNode[k - 1] up to and including InCDNode[k]. With
    // InCDNode = {15, 31}, node 16 takes the second input, and a value of 0.5 there raises C0 by
    // half; nodes beyond 31 are unchanged.
    for (int k = 0; k < InCDNum; ++k) {
        const int from = k == 0 ? -1 : InCDNode[static_cast<size_t>(k - 1)];
        if (from < i && i <= InCDNode[static_cast<size_t>(k)])
            C0 *= 1.0 + AddCDValues[static_cast<size_t>(k)];
    }
}

// The obstacle step comes last because it interpolates the NodeDragCoefficient values that
// NetNodeLoads has just written.
void FishCageDynamics::NodeLoads(double t, const double* X) {
    NetNodeLoads(t, X);
    if (net.ModelBottom)
        ApexLoads(t, X);
    if (PortDragCoefficient)
        ObstacleDragCoefficients();
}

void FishCageDynamics::NetNodeLoads(double t, const double* X) {
    // With a modelled bottom the last node is left out here, and ApexLoads handles the apex.
    const int N = net.NodeCount, last = net.ModelBottom ? N - 1 : N;
    const double d = NetTwineDiameter, rho = NetMaterialDensity;
    for (int i = 0; i < last; ++i) {
        const double A = net.NodeArea[static_cast<size_t>(i)];
        const V3& p = net.NodePositions[static_cast<size_t>(i)];
        const V3& normal = net.NodeNormals[static_cast<size_t>(i)];
        M3& block = NodeBlocks[static_cast<size_t>(i)];
        // Twine mass, and added mass normal to the net only.
        block =
            A * rho * d * M3::Identity() + A * kSeaWaterDensity * d * normal * normal.transpose();
        // Without an environment both stay zero, so the net feels drag from its own motion alone.
        V3 fluid = V3::Zero(), current = V3::Zero();
        if (Environment != nullptr) {
            const Vec3 at{p.x(), p.y(), p.z()};
            Vec3 u{};
            Environment->GetFluidVelocity(t, X, at, u);
            fluid = V3(u.x, u.y, u.z);
            Environment->GetCurrentVelocity(t, X, at, u);
            current = V3(u.x, u.y, 0.0);
        }
        // Flow relative to the moving node. The current is passed separately because the shading
        // removes parts of the current, not of the waves or of the node's motion.
        V3 v = fluid - net.NodeVelocities[static_cast<size_t>(i)], n;
        double C0, theta;
        DragCoefficient(i, v, current, C0, theta, n);
        // Drag and lift of an inclined net panel.
        const double CD = C0 * (0.9 * std::cos(theta) + 0.1 * std::cos(3.0 * theta));
        // Lift vanishes for flow straight through the net and for flow along it. At 45 degrees the
        // angle factor is 1, as sin(90) = 1 and sin(180) = 0.
        const double CL = (C0 / 2.0 - 2.0 * kPi * C0 / (2.0 * C0 + 32.0)) / std::sqrt(2.0) *
                          (std::sin(2.0 * theta) + 0.1 * std::sin(4.0 * theta));
        const double speed = v.norm();
        V3 ed = V3::Zero(), el = V3::Zero(), f = V3::Zero();
        if (speed >= 1e-6) {
            ed = v / speed;
            // This double product is the part of n across the flow, scaled by the speed squared.
            // It vanishes when v and n are parallel, and then el stays zero because lift has no
            // direction.
            const V3 lift = v.cross(n).cross(v);
            if (lift.norm() >= 1e-6)
                el = lift.normalized();
            // Dividing by the solidity turns the twine area back into net area.
            f = (CD * ed + CL * el) * speed * speed / NetSolidity;
        }
        // Submerged weight of the twine, positive downwards, plus the flow load.
        V3 F = V3(0.0, 0.0, (rho - kSeaWaterDensity) * kGravity * A * d) + 512.5 * A * f;
        const double size = f.norm();
        if (size > 0.0) {
            const V3 fhat = f / size;
            // The same block as StabilisingBlock for the flow load, since 2050 is 4 * 512.5. The
            // weight gets no such block.
            block += (2050.0 * A * size / Tau) * (fhat * fhat.transpose() + 0.1 * M3::Identity());
        }
        Forces.segment<3>(3 * i) += F;
        const double D = 512.5 * A;
        // Drag, lift and total magnitude. They are added up as scalars, so loads on opposite sides
        // of the cage do not cancel.
        const double sums[3] = {D * ed.dot(f), D * el.dot(f), D * size};
        const bool skirt = net.SkirtDepth > 0.0 && i <= net.SkirtNode;
        for (int k = 0; k < 3; ++k) {
            if (skirt) {
                // Slots 3 to 5 hold the skirt and 0 to 2 the rest of the net. Slots 6 to 8 repeat
                // the part of that rest down to DepthOutputNode, and stay zero when it is -1.
                NetLoadSums[3 + k] += sums[k];
            } else {
                NetLoadSums[k] += sums[k];
                if (i <= DepthOutputNode)
                    NetLoadSums[6 + k] += sums[k];
            }
        }
        if (PortDragCoefficient) {
            // The same coefficient for the current alone.
            V3 vc = current, nc;
            double Cc0, thetaC;
            // vc has to be a copy: DragCoefficient reduces it in place while still reading the
            // unreduced current.
            DragCoefficient(i, vc, current, Cc0, thetaC, nc);
            NodeDragCoefficient[static_cast<size_t>(i)] =
                Cc0 * (0.9 * std::cos(thetaC) + 0.1 * std::cos(3.0 * thetaC));
        }
    }
}

// Assigns the apex's block afresh, so it must run before the bars and links add to it. Drag
// follows from the node's own velocity; neither waves nor current enter.
void FishCageDynamics::ApexLoads(double t, const double* X) {
    const double d = NetTwineDiameter, rho = NetMaterialDensity;
    // The apex: still-water drag and the bottom weight or connection force.
    const int k = net.ApexNode;
    const double A = net.NodeArea[static_cast<size_t>(k)];
    const V3& normal = net.NodeNormals[static_cast<size_t>(k)];
    const V3& v = net.NodeVelocities[static_cast<size_t>(k)];
    M3& block = NodeBlocks[static_cast<size_t>(k)];
    block = A * rho * d * M3::Identity() + A * kSeaWaterDensity * d * normal * normal.transpose();
    V3 F(0.0, 0.0, (rho - kSeaWaterDensity) * kGravity * A * d);
    const V3 g = -v * v.norm();
    if (g.norm() >= 1e-6) {
        const V3 ghat = g.normalized();
        F += 512.5 * A * g;
        block += (2050.0 * A * g.norm() / Tau) * (ghat * ghat.transpose() + 0.1 * M3::Identity());
    }
    // A negative BottomForce is a switch, not an upward load: the force then comes from the port.
    if (BottomForce < 0.0) {
        const V3 FB = PortVector(BottomConnectionForce, t, X);
        F += FB;
        block += StabilisingBlock(FB);
    } else {
        // The input scales the bottom weight: 0.2 turns 981 N into 1177.2 N.
        const double s = InNetStiffness ? AddNetStiffness->GetValues(t, X)[0] : 0.0;
        F.z() += (1.0 + s) * BottomForce;
        block += (4.0 * std::abs((1.0 + s) * BottomForce) / Tau) *
                 V3(0.1, 0.1, 1.1).asDiagonal().toDenseMatrix();
    }
    Forces.segment<3>(3 * k) += F;
}

// For each node of the chosen ring, interpolates coefficient and position to the obstacle's depth,
// using the node one ring below or above. Without such a neighbour the node's own values are
// written.
void FishCageDynamics::ObstacleDragCoefficients() {
    const int N = net.NodeCount;
    // Coefficients along the ring of the net node nearest to the obstacle, at its depth.
    const int C = net.NodesPerRing;
    int entry = 0;
    for (int i = std::max(0, net.ObstacleRingFirst); i <= net.ObstacleRingLast && i < N - 1; ++i) {
        // TopDragCoefficient has four values per top node, so further nodes would write past its
        // end.
        if (entry >= net.TopNodeCount)
            break;
        const V3& pi = net.NodePositions[static_cast<size_t>(i)];
        const double zs = net.ObstacleDepth;
        double c = NodeDragCoefficient[static_cast<size_t>(i)];
        V3 point = pi;
        int j = -1;
        double w = 0.0;
        if (zs >= pi.z() && i + C < N) {
            j = i + C;
            const V3& pj = net.NodePositions[static_cast<size_t>(j)];
            // Fraction of the way from node i down to node j. With depths 4 and 6 and the obstacle
            // at 5, w is 0.5 and c becomes the mean of both. It is not limited to 1, so a deeper
            // obstacle extrapolates.
            w = pj.z() != pi.z() ? (zs - pi.z()) / (pj.z() - pi.z()) : 0.0;
            point = pi + w * (pj - pi);
            c += w * (NodeDragCoefficient[static_cast<size_t>(j)] - c);
        } else if (zs < pi.z() && i - C >= 0) {
            j = i - C;
            const V3& pj = net.NodePositions[static_cast<size_t>(j)];
            // Here the fraction starts at the upper node j: depths 2 and 4 with the obstacle at
            // 3.5 give w = 0.75, so node i counts for three quarters.
            w = pi.z() != pj.z() ? (zs - pj.z()) / (pi.z() - pj.z()) : 0.0;
            point = pj + w * (pi - pj);
            const double cj = NodeDragCoefficient[static_cast<size_t>(j)];
            c = cj + w * (c - cj);
        }
        double* out = &TopDragCoefficient[4 * static_cast<size_t>(entry++)];
        out[0] = c;
        out[1] = point.x();
        out[2] = point.y();
        out[3] = point.z();
    }
}

// Writes each edge's coupling block afresh, while forces and diagonal blocks are added to what
// NodeLoads left.
void FishCageDynamics::NetBars() {
    for (size_t e = 0; e < net.Edges.size(); ++e) {
        // An edge packs two node indices of 16 bits each, the higher node in the upper half:
        // 0x00050002 joins nodes 2 and 5.
        const int a = static_cast<int>(net.Edges[e] & 0xFFFFu),
                  b = static_cast<int>(net.Edges[e] >> 16);
        const double L0 = net.EdgeRestLength[e];
        // The bar's mass grows with the mean net area of its two nodes and falls with its rest
        // length, which must not be zero.
        const double m =
            NetStiffnessFactor * 0.5 *
            (net.NodeArea[static_cast<size_t>(a)] + net.NodeArea[static_cast<size_t>(b)]) *
            net.MeshSize / (net.MeshArea * L0);
        const Element bar = NetBarElement(
            net.NodePositions[static_cast<size_t>(a)], net.NodePositions[static_cast<size_t>(b)],
            net.NodeVelocities[static_cast<size_t>(a)], net.NodeVelocities[static_cast<size_t>(b)],
            net.NodeNormals[static_cast<size_t>(a)], net.NodeNormals[static_cast<size_t>(b)], L0,
            0.0, m);
        Forces.segment<3>(3 * a) -= bar.F;
        Forces.segment<3>(3 * b) += bar.F;
        NodeBlocks[static_cast<size_t>(a)] += bar.K;
        NodeBlocks[static_cast<size_t>(b)] += bar.K;
        // With +K on both diagonals and -K between them, the bar resists only the difference of
        // the two accelerations; moving both ends together costs nothing.
        EdgeBlocks[e] = -bar.K;
    }
}

void FishCageDynamics::TopConnections(double t, const double* X) {
    // The sign of the length is a switch read by WinchConnections; the distance is its magnitude.
    const double L0 = std::abs(net.TopConnectionLength);
    const double ease = t < 60.0 ? t / 60.0 : 1.0; // the top is eased in over the first minute
    if (net.ExternalTopBody)
        TopBodyConnections(t, X, L0, ease);
    else if (net.ExternalTopConnection)
        ExternalTopConnections(t, X, L0, ease);
    else
        WinchConnections(t, X, L0);
}

// The outside point's motion is prescribed, so the link adds to the node's diagonal block alone
// and needs no coupling block.
FishCageDynamics::Vector3 FishCageDynamics::TopLink(int k, const Vector3& P, const Vector3& V,
                                                    double rest, double uRef, double scale) {
    const int i = net.TopNodes[static_cast<size_t>(k)];
    const V3& n = net.NodeNormals[static_cast<size_t>(i)];
    Element e = TensionLink(net.NodePositions[static_cast<size_t>(i)], P,
                            net.NodeVelocities[static_cast<size_t>(i)], V, n, n, rest, uRef,
                            NetStiffnessFactor);
    // Scaling force and block alike weakens the link without changing the acceleration it asks
    // for.
    e.F *= scale;
    e.K *= scale;
    Forces.segment<3>(3 * i) -= e.F;
    NodeBlocks[static_cast<size_t>(i)] += e.K;
    return e.F;
}

void FishCageDynamics::TopBodyConnections(double t, const double* X, double L0, double ease) {
    const int T = net.TopNodeCount;
    const V3 pb = PortVector(TopInBodyPos, t, X);
    const double* q = TopInBodyQuat->GetValues(t, X);
    const V3 qv(q[1], q[2], q[3]);
    V3 top = V3::Zero(), force = V3::Zero(), moment = V3::Zero();
    for (int k = 0; k < T; ++k) {
        const double a = 2.0 * kPi * k / T;
        const V3 r0 = V3(net.CageRadius * std::cos(a), net.CageRadius * std::sin(a), 0.0) +
                      V3(TopBodyOffset[0], TopBodyOffset[1], TopBodyOffset[2]);
        // Rotates r0 by a unit quaternion with the scalar first, without building a matrix. A
        // quarter turn about z, q = (0.7071, 0, 0, 0.7071), takes (1, 0, 0) through c = (0, 1.414,
        // 0) to (0, 1, 0).
        const V3 c = 2.0 * qv.cross(r0);
        const V3 r = r0 + q[0] * c + qv.cross(c);
        const V3 P = pb + r;
        // The top point counts as at rest here, so the damping acts on the node's own velocity.
        const V3 F = TopLink(k, P, V3::Zero(), L0, 0.0, ease);
        force += F;
        moment += (P - pb).cross(F);
        net.TopPoints[static_cast<size_t>(k)] = P;
        top += P;
    }
    for (int k = 0; k < 3; ++k) {
        TopBodyLoad[k] = force[k];
        TopBodyLoad[3 + k] = moment[k];
        net.InitialPosition[k] = top[k] / T;
    }
}

// With one port per top node each link uses the port's position and velocity at full strength.
// Otherwise the points are constructed, and ease applies.
void FishCageDynamics::ExternalTopConnections(double t, const double* X, double L0, double ease) {
    const int T = net.TopNodeCount;
    const int M = net.ExternalTopConnectionNumber;
    V3 top = V3::Zero();
    if (M == T) {
        for (int k = 0; k < T; ++k) {
            const V3 P = PortVector(net.TopInPosPorts[static_cast<size_t>(k)], t, X);
            const V3 V = PortVector(net.TopInVelPorts[static_cast<size_t>(k)], t, X);
            const V3 F = TopLink(k, P, V, L0, 0.0, 1.0);
            for (int a = 0; a < 3; ++a)
                TopConnectionForce[3 * static_cast<size_t>(k) + a] = F[a];
            top += P;
        }
    } else {
        top = CircleTopConnections(t, X, L0, ease);
    }
    for (int k = 0; k < 3; ++k)
        net.InitialPosition[k] = top[k] / T;
}

// Needs T = M * n, and T + 1 entries in both point arrays, the last repeating the first to close
// the ring. The points between the ports are kept from the previous evaluation, so the result
// depends on earlier calls.
FishCageDynamics::Vector3 FishCageDynamics::CircleTopConnections(double t, const double* X,
                                                                 double L0, double ease) {
    const int T = net.TopNodeCount, M = net.ExternalTopConnectionNumber;
    V3 top = V3::Zero();
    // Fewer connection points than top nodes: the top ring between them follows
    // Bezier curves through the previous circle points, on a circle about their mean.
    const int n = net.NodesPerTopConnection;
    V3 c = V3::Zero();
    for (int j = 0; j < M; ++j) {
        const V3 P = PortVector(net.TopInPosPorts[static_cast<size_t>(j)], t, X);
        net.TopCirclePoints[static_cast<size_t>(j * n)] = P;
        c += P;
    }
    c /= M;
    net.TopCirclePoints[static_cast<size_t>(T)] = net.TopCirclePoints[0];
    double rho = 0.0;
    for (int j = 0; j < M; ++j) {
        const V3& P = net.TopCirclePoints[static_cast<size_t>(j * n)];
        rho += std::hypot(P.x() - c.x(), P.y() - c.y());
    }
    rho /= M;
    // Starts from the cage's own radius and blends to the measured one. At t = 15 with radii 25
    // and 29 this is 0.75 * 25 + 0.25 * 29 = 26.
    if (t < 60.0)
        rho = (1.0 - t / 60.0) * net.CageRadius + (t / 60.0) * rho;
    // Each span between two ports is one curve of degree n. Neighbouring spans write their shared
    // point twice with the same value, since pow(0, 0) is 1 and the curve ends on its control
    // points.
    for (int h = 0; h < M; ++h)
        for (int g = 0; g <= n; ++g) {
            const double s = static_cast<double>(g) / n;
            V3 point = V3::Zero();
            for (int k = 0; k <= n; ++k)
                point += Binomial(n, k) * std::pow(1.0 - s, n - k) * std::pow(s, k) *
                         net.TopCirclePoints[static_cast<size_t>(h * n + k)];
            net.TopPoints[static_cast<size_t>(h * n + g)] = point;
        }
    // Replaces x and y by evenly spaced circle points, so just the height of the curves survives.
    for (int k = 0; k < T; ++k) {
        const double a = 2.0 * kPi * k / T;
        net.TopPoints[static_cast<size_t>(k)].x() = rho * std::cos(a) + c.x();
        net.TopPoints[static_cast<size_t>(k)].y() = rho * std::sin(a) + c.y();
    }
    net.TopPoints[static_cast<size_t>(T)] = net.TopPoints[0];
    for (int k = 0; k < T; ++k) {
        const V3 P = net.TopPoints[static_cast<size_t>(k)];
        const V3 F = TopLink(k, P, V3::Zero(), L0, 0.0, ease);
        for (int a = 0; a < 3; ++a)
            TopConnectionForce[3 * static_cast<size_t>(k) + a] = F[a];
        // Becomes the control point of the next evaluation, unless a port overwrites it.
        net.TopCirclePoints[static_cast<size_t>(k)] = P;
        top += P;
    }
    net.TopCirclePoints[static_cast<size_t>(T)] = net.TopPoints[static_cast<size_t>(T)];
    return top;
}

// A negative TopConnectionLength enables the winch, which shortens the links from the start time
// on. With length 5, speed 0.1 and start 10, at t = 40 the rest length is L0 - 3; once more than 5
// would be wound in, it stays at L0 - 5.
void FishCageDynamics::WinchConnections(double t, const double* X, double L0) {
    const int T = net.TopNodeCount;
    const double length = WinchLength->GetValues(t, X)[0];
    const double speed = WinchSpeed->GetValues(t, X)[0];
    const double start = WinchTime->GetValues(t, X)[0];
    double rest = L0, uRef = 0.0;
    if (net.TopConnectionLength < 0.0 && t > start) {
        const double paid = (t - start) * speed;
        if (paid > length) {
            rest -= length;
        } else {
            rest -= paid;
            // The rest length shrinks at this rate, so the link damps the deviation from winding
            // instead of the winding itself.
            uRef = -speed;
        }
    }
    for (int k = 0; k < T; ++k) {
        double P[3];
        net.TopConnectionPoint(k, t, X, P);
        TopLink(k, V3(P[0], P[1], P[2]), V3::Zero(), rest, uRef, 1.0);
    }
}

// Two independent couplings: a given position yields a link force as output, and a given force
// yields the node's position and velocity as output.
void FishCageDynamics::PortConnections(double t, const double* X) {
    if (PortPositionToForce)
        for (int j = 0; j < PortInPosNum; ++j) {
            const int i = PortInPosIndex[static_cast<size_t>(j)];
            const V3& n = net.NodeNormals[static_cast<size_t>(i)];
            const Element e =
                TensionLink(net.NodePositions[static_cast<size_t>(i)],
                            PortVector(PortInPosPorts[static_cast<size_t>(j)], t, X),
                            net.NodeVelocities[static_cast<size_t>(i)],
                            PortVector(PortInVelPorts[static_cast<size_t>(j)], t, X), n, n,
                            std::abs(PortInPosConnectionLength), 0.0, NetStiffnessFactor);
            Forces.segment<3>(3 * i) -= e.F;
            NodeBlocks[static_cast<size_t>(i)] += e.K;
            for (int a = 0; a < 3; ++a)
                PortConnectionForce[3 * static_cast<size_t>(j) + a] = e.F[a];
        }
    if (PortForceToPosition)
        for (int j = 0; j < PortInForceNum; ++j) {
            const int i = PortInForceIndex[static_cast<size_t>(j)];
            const V3 F = PortVector(PortInForcePorts[static_cast<size_t>(j)], t, X);
            if (F.norm() > 1e-6) {
                Forces.segment<3>(3 * i) += F;
                NodeBlocks[static_cast<size_t>(i)] += StabilisingBlock(F);
            }
            // Written even when the force was too small to apply, so the other side receives the
            // node's motion in each evaluation.
            for (int a = 0; a < 3; ++a) {
                PortForceNodePosition[3 * static_cast<size_t>(j) + a] =
                    net.NodePositions[static_cast<size_t>(i)][a];
                PortForceNodeVelocity[3 * static_cast<size_t>(j) + a] =
                    net.NodeVelocities[static_cast<size_t>(i)][a];
            }
        }
}

void FishCageDynamics::BottomRingLinks(double t, const double* X) {
    const int B = net.BottomNodeCount;
    const double b = NetStiffnessFactor;
    // Fills a 3x3 part of the row-wise 6x6 ring block. The upper right part is never filled by the
    // links, because AssembleAndSolve reads the lower triangle.
    const auto addBlock = [this](int row, int col, const M3& block, double sign) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                RingBlock[6 * (row + r) + col + c] += sign * block(r, c);
    };
    // Enters one link in four places: the node's block and force, the coupling record, the ring's
    // block, and the ring's load with the opposite reaction.
    const auto couple = [&](int i, const FishCageBottomRing::LinkResult& link, const V3& fr,
                            const M3& Kt) {
        NodeBlocks[static_cast<size_t>(i)] += link.K;
        Forces.segment<3>(3 * i) -= link.f;
        std::array<double, 18> record;
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 3; ++q) {
                // Stored transposed: the record's row is the node's axis and its column the ring's
                // unknown, as the ring's columns of S need it.
                record[6 * static_cast<size_t>(c) + q] = -Kt(q, c);
                record[6 * static_cast<size_t>(c) + 3 + q] = link.B(q, c);
            }
        RingCouplings.push_back(record);
        addBlock(0, 0, Kt, 1.0);
        addBlock(3, 0, link.B, -1.0);
        addBlock(3, 3, link.A, 1.0);
        for (int a = 0; a < 3; ++a) {
            RingLoad[a] += fr[a];
            RingLoad[3 + a] -= link.m[a];
        }
    };
    // Which side of 1.0 this force lies on decides whether coupling entries exist, so it must not
    // cross over after the first solve. Returning here also leaves the ring's six entries of
    // Forces at zero.
    if (ring.BottomRingForce > 1.0) {
        // A plain weight on every bottom-ring node; the ring stays out of the system.
        const M3 block = (4.0 * std::abs(ring.BottomRingForce) / Tau) *
                         V3(0.1, 0.1, 1.1).asDiagonal().toDenseMatrix();
        for (int i : net.BottomNodes) {
            Forces[3 * i + 2] += ring.BottomRingForce;
            NodeBlocks[static_cast<size_t>(i)] += block;
        }
        return;
    }
    for (int w = 0; w < B; ++w) {
        const int i = net.BottomNodes[static_cast<size_t>(w)];
        const FishCageBottomRing::NodeLink held =
            ring.LinkOfNode(w, net.NodePositions[static_cast<size_t>(i)],
                            net.NodeVelocities[static_cast<size_t>(i)], b, t, X);
        // A link may load a second node as well; a negative index means there is none.
        if (held.DepthNode >= 0) {
            NodeBlocks[static_cast<size_t>(held.DepthNode)] += held.Kd;
            Forces.segment<3>(3 * held.DepthNode) -= held.fd;
        }
        couple(i, held.link, held.fr, held.Kt);
    }
    // Copied after the loop, when RingLoad holds the ring's own loads and the reactions of its
    // links.
    for (int a = 0; a < 6; ++a)
        Forces[3 * net.NodeCount + a] += RingLoad[a];
}

bool FishCageDynamics::AssembleAndSolve() {
    const int N = net.NodeCount, n = 3 * N + 6;
    const bool first = SystemMatrix.nonZeros() == 0;
    if (first) {
        SystemMatrix.resize(n, n);
        // Nine entries per edge, six for each node's triangle, 18 per ring link and 21 for the
        // ring's triangle.
        SystemMatrix.reserve(9 * net.EdgeCount + 6 * N + 18 * net.BottomNodeCount + 21);
        // Counts the edges per higher node and sums them up, so node b owns edges EdgeFirst[b] up
        // to EdgeFirst[b + 1]. Higher nodes 1, 2, 2 with N = 3 give {0, 0, 1, 3}. This needs the
        // edges sorted by higher node, then by lower node.
        EdgeFirst.assign(static_cast<size_t>(N) + 1, 0);
        for (uint32_t edge : net.Edges)
            ++EdgeFirst[(edge >> 16) + 1];
        for (int b = 0; b < N; ++b)
            EdgeFirst[static_cast<size_t>(b) + 1] += EdgeFirst[static_cast<size_t>(b)];
    }
    // S's lower-triangle rows in row order are the upper triangle's columns: the first
    // evaluation inserts them, every later one overwrites the values in the same order.
    double* values = SystemMatrix.valuePtr();
    size_t next = 0;
    // Later evaluations write by position alone and ignore row and column, so the loops below must
    // visit the entries in exactly the order of the first one.
    const auto put = [&](int row, int column, double value) {
        if (first)
            SystemMatrix.insertBack(row, column) = value;
        else
            values[next++] = value;
    };
    for (int b = 0; b < N; ++b)
        for (int r = 0; r < 3; ++r) {
            const int column = 3 * b + r;
            if (first)
                SystemMatrix.startVec(column);
            // Lower nodes come before the diagonal block, because insertBack accepts rows in
            // increasing order within a column.
            for (int e = EdgeFirst[static_cast<size_t>(b)];
                 e < EdgeFirst[static_cast<size_t>(b) + 1]; ++e) {
                const int l = static_cast<int>(net.Edges[static_cast<size_t>(e)] & 0xFFFFu);
                for (int c = 0; c < 3; ++c)
                    put(3 * l + c, column, EdgeBlocks[static_cast<size_t>(e)](r, c));
            }
            for (int c = 0; c <= r; ++c)
                put(3 * b + c, column, NodeBlocks[static_cast<size_t>(b)](r, c));
        }
    for (int q = 0; q < 6; ++q) {
        const int column = 3 * N + q;
        if (first)
            SystemMatrix.startVec(column);
        if (!RingCouplings.empty())
            for (int w : RingCouplingOrder)
                for (int c = 0; c < 3; ++c)
                    put(3 * net.BottomNodes[static_cast<size_t>(w)] + c, column,
                        RingCouplings[static_cast<size_t>(w)][6 * static_cast<size_t>(c) + q]);
        // Takes row q of RingBlock up to its diagonal as column q of the upper triangle, which
        // holds by symmetry.
        for (int p = 0; p <= q; ++p)
            put(3 * N + p, column, RingBlock[6 * q + p]);
    }
    if (first) {
        SystemMatrix.finalize();
        // The ordering depends on the pattern alone, so it is computed once and reused by each
        // later factorisation.
        SystemSolver.analyzePattern(SystemMatrix);
        if (SystemSolver.info() != Eigen::Success)
            return false;
    }
    SystemSolver.factorize(SystemMatrix);
    if (SystemSolver.info() != Eigen::Success)
        return false;
    Accelerations = SystemSolver.solve(Forces);
    // The finite check catches NaN or infinity from the loads that the solver itself does not
    // report. Accelerations are already overwritten when this returns false.
    return SystemSolver.info() == Eigen::Success && Accelerations.allFinite();
}

void FishCageDynamics::WriteDerivatives(const double* X, double* dX) const {
    const int N = net.NodeCount, first = net.NetPositionIndex, velocities = net.NetVelocityIndex;
    if (net.RigidCage) {
        std::fill(dX + first, dX + first + 3 * N, 0.0);
        std::fill(dX + velocities, dX + velocities + 3 * N, 0.0);
        ring.HoldState(dX);
    } else {
        // Positions one step ahead: velocity plus one step of acceleration.
        for (int k = 0; k < 3 * N; ++k) {
            // An explicit step with this derivative moves the position with the velocity at the
            // end of the step. With velocity 1, acceleration 2 and a step of 0.01 it is 1.02; a
            // StepSize of 0 gives the plain velocity.
            dX[first + k] = X[velocities + k] + Accelerations[k] * StepSize;
            dX[velocities + k] = Accelerations[k];
        }
        // In these modes the ring's solved acceleration is not used for its state.
        if (ring.ExternalChain || ring.ExternalBottomRing || ring.BottomRingInputState)
            ring.HoldState(dX);
        else
            ring.StateDerivative(Accelerations.data() + 3 * N, dX);
    }
    // Runs for rigid cages too, after the ring's own derivatives are written.
    ring.ChainPointDerivatives(X, dX);
}

} // namespace Fish
