// Geometric queries of the net cage and the per-evaluation refresh of the net's geometry.
#include "CEnvironment.h"
#include "FishCage.h"
#include "ISignalPort.h"
#include "PhysicalConstants.h"

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>

namespace Fish {

namespace {

const int kCellsPerAxis = 32;
const int kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
const double kCellSize = 4.0; // [m]

// Interleaves the five low bits of the cell indices, x in bit 0 of each group of three.
int InterleaveCell(int i, int j, int k) {
    int key = 0;
    for (int b = 0; b < 5; ++b)
        key |= (((i >> b) & 1) << (3 * b)) | (((j >> b) & 1) << (3 * b + 1)) |
               (((k >> b) & 1) << (3 * b + 2));
    return key;
}

double SquaredDistance(const FishCage::Vector3& a, const double* p) {
    const double dx = a.x() - p[0], dy = a.y() - p[1], dz = a.z() - p[2];
    return dx * dx + dy * dy + dz * dz;
}

FishCage::Vector3 Unit(const FishCage::Vector3& v) {
    const double length = v.norm();
    return length > 0.0 ? FishCage::Vector3(v / length) : v;
}

} // namespace

void BottomSurfaceFit::Monomials(double x, double y, double m[15]) {
    const double x2 = x * x, y2 = y * y;
    const double values[15] = {x2 * x2, x2 * x * y, x2 * y2, x * y2 * y, y2 * y2,
                               x2 * x,  x2 * y,     x * y2,  y2 * y,     x2,
                               y2,      x * y,      x,       y,          1.0};
    std::copy(values, values + 15, m);
}

void BottomSurfaceFit::AddSample(double x, double y, double z) {
    double m[15];
    Monomials(x, y, m);
    for (int r = 0; r < 15; ++r) {
        for (int c = 0; c < 15; ++c)
            A(r, c) += m[r] * m[c];
        b(r) += z * m[r];
    }
}

double Factorial(int n) {
    double value = 1.0;
    for (int k = 2; k <= n; ++k)
        value *= k;
    return value;
}

void FishCage::BottomRing::ReadState(const double* X) {
    const double* s = X + StateIndex;
    std::copy(s, s + 3, Position);
    Orientation[0] = s[4];
    Orientation[1] = s[5];
    Orientation[2] = s[6];
    Orientation[3] = s[3];
    std::copy(s + 7, s + 10, Velocity);
    std::copy(s + 10, s + 13, AngularVelocity);
}

void FishCage::BottomRing::ReadInputs(const double* X, const double position[3],
                                      const double velocity[3]) {
    ReadState(X);
    std::copy(position, position + 3, Position);
    std::copy(velocity, velocity + 3, Velocity);
}

void FishCage::SetEnvironment(CEnvironment* environment) {
    Environment = environment;
    Ring.Environment = environment;
}

void FishCage::DummyTankVelocity(const double position[3], double out[3]) const {
    out[0] = -U_RadialMax * position[1] / CageRadius;
    out[1] = U_RadialMax * position[0] / CageRadius;
    out[2] = U_UzConst;
}

int FishCage::MortonKey(const double p[3]) const {
    const auto index = [](double v) { return (static_cast<int>(v) >> 2) & (kCellsPerAxis - 1); };
    return InterleaveCell(index(p[0] - InitialPosition[0] + 64.0),
                          index(p[1] - InitialPosition[1] + 64.0), index(p[2] + 16.0));
}

void FishCage::MortonCellCentre(int key, double out[3]) const {
    int index[3] = {0, 0, 0};
    for (int b = 0; b < 5; ++b)
        for (int a = 0; a < 3; ++a)
            index[a] |= ((key >> (3 * b + a)) & 1) << b;
    out[0] = kCellSize * index[0] - 62.0 + InitialPosition[0];
    out[1] = kCellSize * index[1] - 62.0 + InitialPosition[1];
    out[2] = kCellSize * index[2] - 14.0;
}

bool FishCage::InCellBox(const double p[3]) const {
    const double x = p[0] - InitialPosition[0] + 64.0, y = p[1] - InitialPosition[1] + 64.0;
    const double z = p[2] + 16.0, size = kCellSize * kCellsPerAxis;
    return x >= 0.0 && x < size && y >= 0.0 && y < size && z >= 0.0 && z < size;
}

int FishCage::ExactNearestNode(const double p[3], int first, int end) const {
    int best = first < end ? first : 0;
    double bestDistance = HUGE_VAL;
    for (int i = first; i < end; ++i) {
        const double d = SquaredDistance(NodePositions[static_cast<size_t>(i)], p);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void FishCage::FillCellTable(std::vector<int>& table, int first, int end) {
    table.assign(kCellCount, 0);
    for (int key = 0; key < kCellCount; ++key) {
        double centre[3];
        MortonCellCentre(key, centre);
        // The first of equally near nodes wins.
        double best = 1e9;
        for (int i = first; i < end; ++i) {
            const double d = SquaredDistance(NodePositions[static_cast<size_t>(i)], centre);
            if (d < best) {
                best = d;
                table[static_cast<size_t>(key)] = i;
            }
        }
    }
}

bool FishCage::WalkCell(std::vector<int>& table, int key, int firstRing, int lastRing) {
    const int C = NodesPerRing;
    const int node = table[static_cast<size_t>(key)];
    const int r = node / C, j = node % C;
    double centre[3];
    MortonCellCentre(key, centre);
    double best = SquaredDistance(NodePositions[static_cast<size_t>(node)], centre);
    int chosen = node;
    const auto consider = [&](int ring, int column) {
        const int candidate = ring * C + (column + C) % C;
        const double d = SquaredDistance(NodePositions[static_cast<size_t>(candidate)], centre);
        if (d < best) {
            best = d;
            chosen = candidate;
        }
    };
    // Up-left, up, up-right, left, right, down-left, down, down-right: the earlier wins ties.
    if (r > firstRing)
        for (int dj = -1; dj <= 1; ++dj)
            consider(r - 1, j + dj);
    consider(r, j - 1);
    consider(r, j + 1);
    if (r < lastRing)
        for (int dj = -1; dj <= 1; ++dj)
            consider(r + 1, j + dj);
    table[static_cast<size_t>(key)] = chosen;
    return chosen != node;
}

FishCage::Vector3 FishCage::RingNodeNormal(int r, int j, Vector3* apexPart) const {
    const int C = NodesPerRing, V = RingCount;
    const auto node = [C](int ring, int column) { return ring * C + (column + C) % C; };
    const Vector3& p = NodePositions[static_cast<size_t>(node(r, j))];
    const auto at = [&](int ring, int column) {
        return Vector3(NodePositions[static_cast<size_t>(node(ring, column))] - p);
    };
    const Vector3 L = at(r, j - 1), R = at(r, j + 1);
    Vector3 n;
    if (r == 0) {
        const Vector3 D = at(1, j), DL = at(1, j - 1), DR = at(1, j + 1);
        n = R.cross(D) + D.cross(L) + DR.cross(DL);
    } else {
        const Vector3 U = at(r - 1, j), UL = at(r - 1, j - 1), UR = at(r - 1, j + 1);
        n = L.cross(U) + U.cross(R) + UL.cross(UR);
        if (r == V - 1) {
            const Vector3 X = NodePositions[static_cast<size_t>(NodeCount - 1)] - p;
            n += X.cross(L) + R.cross(X);
            if (apexPart != nullptr)
                *apexPart = R.cross(X);
        } else if (r != BottomRingIndex) {
            const Vector3 D = at(r + 1, j), DL = at(r + 1, j - 1), DR = at(r + 1, j + 1);
            n += R.cross(D) + D.cross(L) + UR.cross(DR) + DR.cross(DL) + DL.cross(UL);
        }
    }
    return Unit(n);
}

void FishCage::ApexNormal() {
    if (!ModelBottom)
        return;
    const int C = NodesPerRing, last = RingCount - 1;
    Vector3 sum = Vector3::Zero();
    for (int j = 0; j < C; ++j) {
        Vector3 part;
        RingNodeNormal(last, j, &part);
        sum += part;
    }
    NodeNormals[static_cast<size_t>(NodeCount - 1)] = Unit(sum);
}

void FishCage::ComputeNodeNormals() {
    const int C = NodesPerRing, rings = ModelBottom ? RingCount : RingCount - 1;
    for (auto& n : NodeNormals)
        n.setZero();
    for (int i = 0; i < rings * C; ++i)
        NodeNormals[static_cast<size_t>(i)] = RingNodeNormal(i / C, i % C, nullptr);
    ApexNormal();
}

void FishCage::RefreshNetGeometry(const double* X) {
    const int N = NodeCount, C = NodesPerRing;
#pragma omp for schedule(static)
    for (int i = 0; i < N; ++i) {
        const double* p = X + NetPositionIndex + 3 * i;
        const double* v = X + NetVelocityIndex + 3 * i;
        NodePositions[static_cast<size_t>(i)] = Vector3(p[0], p[1], p[2]);
        NodeVelocities[static_cast<size_t>(i)] = Vector3(v[0], v[1], v[2]);
        NodeNormals[static_cast<size_t>(i)].setZero();
    }
    if (!CellTablesSettled) {
        int changed = 0; // by this thread
#pragma omp for schedule(static)
        for (int key = 0; key < kCellCount; ++key)
            changed += WalkCell(WallCellNode, key, 0, BottomRingIndex) ? 1 : 0;
        if (CheckBottomEdge && WallNodeCount < N - 1) {
#pragma omp for schedule(static)
            for (int key = 0; key < kCellCount; ++key)
                changed +=
                    WalkCell(BottomCellNode, key, BottomRingIndex + 1, RingCount - 1) ? 1 : 0;
        }
#pragma omp atomic
        walkChanges += changed;
#pragma omp barrier
        // A net that does not move keeps the nearest nodes once a walk finds nothing nearer.
#pragma omp single
        {
            CellTablesSettled = RigidCage && walkChanges == 0;
            walkChanges = 0;
        }
    }
    const int ringNodes = (ModelBottom ? RingCount : RingCount - 1) * C;
#pragma omp for schedule(static)
    for (int i = 0; i < ringNodes; ++i)
        NodeNormals[static_cast<size_t>(i)] = RingNodeNormal(i / C, i % C, nullptr);
        // All nodes of the last ring contribute to the apex: one thread sums them.
#pragma omp single
    ApexNormal();
}

void FishCage::FitBottomSurface() {
    // Centred on the cage's axis and scaled by its radius, so that the quartic's normal
    // equations stay well conditioned for a cage anywhere.
    Eigen::Matrix<double, 15, 15> A = Eigen::Matrix<double, 15, 15>::Zero();
    Eigen::Matrix<double, 15, 1> b = Eigen::Matrix<double, 15, 1>::Zero();
    BottomSurfaceFit fit{A, b};
    for (int i = BottomNodes[0]; i < NodeCount; ++i) {
        const Vector3& p = NodePositions[static_cast<size_t>(i)];
        fit.AddSample((p.x() - InitialPosition[0]) / CageRadius,
                      (p.y() - InitialPosition[1]) / CageRadius, p.z());
    }
    const Eigen::LLT<Eigen::Matrix<double, 15, 15>> llt(A);
    if (llt.info() != Eigen::Success)
        return;
    const Eigen::Matrix<double, 15, 1> c = llt.solve(b);
    if (!c.allFinite())
        return;
    for (int k = 0; k < 15; ++k)
        BottomSurfaceCoefficients[k] = c(k);
    BottomSurfaceValid = true;
}

double FishCage::BottomSurfaceDepth(double x, double y) const {
    if (!BottomSurfaceValid)
        return BottomDepth;
    double m[15];
    BottomSurfaceFit::Monomials((x - InitialPosition[0]) / CageRadius,
                                (y - InitialPosition[1]) / CageRadius, m);
    double z = 0.0;
    for (int k = 0; k < 15; ++k)
        z += BottomSurfaceCoefficients[k] * m[k];
    return z;
}

NearestNetNodeResult FishCage::NearestNetNode(const double p[3]) const {
    const bool inside = InCellBox(p);
    const int key = inside ? MortonKey(p) : 0;
    int a = inside ? WallCellNode[static_cast<size_t>(key)] : ExactNearestNode(p, 0, WallNodeCount);
    if (IsSmallTank) {
        double best = 1e6;
        for (int i = 0; i < NodeCount; ++i) {
            const double d = std::sqrt(SquaredDistance(NodePositions[static_cast<size_t>(i)], p));
            if (d < best) {
                best = d;
                a = i;
            }
        }
    }
    NearestNetNodeResult result;
    const Vector3& P = NodePositions[static_cast<size_t>(a)];
    const Vector3& n = NodeNormals[static_cast<size_t>(a)];
    for (int k = 0; k < 3; ++k) {
        result.Position[k] = P[k];
        result.Normal[k] = n[k];
    }
    if (CheckBottomEdge) {
        const int b = inside ? BottomCellNode[static_cast<size_t>(key)]
                             : ExactNearestNode(p, WallNodeCount, NodeCount - 1);
        const Vector3& Pb = NodePositions[static_cast<size_t>(b)];
        const Vector3& nb = NodeNormals[static_cast<size_t>(b)];
        // The height of the node's tangent plane under the point.
        double depth = Pb.z();
        if (std::abs(nb.z()) >= 1e-6)
            depth = Pb.z() - (nb.x() * (p[0] - Pb.x()) + nb.y() * (p[1] - Pb.y())) / nb.z();
        // Where the current leaves through the bottom there, the bottom bulges out with it.
        const double outflow =
            BottomCurrent[0] * nb.x() + BottomCurrent[1] * nb.y() + BottomCurrent[2] * nb.z();
        if (outflow > 0.0)
            depth -= 2.0 * std::sqrt(BottomCurrent[0] * BottomCurrent[0] +
                                     BottomCurrent[1] * BottomCurrent[1] +
                                     BottomCurrent[2] * BottomCurrent[2]);
        result.BottomDepth = depth;
    } else if (ModelBottom) {
        result.BottomDepth = BottomSurfaceDepth(p[0], p[1]);
    } else {
        result.BottomDepth = BottomDepth;
    }
    return result;
}

NetProjection FishCage::ProjectOntoNet(const double point[3], double step,
                                       const double velocity[3]) {
    const int N = NodeCount, C = NodesPerRing, V = RingCount;
    const Vector3 p(point[0], point[1], point[2]);
    int a = 0;
    double best = 1e8;
    for (int i = 0; i < N; ++i) {
        const double d = (NodePositions[static_cast<size_t>(i)] - p).norm();
        if (d < best) {
            best = d;
            a = i;
        }
    }
    const int r = a / C, j = a % C;
    const int left = j == 0 ? C - 1 : j - 1, right = j == C - 1 ? 0 : j + 1;
    ObstacleRingFirst = r * C;
    ObstacleRingLast = (r + 1) * C - 1;
    ObstacleDepth = p.z();
    const auto P = [this](int i) -> const Vector3& {
        return NodePositions[static_cast<size_t>(i)];
    };
    const Vector3& Pa = P(a);

    Vector3 n = NodeNormals[static_cast<size_t>(a)];
    double d = (p - Pa).dot(n);
    Vector3 foot = p - d * n;
    if (r == BottomRingIndex && r > 0) {
        // Where the wall meets the bottom the node normal is a poor guide: use the faces on
        // the side the point projects to.
        const auto rel = [&](int ring, int column) {
            const int node = ring < V ? ring * C + column : N - 1;
            return Vector3(P(node) - Pa);
        };
        const Vector3 U = rel(r - 1, j), UL = rel(r - 1, left), UR = rel(r - 1, right);
        const Vector3 L = rel(r, left), R = rel(r, right);
        const Vector3 D = rel(r + 1, j), DL = rel(r + 1, left), DR = rel(r + 1, right);
        const Vector3 upperFaces[4] = {L.cross(UL), UL.cross(U), U.cross(UR), UR.cross(R)};
        const Vector3 lowerFaces[4] = {R.cross(DR), DR.cross(D), D.cross(DL), DL.cross(L)};
        Vector3 upper = Vector3::Zero(), lower = Vector3::Zero();
        for (int k = 0; k < 4; ++k) {
            upper += Unit(upperFaces[k]);
            lower += Unit(lowerFaces[k]);
        }
        const Vector3 mean = Unit(upper + lower);
        const Vector3 firstFoot = p - (p - Pa).dot(mean) * mean;
        n = firstFoot.z() <= Pa.z() ? Unit(upper) : Unit(lower);
        d = (p - Pa).dot(n);
        foot = p - d * n;
    }

    NetProjection result;
    Vector3 guidance = Pa, down(1.0, 0.0, 0.0);
    if (a < N - 1) {
        // Horizontal point of column c's net at the point's depth.
        const auto atDepth = [&](int column) {
            const int m = r * C + column;
            int second;
            if (p.z() <= P(m).z())
                second = r > 0 ? m - C : m + C;
            else
                second = r + 1 < V ? m + C : N - 1;
            const double dz = P(second).z() - P(m).z();
            const double w = dz != 0.0 ? (p.z() - P(m).z()) / dz : 0.0;
            return Vector3(P(m) + w * (P(second) - P(m)));
        };
        const Vector3 hq = atDepth(right), hl = atDepth(left);
        const double cx = hq.x() - hl.x(), cy = hq.y() - hl.y();
        const double chord = std::hypot(cx, cy);
        if (chord > 0.0) {
            const double u = std::clamp(step / chord, -0.5, 0.5);
            guidance = Vector3(p.x() + u * cx, p.y() + u * cy, p.z());
        } else {
            guidance = foot;
        }
        const int above = r > 0 ? a - C : a;
        const int below = r + 1 < V ? a + C : N - 1;
        down = Unit(P(below) - P(above));
    }
    const Vector3 relative(velocity[0] - NodeVelocities[static_cast<size_t>(a)].x(),
                           velocity[1] - NodeVelocities[static_cast<size_t>(a)].y(),
                           velocity[2] - NodeVelocities[static_cast<size_t>(a)].z());
    const Vector3 normalVelocity = relative.dot(n) * n;
    for (int k = 0; k < 3; ++k) {
        result.Foot[k] = foot[k];
        result.Normal[k] = n[k];
        result.Guidance[k] = guidance[k];
        result.NormalVelocity[k] = normalVelocity[k];
        result.DownNet[k] = down[k];
    }
    result.Distance = d;
    return result;
}

void FishCage::TopConnectionPoint(int i, double t, const double* X, double out[3]) const {
    if (ExternalTopConnection && !ExternalTopBody && i < ExternalTopConnectionNumber) {
        const double* v = TopInPosPorts[static_cast<size_t>(i)]->GetValues(t, X);
        std::copy(v, v + 3, out);
        return;
    }
    if (static_cast<size_t>(i) < TopPoints.size()) {
        for (int k = 0; k < 3; ++k)
            out[k] = TopPoints[static_cast<size_t>(i)][k];
        return;
    }
    // Fixed top points on the cage's circle, raised by a negative top connection length.
    const double theta = 2.0 * kPi * i / TopNodeCount;
    out[0] = InitialPosition[0] + CageRadius * std::cos(theta);
    out[1] = InitialPosition[1] + CageRadius * std::sin(theta);
    out[2] = InitialPosition[2] + (TopConnectionLength < 0.0 ? TopConnectionLength : 0.0);
}

} // namespace Fish
