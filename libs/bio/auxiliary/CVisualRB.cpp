/*
 * Turns motion values into the pose of a display body and serves it to the outputs and the
 * drawing. UpdatePose is registered as a common computation; the outputs and RenderUpdate call
 * Compute first and then use the shared body, so they work from the same pose.
 */
#include "CVisualRB.h"

#include "BodyPose.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"

namespace Visualization {

CVisualRB::CVisualRB(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    // This comes first because the ports below depend on the body's inputForce and active.
    body.ReadParameters(creator);
    if (body.inputForce) {
        creator->RegisterInputPort("ForceIn", 6, &body.forceIn);
        creator->RegisterOutputPort("ForceOut", 6, AsOutputFn(&CVisualRB::ForceOut));
    }
    creator->RegisterInputPort("Position", int(body.active.size()), &body.position);
    creator->RegisterOutputPort("PositionNED", 3, AsOutputFn(&CVisualRB::PositionNED));
    creator->RegisterOutputPort("QuaternionNED", 4, AsOutputFn(&CVisualRB::QuaternionNED));
    creator->RegisterCommonComputation(AsCommonFn(&CVisualRB::UpdatePose), &pose);
}

void CVisualRB::UpdatePose(double T, const double* X) {
    if (!started)
        return;
    double p[6] = {0, 0, 0, 0, 0, 0};
    // With no active DOF the port is not read, and the pose is that of zero motion.
    if (!body.active.empty()) {
        const double* in = body.position->GetValues(T, X);
        for (size_t k = 0; k < body.active.size(); ++k) {
            // The input is packed: with active = {0, 5}, in[1] times directions[5] becomes the yaw
            // p[5], and the DOFs not listed stay 0.
            const int d = body.active[k];
            p[d] = body.directions[d] * in[k];
        }
    }
    double q[4];
    EulerZyxQuaternion(p[3], p[4], p[5], q);
    body.SetPose(p, q);
}

void CVisualRB::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    body.Draw(root, creator, name, nullptr);
}

void CVisualRB::RenderUpdate(double T, const double* X) {
    pose->Compute(T, X);
    body.Place(T);
}

const double* CVisualRB::PositionNED(double T, const double* X) {
    pose->Compute(T, X);
    return body.positionNED;
}

const double* CVisualRB::QuaternionNED(double T, const double* X) {
    pose->Compute(T, X);
    return body.quaternionNED;
}

const double* CVisualRB::ForceOut(double T, const double* X) {
    pose->Compute(T, X);
    // The transfer is not part of the common computation, so it runs at each call of this output,
    // after the pose is up to date.
    body.TransferForce(T, X);
    return body.forceOut;
}

} // namespace Visualization
