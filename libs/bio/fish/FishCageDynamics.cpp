// The net cage's derivative: node loads, bars and connections, the bottom ring and its links,
// and one sparse solve S a = F for the accelerations of all nodes and of the ring.
//
// Every bar and link is a stabilised constraint rather than a spring: its block enters S as
// added mass and its force is that mass times tau^2 stretch + 2 tau rate (+ turning terms),
// so that each behaves as a critically damped constraint of rate Tau that a fixed step of
// 1 / (2 pi Tau) follows. Loads are in N, z down; "the node's force" is its entry of F.
#include "CEnvironment.h"
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "FishCage.h"
#include "ISignalPort.h"
#include "IStateUpdater.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "TimeReached.h"

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <fstream>

namespace Fish {

namespace {

typedef Eigen::Vector3d V3;
typedef Eigen::Matrix3d M3;

const double kTiny = 2.220446049250313e-16; // 2^-52
const double kNotGiven = 1e6;               // InputCD values at or above it are not given

V3 Port(ISignalPort* port, double t, const double* X) {
    const double* v = port->GetValues(t, X);
    return V3(v[0], v[1], v[2]);
}

double Binomial(int n, int k) {
    double value = 1.0;
    for (int i = 1; i <= k; ++i)
        value = value * (n - k + i) / i;
    return value;
}

} // namespace

M3 FishCage::StabilisingBlock(const V3& F) const {
    const double size = F.norm();
    if (!(size > 0.0))
        return M3::Zero();
    const V3 f = F / size;
    return (4.0 * size / Tau) * (f * f.transpose() + 0.1 * M3::Identity());
}

FishCage::Element FishCage::NetBarElement(const Vector3& pA, const Vector3& pB, const Vector3& vA,
                                          const Vector3& vB, const Vector3& nA, const Vector3& nB,
                                          double L0, double uRef, double m) const {
    const V3 delta = pA - pB;
    const double L = delta.norm() + kTiny;
    const V3 e = delta / L;
    const V3 dv = vA - vB;
    const double u = e.dot(dv);
    const double turning = (dv - u * e).dot(dv) / L;
    const double lambda = turning + Tau * (Tau * std::max(0.0, L - L0) + 2.0 * (u - uRef));
    Element out;
    out.F = m * lambda * e + 2.0 * (0.001 * m) * Tau * (dv.dot(nA) * nA + dv.dot(nB) * nB);
    out.K = m * e * e.transpose() + 0.001 * m * (nA * nA.transpose() + nB * nB.transpose());
    return out;
}

FishCage::Element FishCage::TensionLink(const Vector3& pA, const Vector3& pB, const Vector3& vA,
                                        const Vector3& vB, const Vector3& nA, const Vector3& nB,
                                        double L0, double uRef, double m) const {
    const V3 delta = pA - pB;
    const double L = delta.norm();
    if (L - L0 <= 0.0 || L <= kTiny)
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

void FishCage::NetDerivative(double t, const double* X, double* dX) {
    const int N = NodeCount;
    for (int k = 0; k < 3 * N; ++k)
        if (!std::isfinite(X[NetPositionIndex + k]) || !std::isfinite(X[NetVelocityIndex + k]))
            throw CExceptions(
                "Simobject <" + OwnerName + ">: net node " + IntToString(k / 3) +
                " has a non-finite position or velocity at t = " + DoubleToString(t, 10));

    // 1-6: the ring's pose and the net's geometry.
    if (BottomRingInputState)
        Ring.ReadInputs(X, BottomRingInPos->GetValues(t, X), BottomRingInVel->GetValues(t, X));
    else
        Ring.ReadState(X);
#pragma omp parallel num_threads(2)
    RefreshNetGeometry(X);
    double depth = 0.0;
    for (int node : BottomNodes)
        depth += NodePositions[static_cast<size_t>(node)].z();
    BottomDepth = depth / BottomNodeCount;
    if (ModelBottom && !CheckBottomEdge)
        FitBottomSurface();
    for (double& u : BottomCurrent)
        u = 0.0;
    if (Environment != nullptr) {
        // Sampled under the cage, at the bottom-ring level.
        Vec3 u{};
        Environment->GetCurrentVelocity(
            t, X, Vec3{InitialPosition[0], InitialPosition[1], BottomDepth}, u);
        BottomCurrent[0] = u.x;
        BottomCurrent[1] = u.y;
        BottomCurrent[2] = u.z;
    }

    // 7-14: the loads and the blocks of S.
    Forces.setZero();
    for (int k = 0; k < InCDNum; ++k)
        AddCDValues[static_cast<size_t>(k)] = AddCD[static_cast<size_t>(k)]->GetValues(t, X)[0];
    std::fill(std::begin(NetLoadSums), std::end(NetLoadSums), 0.0);
    NodeLoads(t, X);
    NetBars();
    TopConnections(t, X);
    PortConnections(t, X);
    Ring.ComputeLoads(RingLoad, RingBlock, t, X);
    RingCouplings.clear();
    BottomRingLinks(t, X);

    // 15-16: a rigid cage does not move, so its accelerations are not needed.
    if (!RigidCage)
        AssembleAndSolve();
    WriteDerivatives(X, dX);
    UpdateOutputs(t, X, dX);
}

void FishCage::UpdateOutputs(double t, const double* X, double* dX) {
    const int N = NodeCount, B = BottomNodeCount;
    const auto P = [this](int i) -> const V3& { return NodePositions[static_cast<size_t>(i)]; };
    if (!ExternalChain && !ExternalBottomRing) {
        const M3 Q = Ring.Rotation();
        const V3 c(Ring.Position[0], Ring.Position[1], Ring.Position[2]);
        for (int w = 0; w < B; ++w) {
            const double a = 2.0 * kPi * w / B;
            const V3 point =
                c + Q * V3(Ring.MajorRadius * std::cos(a), Ring.MajorRadius * std::sin(a), 0.0);
            for (int k = 0; k < 3; ++k)
                RingPoints[3 * static_cast<size_t>(w) + k] = point[k];
        }
    }
    V3 Q2[2];
    for (int s = 0; s < 2; ++s) {
        const int k = RingOutColumns[s];
        Q2[s] = RingOutWeights[0] * V3(&RingPoints[3 * static_cast<size_t>(k)]) +
                (1.0 - RingOutWeights[0]) * P(BottomNodes[static_cast<size_t>(k)]);
    }
    const V3 ringOut = Q2[0] + RingOutWeights[1] * (Q2[1] - Q2[0]);
    V3 tip = V3::Zero(), tipVelocity = V3::Zero();
    if (ModelBottom) {
        tip = P(N - 1);
        tipVelocity = NodeVelocities[static_cast<size_t>(N - 1)];
    } else {
        for (int node : BottomNodes)
            tip += P(node) / B;
    }
    for (int k = 0; k < 3; ++k) {
        RingOutPosition[k] = ringOut[k];
        BottomTipPosition[k] = tip[k];
        BottomTipVelocity[k] = tipVelocity[k];
    }
    InterpolateNetPoint(NetOutNodes, NetOutWeights, NetOutPosition);
    for (int k = 0; k < NumNetOutPos; ++k)
        InterpolateNetPoint(&NetOutNodeList[4 * static_cast<size_t>(k)],
                            &NetOutWeightList[2 * static_cast<size_t>(k)],
                            &NetOutPositions[3 * static_cast<size_t>(k)]);
    // One volume per interval, at the first evaluation on or after each multiple of it.
    if (CalculateCageVolume && TimeReached(t, OutputCount * OutputTimeInterval, StepSize)) {
        CageVolume = Volume();
        CageVolumeRatio = CageVolume / InitialCageVolume;
        ++OutputCount;
    }
    if (CageNodeOutputTimeInterval > 0.0 &&
        TimeReached(t, CageNodeOutputCount * CageNodeOutputTimeInterval + CageNodeOutputTimeStart,
                    StepSize) &&
        TimeReached(t, CageNodeOutputTimeStart, StepSize) &&
        TimeWithin(t, CageNodeOutputTimeStop, StepSize)) {
        WriteNodeFile(t, X);
        ++CageNodeOutputCount;
    }
    if (!NetTrack || !NetTrackHeadingToPosition)
        return;
    const double t0 = NetTrackInitialTime[0], t1 = NetTrackInitialTime[1],
                 t2 = NetTrackInitialTime[2];
    const double* h = NetTrackHeading->GetValues(t, X);
    const double o = CageOrientation, psi = h[0] - o;
    if (t2 >= 0.0) {
        if (t < t1) {
            NetTrackPoint[0] = std::cos(h[4] - o) * (CageRadius - h[5]) + InitialPosition[0];
            NetTrackPoint[1] = std::sin(h[4] - o) * (CageRadius - h[5]) + InitialPosition[1];
            if (t < t0) {
                const double copy[6] = {NetTrackPoint[0], NetTrackPoint[1], h[3], 0.0, 0.0, psi};
                std::copy(copy, copy + 6, NetTrackPointCopy);
            }
        } else {
            NetTrackPoint[0] = X[NetTrackStateIndex];
            NetTrackPoint[1] = X[NetTrackStateIndex + 1];
        }
    } else {
        NetTrackPoint[0] = h[6];
        NetTrackPoint[1] = h[7];
        if (t < t0) {
            const double copy[6] = {h[6], h[7], h[3], 0.0, 0.0, psi};
            std::copy(copy, copy + 6, NetTrackPointCopy);
        }
    }
    NetTrackPoint[2] = h[3];
    NetTrackPoint[3] = NetTrackPoint[4] = 0.0;
    NetTrackPoint[5] = psi;
    // The heading turns the tracked point's velocity about z.
    V3 velocity;
    if (UseQuaternion)
        velocity = Eigen::Quaterniond(Eigen::AngleAxisd(psi, V3::UnitZ())) * V3(h[1], h[2], 0.0);
    else
        velocity = V3(std::cos(psi) * h[1] - std::sin(psi) * h[2],
                      std::sin(psi) * h[1] + std::cos(psi) * h[2], 0.0);
    std::copy(h, h + 6, NetTrackHeadingInitial);
    NetTrackCentre[2] = InitialPosition[0] - NetTrackCentre[0];
    NetTrackCentre[3] = InitialPosition[1] - NetTrackCentre[1];
    NetTrackCentre[0] = InitialPosition[0];
    NetTrackCentre[1] = InitialPosition[1];
    for (int k = 0; k < 3; ++k)
        dX[NetTrackStateIndex + k] = velocity[k];
}

void FishCage::WriteNodeFile(double t, const double* X) {
    const std::string path = CageNodeOutputFile + IntToString(WholeSeconds(t, StepSize)) + ".dat";
    std::ofstream file(path);
    if (!file.is_open()) {
        // Once per base name, so that a wrong folder shows without flooding the log.
        if (UnwritableNodeFile != CageNodeOutputFile && Logger != nullptr)
            Logger->Print("Simobject <" + OwnerName + ">: could not create the cage node file " +
                              path,
                          LogLevel::kWarning, true);
        UnwritableNodeFile = CageNodeOutputFile;
        return;
    }
    file << NodeCount << "\n";
    for (const V3& p : NodePositions)
        file << p.x() << "," << p.y() << "," << p.z() << "\n";
    file << TopNodeCount << "\n";
    for (int k = 0; k < TopNodeCount; ++k) {
        double point[3];
        TopConnectionPoint(k, t, X, point);
        file << point[0] << "," << point[1] << "," << point[2] << "\n";
    }
}

void FishCage::NetTrackStateUpdate(double t, const double* X, IStateUpdater* updater) {
    if (!NetTrack || !NetTrackHeadingToPosition || !(t < NetTrackInitialTime[2]))
        return;
    double values[2];
    if (t < NetTrackInitialTime[0]) {
        // Held on its start position.
        values[0] = NetTrackPoint[0];
        values[1] = NetTrackPoint[1];
    } else {
        // Carried along with the cage's top centre.
        values[0] = X[NetTrackStateIndex] + NetTrackCentre[2];
        values[1] = X[NetTrackStateIndex + 1] + NetTrackCentre[3];
    }
    updater->SetStates(NetTrackStateIndex, &values[0], 1);
    updater->SetStates(NetTrackStateIndex + 1, &values[1], 1);
}

void FishCage::DragCoefficient(int i, V3& v, const V3& current, double& C0, double& theta,
                               V3& n) const {
    const V3& normal = NodeNormals[static_cast<size_t>(i)];
    const bool skirt = SkirtDepth > 0.0 && i <= SkirtNode;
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
    n = normal.dot(v) < 0.0 ? V3(-normal) : normal;
    const V3 vn = n.dot(v) * n;
    const double product = v.norm() * vn.norm();
    theta = product < 1e-8 ? 1.5533430342749535 // 89 degrees
                           : std::asin(std::min(1.0, v.cross(vn).norm() / product));
    // Screen drag from the twine's cylinder drag, the flow speeded up through the meshes.
    const double Sc = std::min(0.5, NetSolidity);
    const double Re = std::clamp(v.norm() * NetTwineDiameter / ((1.0 - Sc) * 1e-6), 31.623, 1e4);
    const double x = std::log10(Re);
    const double Cc = -78.46675 + 254.73873 * x - 327.8864 * std::pow(x, 2) +
                      223.64577 * std::pow(x, 3) - 87.92234 * std::pow(x, 4) +
                      20.00769 * std::pow(x, 5) - 2.44894 * std::pow(x, 6) +
                      0.12479 * std::pow(x, 7);
    C0 = Cc * Sc * (2.0 - Sc) / (2.0 * (1.0 - Sc) * (1.0 - Sc));
    if (skirt)
        C0 = SkirtCD[0];
    if (InputCD[0] < kNotGiven)
        C0 = InputCD[0];
    for (int k = 0; k < InCDNum; ++k) {
        const int from = k == 0 ? -1 : InCDNode[static_cast<size_t>(k - 1)];
        if (from < i && i <= InCDNode[static_cast<size_t>(k)])
            C0 *= 1.0 + AddCDValues[static_cast<size_t>(k)];
    }
}

void FishCage::NodeLoads(double t, const double* X) {
    const int N = NodeCount, last = ModelBottom ? N - 1 : N;
    const double d = NetTwineDiameter, rho = NetMaterialDensity;
    for (int i = 0; i < last; ++i) {
        const double A = NodeArea[static_cast<size_t>(i)];
        const V3& p = NodePositions[static_cast<size_t>(i)];
        const V3& normal = NodeNormals[static_cast<size_t>(i)];
        M3& block = NodeBlocks[static_cast<size_t>(i)];
        // Twine mass, and added mass normal to the net only.
        block =
            A * rho * d * M3::Identity() + A * kSeaWaterDensity * d * normal * normal.transpose();
        V3 fluid = V3::Zero(), current = V3::Zero();
        if (Environment != nullptr) {
            const Vec3 at{p.x(), p.y(), p.z()};
            Vec3 u{};
            Environment->GetFluidVelocity(t, X, at, u);
            fluid = V3(u.x, u.y, u.z);
            Environment->GetCurrentVelocity(t, X, at, u);
            current = V3(u.x, u.y, 0.0);
        }
        V3 v = fluid - NodeVelocities[static_cast<size_t>(i)], n;
        double C0, theta;
        DragCoefficient(i, v, current, C0, theta, n);
        // Drag and lift of an inclined net panel.
        const double CD = C0 * (0.9 * std::cos(theta) + 0.1 * std::cos(3.0 * theta));
        const double CL = (C0 / 2.0 - 2.0 * kPi * C0 / (2.0 * C0 + 32.0)) / std::sqrt(2.0) *
                          (std::sin(2.0 * theta) + 0.1 * std::sin(4.0 * theta));
        const double speed = v.norm();
        V3 ed = V3::Zero(), el = V3::Zero(), f = V3::Zero();
        if (speed >= 1e-6) {
            ed = v / speed;
            const V3 lift = v.cross(n).cross(v);
            if (lift.norm() >= 1e-6)
                el = lift.normalized();
            // Dividing by the solidity turns the twine area back into net area.
            f = (CD * ed + CL * el) * speed * speed / NetSolidity;
        }
        V3 F = V3(0.0, 0.0, (rho - kSeaWaterDensity) * kGravity * A * d) + 512.5 * A * f;
        const double size = f.norm();
        if (size > 0.0) {
            const V3 fhat = f / size;
            block += (2050.0 * A * size / Tau) * (fhat * fhat.transpose() + 0.1 * M3::Identity());
        }
        Forces.segment<3>(3 * i) += F;
        const double D = 512.5 * A;
        const double sums[3] = {D * ed.dot(f), D * el.dot(f), D * size};
        const bool skirt = SkirtDepth > 0.0 && i <= SkirtNode;
        for (int k = 0; k < 3; ++k) {
            if (skirt) {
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
            DragCoefficient(i, vc, current, Cc0, thetaC, nc);
            NodeDragCoefficient[static_cast<size_t>(i)] =
                Cc0 * (0.9 * std::cos(thetaC) + 0.1 * std::cos(3.0 * thetaC));
        }
    }

    if (ModelBottom) {
        // The apex: still-water drag and the bottom weight or connection force.
        const int k = ApexNode;
        const double A = NodeArea[static_cast<size_t>(k)];
        const V3& normal = NodeNormals[static_cast<size_t>(k)];
        const V3& v = NodeVelocities[static_cast<size_t>(k)];
        M3& block = NodeBlocks[static_cast<size_t>(k)];
        block =
            A * rho * d * M3::Identity() + A * kSeaWaterDensity * d * normal * normal.transpose();
        V3 F(0.0, 0.0, (rho - kSeaWaterDensity) * kGravity * A * d);
        const V3 g = -v * v.norm();
        if (g.norm() >= 1e-6) {
            const V3 ghat = g.normalized();
            F += 512.5 * A * g;
            block +=
                (2050.0 * A * g.norm() / Tau) * (ghat * ghat.transpose() + 0.1 * M3::Identity());
        }
        if (BottomForce < 0.0) {
            const V3 FB = Port(BottomConnectionForce, t, X);
            F += FB;
            block += StabilisingBlock(FB);
        } else {
            const double s = InNetStiffness ? AddNetStiffness->GetValues(t, X)[0] : 0.0;
            F.z() += (1.0 + s) * BottomForce;
            block += (4.0 * std::abs((1.0 + s) * BottomForce) / Tau) *
                     V3(0.1, 0.1, 1.1).asDiagonal().toDenseMatrix();
        }
        Forces.segment<3>(3 * k) += F;
    }

    if (PortDragCoefficient) {
        // Coefficients along the ring of the net node nearest to the obstacle, at its depth.
        const int C = NodesPerRing;
        int entry = 0;
        for (int i = std::max(0, ObstacleRingFirst); i <= ObstacleRingLast && i < N - 1; ++i) {
            if (entry >= TopNodeCount)
                break;
            const V3& pi = NodePositions[static_cast<size_t>(i)];
            const double zs = ObstacleDepth;
            double c = NodeDragCoefficient[static_cast<size_t>(i)];
            V3 point = pi;
            int j = -1;
            double w = 0.0;
            if (zs >= pi.z() && i + C < N) {
                j = i + C;
                const V3& pj = NodePositions[static_cast<size_t>(j)];
                w = pj.z() != pi.z() ? (zs - pi.z()) / (pj.z() - pi.z()) : 0.0;
                point = pi + w * (pj - pi);
                c += w * (NodeDragCoefficient[static_cast<size_t>(j)] - c);
            } else if (zs < pi.z() && i - C >= 0) {
                j = i - C;
                const V3& pj = NodePositions[static_cast<size_t>(j)];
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
}

void FishCage::NetBars() {
    for (size_t e = 0; e < Edges.size(); ++e) {
        const int a = static_cast<int>(Edges[e] & 0xFFFFu), b = static_cast<int>(Edges[e] >> 16);
        const double L0 = EdgeRestLength[e];
        const double m = NetStiffnessFactor * 0.5 *
                         (NodeArea[static_cast<size_t>(a)] + NodeArea[static_cast<size_t>(b)]) *
                         MeshSize / (MeshArea * L0);
        const Element bar = NetBarElement(
            NodePositions[static_cast<size_t>(a)], NodePositions[static_cast<size_t>(b)],
            NodeVelocities[static_cast<size_t>(a)], NodeVelocities[static_cast<size_t>(b)],
            NodeNormals[static_cast<size_t>(a)], NodeNormals[static_cast<size_t>(b)], L0, 0.0, m);
        Forces.segment<3>(3 * a) -= bar.F;
        Forces.segment<3>(3 * b) += bar.F;
        NodeBlocks[static_cast<size_t>(a)] += bar.K;
        NodeBlocks[static_cast<size_t>(b)] += bar.K;
        EdgeBlocks[e] = -bar.K;
    }
}

void FishCage::TopConnections(double t, const double* X) {
    const int T = TopNodeCount;
    const double L0 = std::abs(TopConnectionLength);
    const double ease = t < 60.0 ? t / 60.0 : 1.0; // the top is eased in over the first minute
    const auto link = [&](int k, const V3& P, const V3& V, double rest, double uRef, double scale) {
        const int i = TopNodes[static_cast<size_t>(k)];
        const V3& n = NodeNormals[static_cast<size_t>(i)];
        Element e = TensionLink(NodePositions[static_cast<size_t>(i)], P,
                                NodeVelocities[static_cast<size_t>(i)], V, n, n, rest, uRef,
                                NetStiffnessFactor);
        e.F *= scale;
        e.K *= scale;
        Forces.segment<3>(3 * i) -= e.F;
        NodeBlocks[static_cast<size_t>(i)] += e.K;
        return e.F;
    };
    if (ExternalTopBody) {
        const V3 pb = Port(TopInBodyPos, t, X);
        const double* q = TopInBodyQuat->GetValues(t, X);
        const V3 qv(q[1], q[2], q[3]);
        V3 top = V3::Zero(), force = V3::Zero(), moment = V3::Zero();
        for (int k = 0; k < T; ++k) {
            const double a = 2.0 * kPi * k / T;
            const V3 r0 = V3(CageRadius * std::cos(a), CageRadius * std::sin(a), 0.0) +
                          V3(TopBodyOffset[0], TopBodyOffset[1], TopBodyOffset[2]);
            const V3 c = 2.0 * qv.cross(r0);
            const V3 r = r0 + q[0] * c + qv.cross(c);
            const V3 P = pb + r;
            const V3 F = link(k, P, V3::Zero(), L0, 0.0, ease);
            force += F;
            moment += (P - pb).cross(F);
            TopPoints[static_cast<size_t>(k)] = P;
            top += P;
        }
        for (int k = 0; k < 3; ++k) {
            TopBodyLoad[k] = force[k];
            TopBodyLoad[3 + k] = moment[k];
            InitialPosition[k] = top[k] / T;
        }
        return;
    }
    if (ExternalTopConnection) {
        const int M = ExternalTopConnectionNumber;
        V3 top = V3::Zero();
        if (M == T) {
            for (int k = 0; k < T; ++k) {
                const V3 P = Port(TopInPosPorts[static_cast<size_t>(k)], t, X);
                const V3 V = Port(TopInVelPorts[static_cast<size_t>(k)], t, X);
                const V3 F = link(k, P, V, L0, 0.0, 1.0);
                for (int a = 0; a < 3; ++a)
                    TopConnectionForce[3 * static_cast<size_t>(k) + a] = F[a];
                top += P;
            }
        } else {
            // Fewer connection points than top nodes: the top ring between them follows
            // Bezier curves through the previous circle points, on a circle about their mean.
            const int n = NodesPerTopConnection;
            V3 c = V3::Zero();
            for (int j = 0; j < M; ++j) {
                const V3 P = Port(TopInPosPorts[static_cast<size_t>(j)], t, X);
                TopCirclePoints[static_cast<size_t>(j * n)] = P;
                c += P;
            }
            c /= M;
            TopCirclePoints[static_cast<size_t>(T)] = TopCirclePoints[0];
            double rho = 0.0;
            for (int j = 0; j < M; ++j) {
                const V3& P = TopCirclePoints[static_cast<size_t>(j * n)];
                rho += std::hypot(P.x() - c.x(), P.y() - c.y());
            }
            rho /= M;
            if (t < 60.0)
                rho = (1.0 - t / 60.0) * CageRadius + (t / 60.0) * rho;
            for (int h = 0; h < M; ++h)
                for (int g = 0; g <= n; ++g) {
                    const double s = static_cast<double>(g) / n;
                    V3 point = V3::Zero();
                    for (int k = 0; k <= n; ++k)
                        point += Binomial(n, k) * std::pow(1.0 - s, n - k) * std::pow(s, k) *
                                 TopCirclePoints[static_cast<size_t>(h * n + k)];
                    TopPoints[static_cast<size_t>(h * n + g)] = point;
                }
            for (int k = 0; k < T; ++k) {
                const double a = 2.0 * kPi * k / T;
                TopPoints[static_cast<size_t>(k)].x() = rho * std::cos(a) + c.x();
                TopPoints[static_cast<size_t>(k)].y() = rho * std::sin(a) + c.y();
            }
            TopPoints[static_cast<size_t>(T)] = TopPoints[0];
            for (int k = 0; k < T; ++k) {
                const V3 P = TopPoints[static_cast<size_t>(k)];
                const V3 F = link(k, P, V3::Zero(), L0, 0.0, ease);
                for (int a = 0; a < 3; ++a)
                    TopConnectionForce[3 * static_cast<size_t>(k) + a] = F[a];
                TopCirclePoints[static_cast<size_t>(k)] = P;
                top += P;
            }
            TopCirclePoints[static_cast<size_t>(T)] = TopPoints[static_cast<size_t>(T)];
        }
        for (int k = 0; k < 3; ++k)
            InitialPosition[k] = top[k] / T;
        return;
    }
    // Fixed top points, the connections paid out by the winch.
    const double length = WinchLength->GetValues(t, X)[0];
    const double speed = WinchSpeed->GetValues(t, X)[0];
    const double start = WinchTime->GetValues(t, X)[0];
    double rest = L0, uRef = 0.0;
    if (TopConnectionLength < 0.0 && t > start) {
        const double paid = (t - start) * speed;
        if (paid > length) {
            rest -= length;
        } else {
            rest -= paid;
            uRef = -speed;
        }
    }
    for (int k = 0; k < T; ++k) {
        double P[3];
        TopConnectionPoint(k, t, X, P);
        link(k, V3(P[0], P[1], P[2]), V3::Zero(), rest, uRef, 1.0);
    }
}

void FishCage::PortConnections(double t, const double* X) {
    if (PortPositionToForce)
        for (int j = 0; j < PortInPosNum; ++j) {
            const int i = PortInPosIndex[static_cast<size_t>(j)];
            const V3& n = NodeNormals[static_cast<size_t>(i)];
            const Element e =
                TensionLink(NodePositions[static_cast<size_t>(i)],
                            Port(PortInPosPorts[static_cast<size_t>(j)], t, X),
                            NodeVelocities[static_cast<size_t>(i)],
                            Port(PortInVelPorts[static_cast<size_t>(j)], t, X), n, n,
                            std::abs(PortInPosConnectionLength), 0.0, NetStiffnessFactor);
            Forces.segment<3>(3 * i) -= e.F;
            NodeBlocks[static_cast<size_t>(i)] += e.K;
            for (int a = 0; a < 3; ++a)
                PortConnectionForce[3 * static_cast<size_t>(j) + a] = e.F[a];
        }
    if (PortForceToPosition)
        for (int j = 0; j < PortInForceNum; ++j) {
            const int i = PortInForceIndex[static_cast<size_t>(j)];
            const V3 F = Port(PortInForcePorts[static_cast<size_t>(j)], t, X);
            if (F.norm() > 1e-6) {
                Forces.segment<3>(3 * i) += F;
                NodeBlocks[static_cast<size_t>(i)] += StabilisingBlock(F);
            }
            for (int a = 0; a < 3; ++a) {
                PortForceNodePosition[3 * static_cast<size_t>(j) + a] =
                    NodePositions[static_cast<size_t>(i)][a];
                PortForceNodeVelocity[3 * static_cast<size_t>(j) + a] =
                    NodeVelocities[static_cast<size_t>(i)][a];
            }
        }
}

FishCage::RingLinkResult FishCage::LinkFormula(const Vector3& p, const Vector3& v, const Vector3& P,
                                               const Vector3& V, double L0, const Vector3& r,
                                               const Vector3& r0, double b) const {
    const V3 d = p - P;
    const double L = d.norm(), s = L - L0;
    const V3 dv = v - V;
    const V3 omega(Ring.AngularVelocity[0], Ring.AngularVelocity[1], Ring.AngularVelocity[2]);
    RingLinkResult out;
    if (s > 0.0 && L > kTiny) {
        const V3 e = d / L;
        const double u = e.dot(dv);
        const V3 eDot = (dv - u * e) / L;
        const V3 g = e.cross(r);
        const V3 h = omega.cross(r).cross(e);
        const V3 k = r0.cross(eDot);
        const double cv = omega.dot(h + k) + dv.dot(eDot);
        const double lambda = Tau * Tau * s + 2.0 * Tau * u + cv;
        out.f = b * lambda * e;
        out.m = b * lambda * g;
        out.K = b * e * e.transpose();
        out.B = b * g * e.transpose();
        out.A = b * g * g.transpose();
    } else {
        // Slack: no force, but the same blocks as when taut, so that S keeps its pattern.
        const V3 e = d / L0;
        const V3 g = e.cross(r);
        out.f.setZero();
        out.m.setZero();
        out.K = b * e * e.transpose();
        out.B = b * g * e.transpose();
        out.A = b * g * g.transpose();
    }
    return out;
}

FishCage::RingLinkResult FishCage::RingLink(const Vector3& p, const Vector3& v, double theta,
                                            double b) const {
    const V3 r0(Ring.MajorRadius * std::cos(theta), Ring.MajorRadius * std::sin(theta), 0.0);
    const V3 r = Ring.Rotation() * r0;
    const V3 c(Ring.Position[0], Ring.Position[1], Ring.Position[2]);
    const V3 vc(Ring.Velocity[0], Ring.Velocity[1], Ring.Velocity[2]);
    const V3 omega(Ring.AngularVelocity[0], Ring.AngularVelocity[1], Ring.AngularVelocity[2]);
    return LinkFormula(p, v, c + r, vc + omega.cross(r), BottomChainLength, r, r0, b);
}

FishCage::RingLinkResult FishCage::ExternalRingLink(const Vector3& p, const Vector3& v,
                                                    double theta, double b, double t,
                                                    const double* X, int k) {
    const V3 r0(Ring.MajorRadius * std::cos(theta), Ring.MajorRadius * std::sin(theta), 0.0);
    const V3 r = Ring.Rotation() * r0;
    V3 P, V;
    if (ExternalBottomRing) {
        P = Port(BottomRingPosPorts[static_cast<size_t>(k)], t, X);
        V = Port(BottomRingVelPorts[static_cast<size_t>(k)], t, X);
    } else {
        P = V3(X + RingStatePosIndex + 3 * k);
        V = V3(X + RingStateVelIndex + 3 * k);
    }
    for (int a = 0; a < 3; ++a)
        RingPoints[3 * static_cast<size_t>(k) + a] = P[a];
    const RingLinkResult out = LinkFormula(p, v, P, V, BottomChainLength, r, r0, b);
    for (int a = 0; a < 3; ++a)
        ChainForce[3 * static_cast<size_t>(k) + a] = out.f[a];
    return out;
}

FishCage::RingLinkResult FishCage::ChainLinks(const Vector3& p, const Vector3& v, double theta,
                                              double b, double t, const double* X, int k, int w,
                                              Eigen::Vector3d& fd, Eigen::Matrix3d& Kd) {
    const RingLinkResult out = ExternalRingLink(p, v, theta, b, t, X, k);
    const V3 r0(Ring.MajorRadius * std::cos(theta), Ring.MajorRadius * std::sin(theta), 0.0);
    const V3 r = Ring.Rotation() * r0;
    const V3 Q = Port(ChainPosPorts[static_cast<size_t>(k)], t, X);
    const V3 VQ = Port(ChainVelPorts[static_cast<size_t>(k)], t, X);
    for (int a = 0; a < 3; ++a)
        ChainWork[3 * static_cast<size_t>(k) + a] = Q[a];
    double* depthForce = &ChainDepthForce[3 * static_cast<size_t>(k)];
    fd.setZero();
    Kd.setZero();
    if (ExternalChainDepthIndex >= 0) {
        // The chain pulls on the node of the same column in ring j.
        const int m = w + ExternalChainDepthIndex * NodesPerRing;
        const V3& pm = NodePositions[static_cast<size_t>(m)];
        const double L = (pm - Q).norm();
        if (L - ExternalChainLength > 0.0 && L > kTiny) {
            const RingLinkResult chain = LinkFormula(pm, NodeVelocities[static_cast<size_t>(m)], Q,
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
            Vk = Port(BottomRingVelPorts[static_cast<size_t>(k)], t, X);
        else
            Vk = V3(X + RingStateVelIndex + 3 * k);
        const RingLinkResult chain = LinkFormula(Q, VQ, Pk, Vk, ExternalChainLength, r, r0, b);
        for (int a = 0; a < 3; ++a) {
            depthForce[a] = -chain.f[a];
            ChainForce[3 * static_cast<size_t>(k) + a] += chain.f[a];
        }
    }
    return out;
}

void FishCage::BottomRingLinks(double t, const double* X) {
    const int B = BottomNodeCount, C = NodesPerRing;
    const double b = NetStiffnessFactor;
    const auto addBlock = [this](int row, int col, const M3& block, double sign) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                RingBlock[6 * (row + r) + col + c] += sign * block(r, c);
    };
    const auto couple = [&](int i, const RingLinkResult& link, const V3& fr, const M3& Kt) {
        NodeBlocks[static_cast<size_t>(i)] += link.K;
        Forces.segment<3>(3 * i) -= link.f;
        std::array<double, 18> record;
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 3; ++q) {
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
    if (BottomRingForce > 1.0) {
        // A plain weight on every bottom-ring node; the ring stays out of the system.
        const M3 block = (4.0 * std::abs(BottomRingForce) / Tau) *
                         V3(0.1, 0.1, 1.1).asDiagonal().toDenseMatrix();
        for (int i : BottomNodes) {
            Forces[3 * i + 2] += BottomRingForce;
            NodeBlocks[static_cast<size_t>(i)] += block;
        }
        return;
    }
    for (int w = 0; w < B; ++w) {
        const int i = BottomNodes[static_cast<size_t>(w)];
        const V3& p = NodePositions[static_cast<size_t>(i)];
        const V3& v = NodeVelocities[static_cast<size_t>(i)];
        const double theta = 2.0 * kPi * w / B;
        RingLinkResult link{V3::Zero(), V3::Zero(), M3::Zero(), M3::Zero(), M3::Zero()};
        V3 fr = V3::Zero();
        M3 Kt = M3::Zero();
        if (BottomRingForce >= 0.0) {
            // The ring's links with their forces scaled.
            link = RingLink(p, v, theta, b);
            link.f *= BottomRingForce;
            link.m *= BottomRingForce;
            couple(i, link, link.f, link.K);
            continue;
        }
        if (ExternalChain) {
            if (!ExternalBottomRing || w % 3 == 0) {
                const int k = ExternalBottomRing ? w / 3 : w;
                V3 fd;
                M3 Kd;
                link = ChainLinks(p, v, theta, b, t, X, k, w, fd, Kd);
                fr = link.f;
                Kt = link.K;
                if (ExternalChainDepthIndex >= 0) {
                    const int m = w + ExternalChainDepthIndex * C;
                    NodeBlocks[static_cast<size_t>(m)] += Kd;
                    Forces.segment<3>(3 * m) -= fd;
                }
            }
        } else if (!ExternalBottomRing) {
            link = RingLink(p, v, theta, b);
            fr = link.f;
            Kt = link.K;
        } else if (w % 3 == 0) {
            link = ExternalRingLink(p, v, theta, b, t, X, w / 3);
        }
        if (InRingStiffness) {
            const double s = AddRingStiffness->GetValues(t, X)[0];
            link.f *= 1.0 + s;
            link.m *= 1.0 + s;
            fr *= 1.0 + s;
        }
        couple(i, link, fr, Kt);
    }
    for (int a = 0; a < 6; ++a)
        Forces[3 * NodeCount + a] += RingLoad[a];
}

void FishCage::AssembleAndSolve() {
    const int N = NodeCount, n = 3 * N + 6;
    const bool first = SystemMatrix.nonZeros() == 0;
    if (first) {
        SystemMatrix.resize(n, n);
        SystemMatrix.reserve(9 * EdgeCount + 6 * N + 18 * BottomNodeCount + 21);
        EdgeFirst.assign(static_cast<size_t>(N) + 1, 0);
        for (uint32_t edge : Edges)
            ++EdgeFirst[(edge >> 16) + 1];
        for (int b = 0; b < N; ++b)
            EdgeFirst[static_cast<size_t>(b) + 1] += EdgeFirst[static_cast<size_t>(b)];
    }
    // S's lower-triangle rows in row order are the upper triangle's columns: the first
    // evaluation inserts them, every later one overwrites the values in the same order.
    double* values = SystemMatrix.valuePtr();
    size_t next = 0;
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
            for (int e = EdgeFirst[static_cast<size_t>(b)];
                 e < EdgeFirst[static_cast<size_t>(b) + 1]; ++e) {
                const int l = static_cast<int>(Edges[static_cast<size_t>(e)] & 0xFFFFu);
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
                    put(3 * BottomNodes[static_cast<size_t>(w)] + c, column,
                        RingCouplings[static_cast<size_t>(w)][6 * static_cast<size_t>(c) + q]);
        for (int p = 0; p <= q; ++p)
            put(3 * N + p, column, RingBlock[6 * q + p]);
    }
    const std::string failed =
        "Simobject <" + OwnerName + ">: net cage system matrix could not be factorised";
    if (first) {
        SystemMatrix.finalize();
        SystemSolver.analyzePattern(SystemMatrix);
        if (SystemSolver.info() != Eigen::Success)
            throw CExceptions(failed);
    }
    SystemSolver.factorize(SystemMatrix);
    if (SystemSolver.info() != Eigen::Success)
        throw CExceptions(failed);
    Accelerations = SystemSolver.solve(Forces);
    if (SystemSolver.info() != Eigen::Success || !Accelerations.allFinite())
        throw CExceptions(failed);
}

void FishCage::WriteDerivatives(const double* X, double* dX) {
    const int N = NodeCount;
    if (RigidCage) {
        std::fill(dX + NetPositionIndex, dX + NetPositionIndex + 3 * N, 0.0);
        std::fill(dX + NetVelocityIndex, dX + NetVelocityIndex + 3 * N, 0.0);
        Ring.HoldState(dX);
    } else {
        // Positions one step ahead: velocity plus one step of acceleration.
        for (int k = 0; k < 3 * N; ++k) {
            dX[NetPositionIndex + k] = X[NetVelocityIndex + k] + Accelerations[k] * StepSize;
            dX[NetVelocityIndex + k] = Accelerations[k];
        }
        if (ExternalChain || ExternalBottomRing || BottomRingInputState)
            Ring.HoldState(dX);
        else
            Ring.StateDerivative(Accelerations.data() + 3 * N, dX);
    }
    if (RingStatePosIndex >= 0) {
        const int n3 = 3 * ChainCount;
        if (ExternalChain) {
            // Chain point masses under their chain force, damping and gravity (+z down).
            const double m = RingStateMass, ma = RingStateAddedMass, c = RingStateDamping;
            for (int k = 0; k < ChainCount; ++k) {
                const double* V = X + RingStateVelIndex + 3 * k;
                const double* F = &ChainForce[3 * static_cast<size_t>(k)];
                const double load = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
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
    if (NetTrackStateIndex >= 0)
        std::fill(dX + NetTrackStateIndex, dX + NetTrackStateIndex + 3, 0.0);
}

Eigen::Matrix3d FishCage::BottomRing::Rotation() const {
    return Eigen::Quaterniond(Orientation[3], Orientation[0], Orientation[1], Orientation[2])
        .toRotationMatrix();
}

void FishCage::BottomRing::ComputeLoads(double loads[6], double massMatrix[36], double t,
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
    V3 T = -omega.cross(J * omega);
    V3 u = V3::Zero();
    if (Environment != nullptr) {
        Vec3 fluid{};
        Environment->GetFluidVelocity(t, X, Vec3{Position[0], Position[1], Position[2]}, fluid);
        u = V3(fluid.x, fluid.y, fluid.z);
    }
    const V3 w = v - u;
    const double R = MajorRadius, r = MinorRadius;
    F -= kSeaWaterDensity * kPi * R * r * w.norm() * w; // quadratic drag
    F.z() += (Mass - DisplacedMass) * kGravity;         // weight in water
    const V3 axis = Q.col(2);
    const double wa = omega.dot(axis);
    const V3 wp = omega - wa * axis;
    T -= kSeaWaterDensity / 4.0 * R * R * R * r * (0.1 * std::abs(wa) * wa * axis + wp.norm() * wp);
    F -= 0.006 * (2.0 * r + 2.0 * kPi * R) * w;   // linear damping
    T -= 3e-4 * R * R * (r * wa * axis + R * wp); // linear rotational damping
    for (int a = 0; a < 3; ++a) {
        loads[a] = F[a];
        loads[3 + a] = T[a];
    }
    std::fill(massMatrix, massMatrix + 36, 0.0);
    for (int r0 = 0; r0 < 3; ++r0)
        for (int c = 0; c < 3; ++c) {
            massMatrix[6 * r0 + c] = M(r0, c);
            massMatrix[6 * (3 + r0) + 3 + c] = J(r0, c);
        }
}

void FishCage::BottomRing::StateDerivative(const double accelerations[6], double* dX) const {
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
        const double s = 1.0 - (1.0 / size - 1.0) * Tau * h;
        Eigen::Matrix4d Nm;
        Nm << s, wh.z(), -wh.y(), -wh.x(), //
            -wh.z(), s, wh.x(), -wh.y(),   //
            wh.y(), -wh.x(), s, -wh.z(),   //
            wh.x(), wh.y(), wh.z(), s;
        const Eigen::Vector4d q(qv.x(), qv.y(), qv.z(), qw);
        const Eigen::Vector4d next = Nm.partialPivLu().solve(q);
        dq[0] = (next[3] - qw) / h;
        for (int k = 0; k < 3; ++k)
            dq[1 + k] = (next[k] - qv[k]) / h;
    } else {
        const double pull = (1.0 - size) * Tau;
        const V3 dv = 0.5 * (qw * omega + omega.cross(qv)) + pull * qv;
        dq[0] = -0.5 * omega.dot(qv) + pull * qw;
        for (int k = 0; k < 3; ++k)
            dq[1 + k] = dv[k];
    }
    for (int k = 0; k < 3; ++k) {
        d[k] = v[k] + h * a[k];
        d[7 + k] = a[k];
        d[10 + k] = alpha[k];
    }
    std::copy(dq, dq + 4, d + 3);
}

void FishCage::BottomRing::HoldState(double* dX) const {
    std::fill(dX + StateIndex, dX + StateIndex + 13, 0.0);
}

} // namespace Fish
