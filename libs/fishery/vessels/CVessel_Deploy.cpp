/*
 * Steers the vessel through two input ports and carries two attractors along with it. The
 * constructor sets them up and publishes their addresses, and StateUpdate then gives both the same
 * position and velocity, computed from the vessel's states and speed input.
 */
#include "vessels/CVessel_Deploy.h"

#include "ISignalPort.h"
#include "math/FisheryMath.h"

CVessel_Deploy::CVessel_Deploy(std::string name_, ISimObjectCreator* creator)
    : CTrawlVessel(std::move(name_), creator) {
    creator->RegisterInputPort("Heading", 1, &headingIn);
    creator->RegisterInputPort("Vel", 1, &speedIn);
    creator->GetString("AttractorNameNet", &AttractorNameNet);
    creator->GetString("AttractorNameWarp", &AttractorNameWarp);
    double radiusNet, stiffnessNet, dampingNet, radiusWarp, stiffnessWarp, dampingWarp;
    creator->GetDoubleDefault("AttractorRadiusNet", &radiusNet, 5.0);
    creator->GetDoubleDefault("AttractorStiffnessNet", &stiffnessNet, 50.0);
    creator->GetDoubleDefault("AttractorDampingNet", &dampingNet, 50000.0);
    creator->GetDoubleDefault("AttractorRadiusWarp", &radiusWarp, 5.0);
    creator->GetDoubleDefault("AttractorStiffnessWarp", &stiffnessWarp, 50.0);
    creator->GetDoubleDefault("AttractorDampingWarp", &dampingWarp, 50000.0);
    netAttractor.Init(radiusNet, stiffnessNet, dampingNet);
    warpAttractor.Init(radiusWarp, stiffnessWarp, dampingWarp);
    // What is shared is the address of a member, so users of the attractors depend on this vessel
    // staying alive. The cast sets the pointer type that is published to the base class.
    creator->SetSharedResource(AttractorNameNet, static_cast<CAttractorBase*>(&netAttractor));
    creator->SetSharedResource(AttractorNameWarp, static_cast<CAttractorBase*>(&warpAttractor));
}

double CVessel_Deploy::Speed(double T, const double* X) {
    return speedIn->GetValues(T, X)[0];
}

double CVessel_Deploy::WantedHeading(double T, const double* X) {
    return headingIn->GetValues(T, X)[0];
}

// The updater must stay unused here, because FinalSetup calls this with a null one.
void CVessel_Deploy::StateUpdate(double T, const double* X, IStateUpdater*) {
    const double psi = X[headingIndex];
    double point[3], velocity[3];
    fishery::RotateAboutZ(attractorOffset, psi, point);
    point[0] += X[posIndex];
    point[1] += X[posIndex + 1];
    // Replaces the z of the rotated offset, so only the offset's x and y can move the attractors.
    point[2] = -2.0; // 2 m above the surface
    const double forward[3] = {Speed(T, X), 0.0, 0.0};
    fishery::RotateAboutZ(forward, psi, velocity);
    for (CAttractorNetBin* a : {&netAttractor, &warpAttractor}) {
        a->SetPosition(point);
        a->SetVelocity(velocity);
    }
}
