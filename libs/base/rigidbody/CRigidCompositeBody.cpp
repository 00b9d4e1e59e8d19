/*
 * Combines member bodies into one rigid body and derives its equations of motion. For the loads,
 * the composite's twist is carried out to each member's frame, and the member's wrench is brought
 * back to the composite's origin and axes; the mass matrices are moved the same way before they
 * are summed. StateDerivative uses both sums to solve for the acceleration in body axes, then
 * returns the rates in world axes.
 */
#include "CRigidCompositeBody.h"

#include <Eigen/LU>
#include <OgreSceneNode.h>
#include <cmath>

namespace rigidbody {

CRigidCompositeBody::CRigidCompositeBody() : work(Matrix6d::Zero()) {}

void CRigidCompositeBody::AddBody(std::unique_ptr<CRigidBody> body, const Pose& pose) {
    members.emplace_back(std::move(body), pose);
}

Matrix6d& CRigidCompositeBody::GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T,
                                             const double* X, CEnvironment* environment) {
    work.setZero();
    Matrix6d own, moved;
    for (auto& [body, pose] : members) {
        body->GetMassMatrix(own, p, T, X, environment);
        work += TransformMassMatrix(moved, own, pose);
    }
    out = work;
    return out;
}

Vector6d& CRigidCompositeBody::GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                         const Eigen::Quaterniond& q, CEnvironment* environment,
                                         double T, const double* X) {
    out.setZero();
    const Eigen::Vector3d v = V.head<3>(), w = V.tail<3>();
    const Eigen::Matrix3d R = q.toRotationMatrix();
    Matrix6d B;
    Vector6d Vm, Fm, moved;
    for (auto& [body, pose] : members) {
        const Eigen::Vector3d t = pose.head<3>(), theta = pose.tail<3>();
        const double phi = theta.norm();
        // Starts as the identity, because a zero rotation vector would give 0 / 0 in the axis
        // below. A theta of (0, 0, pi/2) gives (0.707, 0, 0, 0.707), a quarter turn about z.
        Eigen::Quaterniond qm(1.0, 0.0, 0.0, 0.0);
        if (phi > 0.0) {
            const Eigen::Vector3d axis = std::sin(phi / 2.0) * theta / phi;
            qm = Eigen::Quaterniond(std::cos(phi / 2.0), axis.x(), axis.y(), axis.z());
        }
        BlockRotation6(B, theta);
        Vm.head<3>() = v + w.cross(t);
        Vm.tail<3>() = w;
        // Vm stands on both sides, so this product needs Eigen's default temporary; noalias() fits
        // only the one below, whose target is a separate vector.
        Vm = B.transpose() * Vm;
        body->GetForces(Fm, Vm, p + R * t, q * qm, environment, T, X);
        moved.noalias() = B * Fm;
        out.head<3>() += moved.head<3>();
        // The force acts at the member's origin t, which adds t x F: 10 along x at t = (0, 0, 2)
        // gives a moment of 20 about y.
        out.tail<3>() += moved.tail<3>() + t.cross(moved.head<3>());
    }
    return out;
}

void CRigidCompositeBody::AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) {
    for (auto& [body, pose] : members) {
        const Ogre::Vector3 t(static_cast<float>(pose(0)), static_cast<float>(pose(1)),
                              static_cast<float>(pose(2)));
        Ogre::Vector3 axis(static_cast<float>(pose(3)), static_cast<float>(pose(4)),
                           static_cast<float>(pose(5)));
        const float angle = static_cast<float>(pose.tail<3>().norm());
        const float len = axis.length();
        // A zero axis is left as it is, since with a zero angle the quaternion is the identity
        // anyway.
        if (len > 0.0f)
            axis /= len;
        Ogre::SceneNode* child =
            node->createChildSceneNode(t, Ogre::Quaternion(Ogre::Radian(angle), axis));
        body->AttachGeometry(child, scene);
    }
}

Vector13d& CRigidCompositeBody::StateDerivative(Vector13d& out, const Eigen::Vector3d& p,
                                                const Eigen::Quaterniond& q,
                                                const Eigen::Vector3d& v, const Eigen::Vector3d& w,
                                                const Vector6d& externalWrench,
                                                CEnvironment* environment, double T,
                                                const double* X) {
    const Eigen::Matrix3d R = q.toRotationMatrix();
    Matrix6d M;
    GetMassMatrix(M, p, T, X, environment);
    Vector6d Vb;
    Vb << R.transpose() * v, R.transpose() * w;
    Vector6d G;
    GyroscopicWrench(G, Vb, M);
    Vector6d Fe;
    Fe << R.transpose() * externalWrench.head<3>(), R.transpose() * externalWrench.tail<3>();
    Vector6d Fh;
    GetForces(Fh, Vb, p, q, environment, T, X);
    // The LU solve needs no symmetry of M, but M must be invertible, so members with mass have to
    // be added before the first call.
    const Vector6d a = M.partialPivLu().solve(Fe - G + Fh);
    const Eigen::Vector3d qv = q.vec();
    out.head<3>() = v;
    // Scalar and vector parts of 0.5 (0, w) q, with w in world axes: at the identity attitude, w =
    // (0, 0, 2) gives the rate (0, 0, 0, 1).
    out(3) = -0.5 * qv.dot(w);
    out.segment<3>(4) = 0.5 * (q.w() * w - qv.cross(w));
    // The solved a is the rate of the velocity's body components, so the turning of the axes adds
    // w x v in the world; for the angular part that term would be w x w = 0.
    out.segment<3>(7) = R * a.head<3>() + w.cross(v);
    out.segment<3>(10) = R * a.tail<3>();
    return out;
}

} // namespace rigidbody
