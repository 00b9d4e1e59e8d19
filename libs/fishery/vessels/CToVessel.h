#pragma once

#include "vessels/CTrawlVessel.h"

class ISignalPort;

// The trawl vessel steered from outside: the input "Heading" gives the wanted heading
// [rad] and "Vel" the speed [m/s].
class CToVessel : public CTrawlVessel {
public:
    CToVessel(std::string name_, ISimObjectCreator* creator);

protected:
    double Speed(double T, const double* X) override;
    double WantedHeading(double T, const double* X) override;

private:
    ISignalPort* headingIn = nullptr;
    ISignalPort* speedIn = nullptr;
};
