/*
 * Drives the inherited vessel motion from two input ports, read at the time and states of each
 * call, in place of the fixed parameter values.
 */
#include "vessels/CToVessel.h"

#include "ISignalPort.h"

CToVessel::CToVessel(std::string name_, ISimObjectCreator* creator)
    : CTrawlVessel(std::move(name_), creator) {
    creator->RegisterInputPort("Heading", 1, &headingIn);
    creator->RegisterInputPort("Vel", 1, &speedIn);
}

double CToVessel::Speed(double T, const double* X) {
    return speedIn->GetValues(T, X)[0];
}

double CToVessel::WantedHeading(double T, const double* X) {
    return headingIn->GetValues(T, X)[0];
}
