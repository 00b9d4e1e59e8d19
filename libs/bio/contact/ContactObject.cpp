/*
 * Keeps a rigid triangle mesh at its current pose and answers contact questions about spheres near
 * it. SetMesh stores the body vertices and sizes the world copy; a pose change runs through
 * SetPose, which recomputes the world vertices and their bounding box. Detect and ClosestDistance
 * both walk the faces through ForNearFaces and read those world vertices, so the pose must be
 * brought up to date before they are asked. The delta and C found by Detect are what ContactForce
 * turns into a force and a moment.
 */
#include "contact/ContactObject.h"

#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "mesh/TextMesh.h"

#include <cmath>

namespace Contact {

namespace {

typedef Eigen::Vector3d Vec;

Box SphereBox(const Vec& c, double r) {
    Box b;
    b.Extend(c - Vec::Constant(r));
    b.Extend(c + Vec::Constant(r));
    return b;
}

Box TriangleBox(const Vec& p0, const Vec& p1, const Vec& p2) {
    Box b;
    b.Extend(p0);
    b.Extend(p1);
    b.Extend(p2);
    return b;
}

// The face normal, unit when the triangle has an area.
Vec Normal(const Vec& p0, const Vec& p1, const Vec& p2) {
    Vec n = (p1 - p0).cross(p2 - p0);
    const double length = n.norm();
    if (length > 0.0)
        n /= length;
    return n;
}

} // namespace

bool RayHitsTriangle(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& origin,
                     const Vec& direction, double& t) {
    // For p0 = (0,0,0), p1 = (1,0,0), p2 = (0,1,0), origin (0.25,0.25,1) and direction (0,0,-1): a
    // = 1, u = 0.25, v = 0.25 and hit = 1. Points on an edge count as inside, since u, v and u + v
    // may equal their limits.
    const Vec e1 = p1 - p0, e2 = p2 - p0;
    const Vec h = direction.cross(e2);
    const double a = e1.dot(h);
    // The limit is absolute and a grows with the triangle: for a unit ray square to the face, |a|
    // is twice the area, so a triangle below 5e-7 in area is missed as well as a parallel one.
    if (std::abs(a) < 1e-6)
        return false;
    const Vec s = origin - p0;
    const double u = s.dot(h) / a;
    if (u < 0.0 || u > 1.0)
        return false;
    const Vec q = s.cross(e1);
    const double v = direction.dot(q) / a;
    if (v < 0.0 || u + v > 1.0)
        return false;
    const double hit = e2.dot(q) / a;
    // Written as a negation so that a NaN is a miss too; t keeps its old value on every miss.
    if (!(hit > 1e-6))
        return false;
    t = hit;
    return true;
}

void ContactObject::ReadSetup(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("NormalContactStiffness", &normalStiffness, 0.0);
    creator->GetDoubleDefault("TangentialContactStiffness", &tangentialStiffness, 0.0);
    if (tangentialStiffness != 0.0)
        creator->ParameterInfo("TangentialContactStiffness",
                               "is accepted but not used: the contact force law has no "
                               "tangential stiffness");
    creator->GetDoubleDefault("NormalViscousDamping", &normalDamping, 0.0);
    creator->GetDoubleDefault("ContactSurfaceFriction", &friction, 0.0);
    creator->GetDoubleDefault("MaximumPenetrationDepth", &maxPenetration, 0.0);
    creator->GetDoubleDefault("MaximumDetectionRadius", &detectionRadius, 0.0);
    const double origin[3] = {0.0, 0.0, 0.0};
    Vec start;
    creator->GetDoubleArray("InitialObjectPos", start.data(), 3, origin);
    std::string file;
    creator->GetString("ObjectMeshFile", &file);
    TextMeshResult mesh = ReadTextMesh(file);
    if (!mesh.Ok())
        creator->RaiseParameterError("ObjectMeshFile", mesh.error);
    // The initial position holds until the first UpdatePose replaces it with the port's value.
    SetMesh(std::move(mesh.mesh.vertices), std::move(mesh.mesh.triangles), start);
    creator->RegisterInputPort("InObjectPos", 3, &positionIn);
    creator->RegisterInputPort("InObjectQuat", 4, &orientationIn);
    creator->RegisterInputPort("InObjectVel", 3, &velocityIn);
    creator->RegisterInputPort("InObjectOmega", 3, &angularVelocityIn);
}

void ContactObject::SetMesh(std::vector<double> bodyVertices, std::vector<int32_t> faces,
                            const Vec& at) {
    body = std::move(bodyVertices);
    triangles = std::move(faces);
    // Must have its full size before SetPose, because PlaceVertices writes into world by index and
    // does not grow it.
    world.assign(body.size(), 0.0);
    SetPose(at, Eigen::Quaterniond::Identity(), Vec::Zero(), Vec::Zero());
}

void ContactObject::UpdatePose(double t, const double* X) {
    // The components go in one by one because Eigen's constructor takes w first while its storage
    // order is x, y, z, w; mapping the port's array directly would mix them up.
    const double* q = orientationIn->GetValues(t, X);
    SetPose(Eigen::Map<const Vec>(positionIn->GetValues(t, X)),
            Eigen::Quaterniond(q[0], q[1], q[2], q[3]),
            Eigen::Map<const Vec>(velocityIn->GetValues(t, X)),
            Eigen::Map<const Vec>(angularVelocityIn->GetValues(t, X)));
}

void ContactObject::SetPose(const Vec& at, const Eigen::Quaterniond& turn, const Vec& moving,
                            const Vec& spinning) {
    position = at;
    orientation = turn;
    velocity = moving;
    angularVelocity = spinning;
    PlaceVertices();
}

void ContactObject::PlaceVertices() {
    // b + w u + q_v x u with u = 2 q_v x b: the rotation of b by q, not normalised first.
    const Vec qv = orientation.vec();
    const double w = orientation.w();
    // Starts empty again for each pose; without this the box would keep the extent of all earlier
    // poses and reject less and less.
    box = Box();
    for (size_t k = 0; k + 2 < body.size(); k += 3) {
        const Eigen::Map<const Vec> b(&body[k]);
        const Vec u = 2.0 * qv.cross(b);
        const Vec p = b + w * u + qv.cross(u) + position;
        Eigen::Map<Vec> placed(&world[k]);
        placed = p;
        box.Extend(p);
    }
}

template <class Visit>
bool ContactObject::ForNearFaces(const Vec& c, double reach, Visit visit) const {
    const Box sphere = SphereBox(c, reach);
    // Rejects the whole object before any face is looked at. A mesh without vertices leaves the
    // box empty, which overlaps nothing, so it is never touched.
    if (!sphere.Overlaps(box))
        return false;
    for (size_t f = 0; f + 2 < triangles.size(); f += 3) {
        const Vec p0 = World(triangles[f]), p1 = World(triangles[f + 1]),
                  p2 = World(triangles[f + 2]);
        if (!TriangleBox(p0, p1, p2).Overlaps(sphere))
            continue;
        const Vec n = Normal(p0, p1, p2);
        // L: the signed distance of c from the face's plane.
        if (visit(p0, p1, p2, n, (c - p0).dot(n)))
            return true;
    }
    return false;
}

bool ContactObject::Detect(const Vec& c, double r, double& delta, Vec& C) const {
    return ForNearFaces(c, r,
                        [&](const Vec& p0, const Vec& p1, const Vec& p2, const Vec& n, double L) {
                            if (!(r > L))
                                return false;
                            // With r = 0.5 and L = 0.3 the sphere presses in by 0.2. The value
                            // counts only when Detect returns true, as the ray test below can
                            // still turn this face down.
                            delta = r - L;
                            // A centre behind the face is not in contact with it, however deep.
                            double t = 0.0;
                            if (L <= 0.0 || !RayHitsTriangle(p0, p1, p2, c, -n, t))
                                return false;
                            // With n of unit length this is the foot of the perpendicular from c,
                            // and the ray test has shown that it lies inside the triangle.
                            C = c - t * n;
                            return true;
                        });
}

void ContactObject::ContactForce(const Vec& P, const Vec& V, double delta, const Vec& C, Vec& F,
                                 Vec& M) const {
    // If P and C coincide, n stays zero, and with it the normal force, the friction and the
    // moment.
    Vec n = C - P; // from the tube into the object
    const double length = n.norm();
    if (length > 0.0)
        n /= length;
    // The tube's velocity relative to the object's material point at C, which includes the part
    // due to the object's rotation.
    const Vec relative = V - (velocity + angularVelocity.cross(C - position));
    // Only the elastic part is capped: with a stiffness of 1000, a delta of 0.3 and a maximum of
    // 0.2 it gives 200. Damping is added on top and enters the friction through the norm of the
    // sum.
    const Vec normal =
        normalStiffness * std::min(delta, maxPenetration) * n + normalDamping * relative.dot(n) * n;
    const Vec tangential = relative - relative.dot(n) * n;
    const double slip = tangential.norm();
    F = normal;
    if (slip > 0.0)
        F += friction * normal.norm() * tangential / slip;
    M = (C - position).cross(F);
}

double ContactObject::ClosestDistance(const Vec& c, double r) const {
    // The search reaches detectionRadius beyond the sphere's surface. With r = 0.25 and a
    // detection radius of 2, a face at t = 1.75 gives 1.5; a face closer than r gives a negative
    // distance.
    const double reach = r + detectionRadius;
    double distance = detectionRadius;
    ForNearFaces(c, reach,
                 [&](const Vec& p0, const Vec& p1, const Vec& p2, const Vec& n, double L) {
                     double t = 0.0;
                     if (reach > L && L > 0.0 && RayHitsTriangle(p0, p1, p2, c, -n, t)) {
                         distance = t - r;
                         return true;
                     }
                     return false;
                 });
    return distance;
}

} // namespace Contact
