#pragma once

#include "SimObject.h"

#include <Eigen/Dense>
#include <string>
#include <vector>

class CEnvironment;
class ICommonComputation;
class ISignalPort;

namespace System {

// A small floating or submerged rigid body with six degrees of freedom in roll, pitch and
// yaw (R = Rz(psi) Ry(theta) Rx(phi), body to world, z down): a 6x6 inertia matrix with a
// diagonal added mass, Morison inertia and drag in the water's velocity and acceleration,
// linear potential damping, rigid-body Coriolis terms, gravity with a buoyancy that fades
// out across +-0.1 m of the surface, linear restoring springs towards the initial pose, and
// point forces of connections given in the body frame. All loads ramp in over "RampTime".
//
// "LocalVel" holds the time derivative of "Pos" (a world velocity) and "AngVel" that of
// the angles; the body rates are derived from them. The constructor writes the parameters
// into the text file "TestOutput".
class SmallObject : public SimObject {
public:
    // Connection points, far beyond any body.
    static constexpr int kMaxConnections = 100000;

    typedef Eigen::Matrix<double, 6, 6> Matrix6;
    typedef Eigen::Matrix<double, 6, 1> Vector6;

    SmallObject(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // R and its inverse at the angles (phi, theta, psi).
    virtual void ComputeRotationMatrix(const Eigen::Vector3d& angles);
    // T (body angular velocity to angle rates) and its inverse; false at pitch +-90 degrees,
    // where T does not exist.
    virtual bool ComputeAngleRateMatrix(double phi, double theta);
    // (M_lin (nu_a x nu_l), nu_a x (M_rot nu_a)) of the total mass matrix's diagonal blocks.
    virtual Vector6 CoriolisForce(const Eigen::Vector3d& nuL, const Eigen::Vector3d& nuA,
                                  const Matrix6& Mt) const;
    // The connection forces and their moments about the body origin, in the body frame.
    virtual Vector6 ConnectionLoads(const Eigen::Vector3d& P, const Eigen::Vector3d& V,
                                    const Eigen::Vector3d& angleRates, double T, const double* X);
    // q_z(psi) (x) q_y(theta) (x) q_x(phi) as (w, x, y, z).
    virtual Eigen::Quaterniond QuaternionFromAngles(const Eigen::Vector3d& angles) const;
    // Roll, pitch and yaw read back from the axes of the quaternion's rotation.
    virtual Eigen::Vector3d AnglesFromQuaternion(const Eigen::Quaterniond& q) const;

    virtual const double* PositionOut(double T, const double* X);
    virtual const double* VelocityOut(double T, const double* X);
    virtual const double* LocalVelocityOut(double T, const double* X);
    virtual const double* QuaternionOut(double T, const double* X);
    virtual const double* RollPitchYawOut(double T, const double* X);
    virtual const double* TotalConnectionForceOut(double T, const double* X);
    virtual const double* ConnectPosOut(double T, const double* X, int index);
    virtual const double* ConnectVelOut(double T, const double* X, int index);

private:
    // False when the file cannot be created.
    bool WriteParameterFile(const std::string& file) const;
    void RefreshOutputs(const Eigen::Vector3d& P, const Eigen::Vector3d& angles,
                        const Eigen::Vector3d& V, const Eigen::Vector3d& rates);
    // The matrices, the pose outputs and the connection points for (T, X): once per
    // evaluation, whichever output or the derivative asks first.
    void Kinematics(double T, const double* X);

    ICommonComputation* kinematics = nullptr;

    double rho = 0.0;      // [kg/m^3]
    double volume = 0.0;   // submerged volume V_s [m^3]
    double rampTime = 0.0; // t_r [s]
    bool externalGravity = false;
    Matrix6 M; // rigid-body mass matrix
    Vector6 A, B, CM, CD, S, K;
    double mass = 0.0; // M(3, 3), heave [kg]
    Matrix6 MtInverse; // (M + diag(A))^-1
    Matrix6 Mt;
    Vector6 rest; // initial x, y, z, phi, theta, psi

    Eigen::Matrix3d R, Rinv, Tm, Tinv;
    int posIndex = 0, rotIndex = 0, velIndex = 0, angIndex = 0;

    double position6[6] = {};
    double velocity6[6] = {};
    double localVelocity6[6] = {};
    double quaternion[4] = {1, 0, 0, 0};
    double rollPitchYaw[3] = {};
    double totalConnection[6] = {};

    int connections = 0;
    std::vector<Eigen::Vector3d> points; // body frame [m]
    std::vector<double> connectPos;      // 3 per connection, world [m]
    std::vector<double> connectVel;      // 3 per connection [m/s]
    std::vector<ISignalPort*> connectForce;

    CEnvironment* environment = nullptr;
};

} // namespace System
