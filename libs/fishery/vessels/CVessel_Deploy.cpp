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
    creator->SetSharedResource(AttractorNameNet, static_cast<CAttractorBase*>(&netAttractor));
    creator->SetSharedResource(AttractorNameWarp, static_cast<CAttractorBase*>(&warpAttractor));
}

void CVessel_Deploy::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    wantedHeading = headingIn->GetValues(T, X)[0];
    speed = speedIn->GetValues(T, X)[0];
    CTrawlVessel::OdeFcn(T, X, dXdT, flag);
}

void CVessel_Deploy::OnKinematicsUpdated(double, const double* X) {
    double point[3];
    fishery::RotateAboutZ(attractorOffset, X[headingIndex], point);
    for (int i = 0; i < 3; ++i)
        point[i] += worldPos[i];
    point[2] = -2.0; // 2 m above the surface
    for (CAttractorNetBin* a : {&netAttractor, &warpAttractor}) {
        a->SetPosition(point);
        a->SetVelocity(worldVel);
    }
}
