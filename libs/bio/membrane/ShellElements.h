#pragma once

#include "ShellTopology.h"
#include "TriangleElement.h"

#include <Eigen/Core>
#include <array>
#include <vector>

namespace membrane {

// One flat shell triangle (a, b, c): a constant-strain membrane and, for patch types 3 and
// 2, a rotation-free bending term that measures curvature from the heights of the three
// vertices opposite its edges above its plane. Everything that does not depend on the
// deformation is computed once from the initial geometry.
struct ShellElement {
    int node[3];
    ShellPatch patch;
    double ref[4];           // initial local coordinates xb, yb, xc, yc [m]
    double area0;            // initial area [m^2]
    Eigen::Matrix3d frame;   // reference frame of the bending heights: rows e1, e2, e3
    Eigen::Vector3d normal;  // current normal
    Matrix36 B;              // membrane strain matrix [1/m]
    Matrix66 K;              // membrane stiffness [N/m]
    Eigen::Vector2d grad[3]; // own shape-function gradients [1/m]
    double azimuth;          // of the centroid about the cylinder axis [rad]
    double z0[3];            // initial heights of the opposite vertices [m]
    Matrix36 Bb;             // bending matrix (heights to area-weighted curvature) [m]
    Matrix66 Kb;             // bending stiffness [N/m]
    Matrix36 Sb;             // heights to outer-fibre bending stresses [Pa/m]
    double area;             // current area [m^2]
    Eigen::Vector3d strain, stress;
    double eqStress; // [Pa]
    bool HasBending() const { return patch.type >= 2; }
};

struct ShellMaterial {
    Eigen::Matrix3d D;     // membrane plane stress [Pa]
    Eigen::Matrix3d Db;    // bending [N m]
    double thickness;      // [m]
    int boundaryCondition; // 0: free edges of type-2 patches take the element's own gradients
};

// The elements of a mesh whose vertex order the topology pass has settled. The azimuth is
// taken about axis (x, y) when cylinder is set, else 0.
std::vector<ShellElement> BuildShellElements(const std::vector<Eigen::Vector3d>& nodes,
                                             const std::vector<std::array<int, 3>>& triangles,
                                             const std::vector<ShellPatch>& patches,
                                             const ShellMaterial& material, bool cylinder,
                                             const Eigen::Vector2d& axis);

// The bending matrix of one element in its own frame: the columns are the heights of a, b,
// c and of the opposite vertices p1, p2, p3 (localOpposite: their local (x, y)); a
// neighbour's area is its initial one.
Matrix36 BendingMatrix(const ShellElement& e, const Eigen::Vector2d localOpposite[3],
                       const double neighbourArea[3], int boundaryCondition);

// Beyond the limit L [Pa] the outer-fibre bending stress grows at a tenth of the elastic
// rate: heights w whose stress s = |Sb w| exceeds L are scaled by (L/s)(1 + 0.1 (s/L - 1)).
inline void LimitBendingHeights(Vector6& w, const Matrix36& Sb, double limit) {
    const double s = EquivalentStress(Sb * w);
    if (s > limit)
        w *= (limit / s) * (1.0 + 0.1 * (s / limit - 1.0));
}

// The volume enclosed by the shell at the positions X (3 per node) [m^3]: the tetrahedra
// from node 0 to every element, summed with their signs, and the fans that close the last
// ring of a ring-ordered mesh (ringSize nodes per ring, used when it is at least 3 and
// divides the node count). With clampBelowNode0 only the shell at or below node 0's level
// counts.
double ShellVolume(const double* X, int nodeCount, const std::vector<ShellElement>& elements,
                   bool clampBelowNode0, int ringSize);

} // namespace membrane
