#pragma once

#include <Eigen/Dense>
#include <Eigen/Geometry>

namespace ZoZiRaVizivevo {

typedef Eigen::Matrix<double, 6, 6> Matrix6;
typedef Eigen::Matrix<double, 6, 1> Vector6;

// One rigid body of a structure that the constraint solver moves. It reads its pose and
// velocities from the owner's state vector and gives its 6x6 mass matrix and its
// velocity-dependent inertial force in the world frame (z down), rows and columns ordered
// linear x, y, z then angular x, y, z. Angular velocities are world-frame.
class RigidElement {
public:
    virtual ~RigidElement() = default;
    // Reads q (state order w, x, y, z), x, v and omega from the states and forms R from q
    // as given (unnormalised). t is not used.
    virtual void Update(double t, const double* states);
    virtual const Matrix6& MassMatrix() const = 0;
    virtual const Vector6& InertialForce() const = 0;

    int solverIndex = -1;
    // State indices of position (3), orientation (4, w first), velocity (3) and angular
    // velocity (3).
    int p = 0;
    int o = 0;
    int u = 0;
    int w = 0;
    Eigen::Vector3d x;     // position [m]
    Eigen::Quaterniond q;  // orientation, body to world
    Eigen::Vector3d v;     // velocity [m/s]
    Eigen::Vector3d omega; // angular velocity [rad/s]
    Eigen::Matrix3d R;     // rotation matrix, body to world

protected:
    RigidElement(int position, int orientation, int velocity, int angularVelocity);
};

// A body with separate masses along its three body axes and three principal moments of
// inertia about them.
class StandardRigidElement : public RigidElement {
public:
    // body: m1, m2, m3 [kg] along body axes 1, 2, 3 and J1, J2, J3 [kg m^2] about them, each
    // > 0 (a zero pivot would make the solver's factorisation produce NaN states).
    StandardRigidElement(const double body[6], int position, int orientation, int velocity,
                         int angularVelocity);
    // The base update, then the world mass matrix and the inertial force.
    void Update(double t, const double* states) override;
    const Matrix6& MassMatrix() const override { return M; }
    const Vector6& InertialForce() const override { return F; }

    double bodyParameters[6];
    Matrix6 M; // world mass matrix
    Vector6 F; // inertial force and torque, world frame [N, N m]
};

// [[R diag(m) R^T, 0], [0, R diag(J) R^T]] for body = (m1, m2, m3, J1, J2, J3).
Matrix6 WorldMassMatrix(const Eigen::Matrix3d& R, const double body[6]);
// A four-component vector with every component set to value.
Eigen::Vector4d FillQuaternion(double value);
// [s x][s x] = s s^T - |s|^2 I.
Eigen::Matrix3d SkewSquared(const Eigen::Vector3d& s);
// [a x][b x] = b a^T - (a . b) I.
Eigen::Matrix3d SkewProduct(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
// a b^T.
Eigen::Matrix3d OuterProduct(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
// a a^T.
Eigen::Matrix3d SelfOuterProduct(const Eigen::Vector3d& a);
// The cross-product matrix [s x], so that [s x] v = s x v.
Eigen::Matrix3d Skew(const Eigen::Vector3d& s);

} // namespace ZoZiRaVizivevo
