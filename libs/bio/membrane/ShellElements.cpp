/*
 * Turns a triangle mesh into shell elements with constant membrane and bending matrices, and
 * measures the volume a shell encloses. BuildShellElements works in two passes: the first gives
 * each element its frame, area and membrane stiffness, the second calls BendingMatrix, which needs
 * the areas from the first. The triangles must have the vertex order left by BuildShellTopology,
 * since a type-2 element is taken to have its free edge first.
 */
#include "ShellElements.h"

#include <cmath>

namespace membrane {

namespace {

// Gradients of the linear shape functions of the triangle (P1, P2, P3) of area A.
void TriangleGradients(const Eigen::Vector2d& p1, const Eigen::Vector2d& p2,
                       const Eigen::Vector2d& p3, double A, Eigen::Vector2d g[3]) {
    // A is positive when the vertices run counterclockwise. For (0, 0), (4, 0), (0, 3) with A = 6
    // the first gradient is (-3, -4) / 12.
    const double s = 1.0 / (2.0 * A);
    g[0] = s * Eigen::Vector2d(p2.y() - p3.y(), p3.x() - p2.x());
    g[1] = s * Eigen::Vector2d(p3.y() - p1.y(), p1.x() - p3.x());
    g[2] = s * Eigen::Vector2d(p1.y() - p2.y(), p2.x() - p1.x());
}

// The contribution of side normal n and gradient g to one column of the bending matrix.
Eigen::Vector3d SideTerm(const Eigen::Vector2d& n, const Eigen::Vector2d& g) {
    return 0.5 * Eigen::Vector3d(n.x() * g.x(), n.y() * g.y(), n.x() * g.y() + n.y() * g.x());
}

double Determinant(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
    return a.dot(b.cross(c));
}

} // namespace

Matrix36 BendingMatrix(const ShellElement& e, const Eigen::Vector2d localOpposite[3],
                       const double neighbourArea[3], int boundaryCondition) {
    const Eigen::Vector2d vertex[3] = {Eigen::Vector2d(0.0, 0.0),
                                       Eigen::Vector2d(e.ref[0], e.ref[1]),
                                       Eigen::Vector2d(e.ref[2], e.ref[3])};
    Matrix36 Bb = Matrix36::Zero();
    for (int k = 0; k < 3; ++k) {
        const int s = k, t = (k + 1) % 3; // side k runs from vertex s to vertex t
        const Eigen::Vector2d side = vertex[t] - vertex[s];
        // The side turned by +90 degrees keeps its length, which weights the term, and points into
        // the element: side (4, 0) gives n = (0, 4).
        const Eigen::Vector2d n(-side.y(), side.x());
        const bool present = !(e.patch.type == 2 && k == 0);
        if (present) {
            // The neighbour across the side as (end, start, opposite).
            Eigen::Vector2d g[3];
            // The neighbour runs along the shared side in the opposite sense, hence t before s.
            TriangleGradients(vertex[t], vertex[s], localOpposite[k], neighbourArea[k], g);
            Bb.col(t) += SideTerm(n, g[0]);
            Bb.col(s) += SideTerm(n, g[1]);
            Bb.col(3 + k) += SideTerm(n, g[2]);
        } else if (boundaryCondition == 0) {
            // With a boundary condition other than 0 a free edge adds nothing.
            for (int j = 0; j < 3; ++j)
                Bb.col(j) += SideTerm(n, e.grad[j]);
        }
    }
    return Bb;
}

std::vector<ShellElement> BuildShellElements(const std::vector<Eigen::Vector3d>& nodes,
                                             const std::vector<std::array<int, 3>>& triangles,
                                             const std::vector<ShellPatch>& patches,
                                             const ShellMaterial& material, bool cylinder,
                                             const Eigen::Vector2d& axis) {
    const double t = material.thickness;
    std::vector<ShellElement> elements(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        ShellElement& e = elements[i];
        for (int k = 0; k < 3; ++k)
            e.node[k] = triangles[i][size_t(k)];
        e.patch = patches[i];
        const Eigen::Vector3d &a = nodes[size_t(e.node[0])], &b = nodes[size_t(e.node[1])],
                              &c = nodes[size_t(e.node[2])];
        TriangleFrame f;
        // Build divides by the length of ab and by the height of c over it, so each triangle must
        // have area.
        f.Build(a, b, c);
        f.Coordinates(e.ref);
        e.area0 = e.area = f.area;
        e.frame = f.R;
        e.normal = f.Normal();
        e.B = StrainMatrix(f.xb, f.yb, f.xc, f.yc);
        // The strain is constant over the element, so the stiffness integral is the product times
        // the volume, area times thickness.
        e.K = f.area * t * e.B.transpose() * material.D * e.B;
        const double s = 1.0 / (2.0 * f.area);
        e.grad[0] = s * Eigen::Vector2d(f.yb - f.yc, f.xc - f.xb);
        e.grad[1] = s * Eigen::Vector2d(f.yc, -f.xc);
        e.grad[2] = s * Eigen::Vector2d(-f.yb, f.xb);
        const Eigen::Vector3d centroid = (a + b + c) / 3.0;
        e.azimuth = cylinder ? std::atan2(centroid.y() - axis.y(), centroid.x() - axis.x()) : 0.0;
        e.strain.setZero();
        e.stress.setZero();
        e.eqStress = 0.0;
        for (double& z : e.z0)
            z = 0.0;
        e.Bb.setZero();
        e.Kb.setZero();
        e.Sb.setZero();
    }
    // Bending needs every element's initial area first: the neighbours' enter.
    for (ShellElement& e : elements) {
        if (!e.HasBending())
            continue;
        const Eigen::Vector3d& a = nodes[size_t(e.node[0])];
        Eigen::Vector2d local[3] = {Eigen::Vector2d::Zero(), Eigen::Vector2d::Zero(),
                                    Eigen::Vector2d::Zero()};
        // The values for a missing edge 1 are fillers that BendingMatrix does not read.
        double areas[3] = {1.0, 1.0, 1.0};
        for (int k = 0; k < 3; ++k) {
            if (e.patch.type == 2 && k == 0)
                continue;
            // Heights are measured from a, which shares the element's plane with b and c, so the
            // initial heights of the own vertices are zero and only the opposite ones are stored.
            const Eigen::Vector3d d = nodes[size_t(e.patch.opposite[k])] - a;
            local[k] = Eigen::Vector2d(e.frame.row(0).dot(d), e.frame.row(1).dot(d));
            e.z0[k] = e.frame.row(2).dot(d);
            areas[k] = elements[size_t(e.patch.neighbour[k])].area0;
        }
        e.Bb = BendingMatrix(e, local, areas, material.boundaryCondition);
        // Bb w / area0 is the curvature. Its energy over the area leaves one factor 1 / area0, and
        // the moment Db times curvature gives the outer-fibre stress 6 M / t^2.
        e.Kb = (1.0 / e.area0) * e.Bb.transpose() * material.Db * e.Bb;
        e.Sb = (6.0 / (t * t * e.area0)) * material.Db * e.Bb;
    }
    return elements;
}

double ShellVolume(const double* X, int nodeCount, const std::vector<ShellElement>& elements,
                   bool clampBelowNode0, int ringSize) {
    const Eigen::Map<const Eigen::Vector3d> p0(X);
    auto offset = [&](int i) {
        Eigen::Vector3d d = Eigen::Map<const Eigen::Vector3d>(X + 3 * i) - p0;
        // With z down, a negative offset lies above node 0 and is moved to its level. The fans
        // below use unclamped offsets.
        if (clampBelowNode0 && d.z() < 0.0)
            d.z() = 0.0;
        return d;
    };
    double shell = 0.0;
    for (const ShellElement& e : elements)
        shell += Determinant(offset(e.node[0]), offset(e.node[1]), offset(e.node[2]));
    double fans = 0.0;
    if (ringSize >= 3 && nodeCount % ringSize == 0) {
        auto d = [&](int i) {
            return Eigen::Vector3d(Eigen::Map<const Eigen::Vector3d>(X + 3 * i) - p0);
        };
        // Rings of 4 in a mesh of 12 nodes give last = 8 and the triangles (8, 9, 10) and (8, 10,
        // 11). The first ring's fan adds zero, because d(0) is node 0's offset from itself.
        const int last = ringSize * (nodeCount / ringSize - 1);
        for (int i = 1; i + 1 < ringSize; ++i) {
            fans += Determinant(d(0), d(i), d(i + 1));
            fans += Determinant(d(last), d(last + i), d(last + i + 1));
        }
    }
    // Each determinant is six times a signed tetrahedron volume. Shell and fans are made positive
    // separately, so the fans need not share the triangles' winding.
    return (std::abs(shell) + std::abs(fans)) / 6.0;
}

} // namespace membrane
