/*
 * Finds where a knot held by up to three lines comes to rest under a pull, and how the lines share
 * that pull. Solve tries the cases from simple to complex: one taut line, then two, then three,
 * and stops at the first whose remaining lines are long enough. The chosen case writes the knot
 * and the forces array together, which the force and tension getters then read. Lines must be
 * added and given a point and a length before Solve. The drawing methods only use the lengths and
 * the positions passed in.
 */
#include "crowfoot/CCrowfootMath.h"

#include "NumericHelpers.h"
#include "VectorHelpers.h"

#include <Eigen/Dense>
#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

constexpr double kTiny = 1.1754943508222875e-38; // the smallest normal float

double Distance(const double* a, const double* b) {
    double d[3];
    SubtractArrays(a, b, d, 3);
    return Norm(d, 3);
}

// The unit direction from p to k; the plain difference when the two coincide.
Eigen::Vector3d LineDirection(const double* p, const double* k) {
    Eigen::Vector3d e(k[0] - p[0], k[1] - p[1], k[2] - p[2]);
    const double length = e.norm();
    if (length > 0.0)
        e /= length;
    return e;
}

// A degenerate geometry can make the linear solve return NaN; the force limit takes its place so
// that the result stays a number.
double OrFmax(double t) {
    return std::isnan(t) ? CCrowfootMath::kFmax : t;
}

} // namespace

CCrowfootMath::~CCrowfootMath() = default;

// Lines, forces and tubes grow together, because one index addresses all three. The new line sits
// at the origin with zero length until it is set.
int CCrowfootMath::AddLine() {
    lines.push_back(Line{{0.0, 0.0, 0.0}, 0.0});
    forces.insert(forces.end(), 3, 0.0);
    tubes.emplace_back();
    return static_cast<int>(lines.size()) - 1;
}

// A bad index is reported on the console and not thrown. The setters then do nothing, GetLineForce
// leaves out untouched and GetLineTension returns zero.
bool CCrowfootMath::EnsureLineIndexOk(int index) const {
    if (index >= 0 && index < LineCount())
        return true;
    std::cout << "CCrowfoot::EnsureLineIndexOk() called with lineindex out of range! Index was "
              << index << std::endl;
    return false;
}

void CCrowfootMath::SetLinePos(const double* point, int index) {
    if (!EnsureLineIndexOk(index))
        return;
    for (int i = 0; i < 3; ++i)
        lines[static_cast<size_t>(index)].point[i] = point != nullptr ? point[i] : 0.0;
}

void CCrowfootMath::SetLineLength(double length, int index) {
    if (EnsureLineIndexOk(index))
        lines[static_cast<size_t>(index)].length = length;
}

void CCrowfootMath::GetLineForce(int index, double* out) {
    if (!EnsureLineIndexOk(index))
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = ClampValue(forces[3 * static_cast<size_t>(index) + i], -kFmax, kFmax);
}

double CCrowfootMath::GetLineTension(int index) {
    if (!EnsureLineIndexOk(index))
        return 0.0;
    return ClampValue(Norm(&forces[3 * static_cast<size_t>(index)], 3), -kFmax, kFmax);
}

// A line that is exactly taut still reaches, as the comparison includes equality.
bool CCrowfootMath::Reaches(int line, const double* point) const {
    const Line& l = lines[static_cast<size_t>(line)];
    return Distance(point, l.point) <= l.length;
}

// One line takes the whole pull. The other forces are cleared first, since slack lines carry
// nothing and the array still holds the previous solution.
void CCrowfootMath::Hang(int line, const double* F, const double* point, double* knot) {
    for (double& f : forces)
        f = 0.0;
    for (int i = 0; i < 3; ++i) {
        forces[3 * static_cast<size_t>(line) + i] = F[i];
        knot[i] = point[i];
    }
}

void CCrowfootMath::TwoSpherePoint(int i, int j, const double* u, double* out) const {
    const Line& li = lines[static_cast<size_t>(i)];
    const Line& lj = lines[static_cast<size_t>(j)];
    double d[3];
    SubtractArrays(li.point, lj.point, d, 3);
    const double D = Norm(d, 3);
    double e[3] = {0.0, 0.0, 0.0};
    double a = kTiny;
    if (D > kTiny) {
        ScaledCopy(d, 1.0 / D, e, 3);
        // Subtracting the two sphere equations leaves a, the distance from line j's point towards
        // line i's at which the circle's plane cuts the axis. Two lines of 5 m with points 6 m
        // apart give a = 36 / 12 = 3, and the circle radius below is sqrt(25 - 9) = 4. Coincident
        // points skip this, leaving e zero, so the knot hangs from them along the pull.
        a = (lj.length * lj.length - li.length * li.length + D * D) / (2.0 * D);
    }
    // Towards the pull within the plane normal to the line between the points.
    double h[3];
    // Removing the part of u along the axis leaves the direction in which the circle reaches
    // furthest with the pull. A pull parallel to the axis leaves no such direction, and the knot
    // stays on the axis.
    const double along = DotProduct3(u, e);
    for (int k = 0; k < 3; ++k)
        h[k] = u[k] - along * e[k];
    const double hLength = Norm(h, 3);
    if (hLength > 0.0)
        ScaleArray(h, 1.0 / hLength, 3);
    // Lines too short to meet give a negative radicand: two of 2 m over a 6 m gap give 4 - 9. The
    // NaN becomes a zero radius, which puts the knot on the axis between the points.
    double r = std::sqrt(lj.length * lj.length - a * a);
    if (std::isnan(r))
        r = 0.0;
    for (int k = 0; k < 3; ++k)
        out[k] = lj.point[k] + a * e[k] + r * h[k];
}

void CCrowfootMath::Share(int i, int j, const double* F, const double* knot) {
    const Eigen::Vector3d ei = LineDirection(lines[static_cast<size_t>(i)].point, knot);
    const Eigen::Vector3d ej = LineDirection(lines[static_cast<size_t>(j)].point, knot);
    const Eigen::Vector3d f(F[0], F[1], F[2]);
    Eigen::Matrix<double, 3, 2> E;
    E.col(0) = ei;
    E.col(1) = ej;
    // Three equations for two tensions, solved by least squares. A pull outside the plane of the
    // two lines leaves a remainder, which is judged next. A zero pull makes that ratio 0/0, the
    // comparison is then false and the zero tensions stand.
    const Eigen::Vector2d t = E.colPivHouseholderQr().solve(f);
    double ti = OrFmax(t[0]), tj = OrFmax(t[1]);
    // Lines that cannot carry the pull between them (more than a tenth left over) are
    // reported at the limit.
    if ((ei * ti + ej * tj - f).norm() / f.norm() > 0.1)
        ti = tj = kFmax;
    // One common factor keeps the ratio between the lines: 2e7 and 1e7 become 1e7 and 5e6.
    const double larger = std::max(ti, tj);
    if (larger > kFmax) {
        ti *= kFmax / larger;
        tj *= kFmax / larger;
    }
    Eigen::Vector3d fi = ei * ti, fj = ej * tj;
    // Each line takes half of what the two directions could not represent, so the stored forces
    // add up to the pull.
    const Eigen::Vector3d halfResidual = 0.5 * (f - fi - fj);
    fi += halfResidual;
    fj += halfResidual;
    for (double& value : forces)
        value = 0.0;
    for (int k = 0; k < 3; ++k) {
        forces[3 * static_cast<size_t>(i) + k] = fi[k];
        forces[3 * static_cast<size_t>(j) + k] = fj[k];
    }
}

void CCrowfootMath::ThreeSpherePoint(const double* F, const double* u, double* knot) {
    const Eigen::Map<const Eigen::Vector3d> p1(lines[0].point), p2(lines[1].point),
        p3(lines[2].point);
    const double L1 = lines[0].length, L2 = lines[1].length, L3 = lines[2].length;
    Eigen::Matrix<double, 3, 2> A;
    A.col(0) = p1 - p3;
    A.col(1) = p2 - p3;
    // Measured from p3, subtracting one sphere equation from another cancels the squared unknown
    // and leaves a linear one. With L1 = L3 = 5 and points 6 m apart the right side is 18, a
    // projection of 3 m along that 6 m difference.
    const Eigen::Vector2d rhs(0.5 * (L3 * L3 - L1 * L1 + A.col(0).squaredNorm()),
                              0.5 * (L3 * L3 - L2 * L2 + A.col(1).squaredNorm()));
    // x = A y in the plane of the two differences with A^T x = rhs.
    const Eigen::Vector2d y = (A.transpose() * A).colPivHouseholderQr().solve(rhs);
    const Eigen::Vector3d inPlane = A * y;
    const double h = std::sqrt(std::max(L3 * L3 - inPlane.squaredNorm(), 0.0));
    Eigen::Vector3d normal = A.col(0).cross(A.col(1));
    if (normal.norm() > 0.0)
        normal.normalize();
    const Eigen::Vector3d centroid = (p1 + p2 + p3) / 3.0;
    const Eigen::Map<const Eigen::Vector3d> pull(u);
    Eigen::Vector3d K = p3 + inPlane + h * normal;
    // The spheres meet in two mirrored points. The one lying on the pull's side of the centroid is
    // kept.
    if (!((K - centroid).dot(pull) > 0.0))
        K = p3 + inPlane - h * normal;
    for (int k = 0; k < 3; ++k)
        knot[k] = K[k];
    Eigen::Matrix3d E;
    for (int i = 0; i < 3; ++i)
        E.col(i) = LineDirection(lines[static_cast<size_t>(i)].point, knot);
    const Eigen::Vector3d t = E.colPivHouseholderQr().solve(Eigen::Vector3d(F[0], F[1], F[2]));
    for (int i = 0; i < 3; ++i) {
        const Eigen::Vector3d fi = E.col(i) * OrFmax(t[i]);
        for (int k = 0; k < 3; ++k)
            forces[3 * static_cast<size_t>(i) + k] = fi[k];
    }
}

void CCrowfootMath::Solve(const double* pull, double* knot) {
    double F[3] = {pull[0], pull[1], pull[2]};
    const double n = Norm(F, 3);
    double u[3] = {1.0, 0.0, 0.0};
    if (!(n < std::numeric_limits<double>::max()) || n < std::numeric_limits<double>::min()) {
        F[0] = F[1] = F[2] = 0.0;
    } else {
        ScaledCopy(F, 1.0 / n, u, 3);
        if (n > kFmax)
            ScaledCopy(u, kFmax, F, 3);
    }
    const int count = LineCount();
    if (count == 0) {
        // With no lines, or more than three, the method returns before writing, so knot and forces
        // keep their earlier values.
        std::cout << "CCrowfoot: No lines are defined!" << std::endl;
        return;
    }
    if (count > 3) {
        std::cout << "CCrowfoot: Too many lines are defined!" << std::endl;
        return;
    }
    double c[3];
    // One line hanging straight towards the pull, where the others reach.
    for (int i = 0; i < count; ++i) {
        // With a downward pull, a 10 m line at the origin proposes a knot 10 m below. A 12 m line
        // attached 3 m to the side is sqrt(109) = 10.4 m from there, so it is slack and the first
        // line hangs alone.
        const Line& l = lines[static_cast<size_t>(i)];
        for (int k = 0; k < 3; ++k)
            c[k] = l.point[k] + l.length * u[k];
        bool reached = true;
        for (int j = 0; j < count; ++j)
            reached = reached && (j == i || Reaches(j, c));
        if (reached) {
            Hang(i, F, c, knot);
            return;
        }
    }
    // Two taut lines, the third (if any) within reach.
    const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    // The third entry is the line left out of the pair. With two lines only the first row applies,
    // and its third entry is not used.
    for (const auto& pair : pairs) {
        if (pair[1] >= count)
            continue;
        TwoSpherePoint(pair[0], pair[1], u, c);
        if (count == 2 || Reaches(pair[2], c)) {
            for (int k = 0; k < 3; ++k)
                knot[k] = c[k];
            Share(pair[0], pair[1], F, knot);
            return;
        }
    }
    ThreeSpherePoint(F, u, knot);
}

void CCrowfootMath::CreateLineMeshes(Ogre::SceneManager* scene, const std::string& objectName) {
    node = scene->getRootSceneNode()->createChildSceneNode();
    meshes.clear();
    for (int i = 0; i < LineCount(); ++i) {
        TubeMeshTable& tube = tubes[static_cast<size_t>(i)];
        tube.Build(sides, segments, tubeDiameter);
        Ogre::ManualObject* mesh =
            scene->createManualObject(objectName + "Line" + std::to_string(i));
        // The vertices are rewritten as the knot moves, so the mesh is declared dynamic.
        mesh->setDynamic(true);
        tube.BeginMesh(*mesh, material.c_str());
        node->attachObject(mesh);
        meshes.push_back(mesh);
    }
}

bool CCrowfootMath::UpdateLineMeshes(const double* points, const double* knot) {
    bool drawn = true;
    for (size_t i = 0; i < meshes.size(); ++i) {
        tubes[i].StraightTube(points + 3 * i, knot, lines[i].length);
        // The update stands before the && so that a failed line does not keep the later ones from
        // being updated.
        drawn = tubes[i].UpdateMesh(*meshes[i]) && drawn;
    }
    return drawn;
}
