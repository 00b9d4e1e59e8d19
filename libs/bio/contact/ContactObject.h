#pragma once

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cstdint>
#include <limits>
#include <vector>

class ISignalPort;
class ISimObjectCreator;

namespace Contact {

// The Moller-Trumbore test: whether the ray origin + t direction, t > 1e-6, meets the
// triangle (p0, p1, p2); t is set on a hit. A ray parallel to the face misses.
bool RayHitsTriangle(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1,
                     const Eigen::Vector3d& p2, const Eigen::Vector3d& origin,
                     const Eigen::Vector3d& direction, double& t);

// An axis-aligned box: empty until extended by a point.
struct Box {
    Eigen::Vector3d min = Eigen::Vector3d::Constant(std::numeric_limits<double>::max());
    Eigen::Vector3d max = Eigen::Vector3d::Constant(-std::numeric_limits<double>::max());

    void Extend(const Eigen::Vector3d& p) {
        min = min.cwiseMin(p);
        max = max.cwiseMax(p);
    }
    bool Overlaps(const Box& other) const {
        for (int k = 0; k < 3; ++k)
            if (min[k] > other.max[k] || other.min[k] > max[k])
                return false;
        return true;
    }
};

// One rigid object, given as a triangle mesh in its body frame (z down), that the floating
// collar's tube may touch: typically a vessel's hull alongside the cage. It holds the mesh
// and the object's motion, finds where a sphere of the tube presses into the mesh, gives
// the contact force with damping and friction, and measures how far a sphere is from the
// mesh. Triangles must be wound so that their normals point out of the object.
class ContactObject {
public:
    virtual ~ContactObject() = default;

    // The contact parameters, the mesh file and the input ports of the object's motion.
    void ReadSetup(ISimObjectCreator* creator);
    // Body vertices (3 per vertex) and triangles (3 per triangle) placed at position, with
    // identity orientation and no motion.
    void SetMesh(std::vector<double> body, std::vector<int32_t> faces,
                 const Eigen::Vector3d& position);
    // Reads position, orientation (w, x, y, z; used as given), velocity and angular
    // velocity from the inputs and moves the world vertices and their box.
    void UpdatePose(double t, const double* X);
    void SetPose(const Eigen::Vector3d& position, const Eigen::Quaterniond& orientation,
                 const Eigen::Vector3d& velocity, const Eigen::Vector3d& angularVelocity);

    // Whether the sphere (centre c, radius r) presses into a face from its front; the first
    // such triangle in file order decides the penetration delta and the contact point C.
    bool Detect(const Eigen::Vector3d& c, double r, double& delta, Eigen::Vector3d& C) const;
    // The force F on the object (and its moment M about the object's position) of a tube
    // point P moving with V that presses delta into the object at C.
    void ContactForce(const Eigen::Vector3d& P, const Eigen::Vector3d& V, double delta,
                      const Eigen::Vector3d& C, Eigen::Vector3d& F, Eigen::Vector3d& M) const;
    // The distance from the sphere to the first face in front of it within the detection
    // radius r_d, measured along the face's normal; r_d when there is none.
    double ClosestDistance(const Eigen::Vector3d& c, double r) const;

    double normalStiffness = 0.0;     // k_n [N/m]
    double tangentialStiffness = 0.0; // not used by the force law
    double normalDamping = 0.0;       // c_n [N s/m]
    double friction = 0.0;            // mu
    double maxPenetration = 0.0;      // the elastic force stops growing beyond it [m]
    double detectionRadius = 0.0;     // r_d [m]

private:
    void PlaceVertices();
    // Calls visit(p0, p1, p2, unit normal, signed distance of c from the face's plane) for the
    // faces whose boxes meet the box of the sphere (c, reach), in file order, until it returns
    // true; whether one did.
    template <class Visit>
    bool ForNearFaces(const Eigen::Vector3d& c, double reach, Visit visit) const;
    Eigen::Vector3d World(int32_t vertex) const {
        return Eigen::Map<const Eigen::Vector3d>(&world[size_t(3 * vertex)]);
    }

    std::vector<double> body;       // 3 per vertex, body frame [m]
    std::vector<double> world;      // 3 per vertex, world frame [m]
    std::vector<int32_t> triangles; // 3 per triangle
    ISignalPort* positionIn = nullptr;
    ISignalPort* orientationIn = nullptr;
    ISignalPort* velocityIn = nullptr;
    ISignalPort* angularVelocityIn = nullptr;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Quaterniond orientation = Eigen::Quaterniond::Identity();
    Eigen::Vector3d velocity = Eigen::Vector3d::Zero();
    Eigen::Vector3d angularVelocity = Eigen::Vector3d::Zero();
    Box box;
};

} // namespace Contact
