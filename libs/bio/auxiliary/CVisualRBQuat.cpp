/*
 * Turns a translation and a quaternion into the pose of a displayed point, offers that pose with
 * the point's velocity and the transferred force as outputs, and draws the body. Each output and
 * the drawing first run the shared computation, which fills the pose in body through UpdatePose,
 * and only then read the results. Until started is set, UpdatePose leaves the initial pose from
 * ReadParameters in place.
 */
#include "CVisualRBQuat.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "VectorHelpers.h"

namespace Visualization {

CVisualRBQuat::CVisualRBQuat(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    // Comes first, because inputForce and the active DOFs read here decide which ports exist and
    // how wide "Position" is.
    body.ReadParameters(creator);
    if (body.inputForce) {
        creator->RegisterInputPort("ForceIn", 6, &body.forceIn);
        creator->RegisterOutputPort("ForceOut", 6, AsOutputFn(&CVisualRBQuat::ForceOut));
    }
    creator->RegisterInputPort("Position", int(body.active.size()), &body.position);
    creator->RegisterInputPort("Quaternion", 4, &quaternion);
    creator->RegisterInputPort("Velocity", 3, &velocity);
    creator->RegisterInputPort("Omega", 3, &omega);
    creator->RegisterOutputPort("PositionNED", 3, AsOutputFn(&CVisualRBQuat::PositionNED));
    creator->RegisterOutputPort("QuaternionNED", 4, AsOutputFn(&CVisualRBQuat::QuaternionNED));
    creator->RegisterOutputPort("VelocityNED", 3, AsOutputFn(&CVisualRBQuat::VelocityNED));
    creator->RegisterCommonComputation(AsCommonFn(&CVisualRBQuat::UpdatePose), &pose);
}

void CVisualRBQuat::UpdatePose(double T, const double* X) {
    if (!started)
        return;
    double t[3] = {0, 0, 0};
    if (!body.active.empty()) {
        const double* in = body.position->GetValues(T, X);
        // Rotational DOFs in the list are read and ignored: the quaternion turns the body.
        for (size_t k = 0; k < body.active.size(); ++k) {
            const int d = body.active[k];
            // The sign or scale of each axis is applied here: a direction of -1 turns an input of
            // 2 into -2.
            if (d < 3)
                t[d] = body.directions[d] * in[k];
        }
    }
    body.SetPose(t, quaternion->GetValues(T, X));
}

void CVisualRBQuat::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    const double colour[4] = {1, 0.8, 0, 1};
    body.Draw(root, creator, name, colour);
}

void CVisualRBQuat::RenderUpdate(double T, const double* X) {
    pose->Compute(T, X);
    body.Place(T);
}

const double* CVisualRBQuat::PositionNED(double T, const double* X) {
    pose->Compute(T, X);
    return body.positionNED;
}

const double* CVisualRBQuat::QuaternionNED(double T, const double* X) {
    pose->Compute(T, X);
    return body.quaternionNED;
}

const double* CVisualRBQuat::ForceOut(double T, const double* X) {
    // TransferForce takes its lever arm from body.r, which has to belong to the same T and X.
    pose->Compute(T, X);
    body.TransferForce(T, X);
    return body.forceOut;
}

const double* CVisualRBQuat::VelocityNED(double T, const double* X) {
    pose->Compute(T, X);
    const double* v = velocity->GetValues(T, X);
    double spin[3];
    // The cross product adds the part due to turning: omega = (0, 0, 2) and r = (1, 0, 0) give
    // spin = (0, 2, 0).
    CrossProduct(omega->GetValues(T, X), body.r, spin);
    for (int k = 0; k < 3; ++k)
        velocityNED[k] = v[k] + spin[k];
    return velocityNED;
}

} // namespace Visualization
