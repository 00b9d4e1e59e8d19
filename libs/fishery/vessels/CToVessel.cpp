#include "vessels/CToVessel.h"

#include "ISignalPort.h"

CToVessel::CToVessel(std::string name_, ISimObjectCreator* creator)
    : CTrawlVessel(std::move(name_), creator) {
    creator->RegisterInputPort("Heading", 1, &headingIn);
    creator->RegisterInputPort("Vel", 1, &speedIn);
}

void CToVessel::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    wantedHeading = headingIn->GetValues(T, X)[0];
    speed = speedIn->GetValues(T, X)[0];
    CTrawlVessel::OdeFcn(T, X, dXdT, flag);
}
