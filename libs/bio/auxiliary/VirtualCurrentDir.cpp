/*
 * Blends fixed directions into one current direction, weighted by measured forces. The constructor
 * reads the directions and limits and registers the ports; CurrentDirection does the work whenever
 * its port is read, and keeps nothing between calls but the returned value.
 */
#include "VirtualCurrentDir.h"

#include "DirectionLimit.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"

#include <cmath>

VirtualCurrentDir::VirtualCurrentDir(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), maxDeviation(kPi) {
    creator->GetIntDefault("InNumber", &n, 1);
    if (n < 1)
        creator->RaiseParameterError("InNumber", "must be 1 or more, got " + std::to_string(n));
    // Directions of one blend, far beyond any use; each is a parameter and a port value.
    RequireCount(*creator, "InNumber", n, 1, 100000);
    const double defaults[2] = {1e-6, 0.0};
    double minimum[2] = {1e-6, 0.0};
    creator->GetDoubleArray("MinimumForce", minimum, 2, defaults);
    minForce = minimum[0];
    minShare = minimum[1];
    directions.assign(static_cast<size_t>(n), 0.0);
    creator->GetDoubleArray("InDirection", directions.data(), n, nullptr);
    creator->GetDoubleDefault("MaximumRelDirection", &maxDeviation, kPi);
    creator->RegisterInputPort("RefDirection", 1, &reference);
    creator->RegisterInputPort("Force", n, &forces);
    creator->RegisterOutputPort("CurrentDirection", 1,
                                AsOutputFn(&VirtualCurrentDir::CurrentDirection));
}

// Sums unit vectors weighted by force and takes the angle of the result, which avoids averaging
// angles across the wrap at pi. Directions 0 and pi/2 with forces 30 and 10 give S = 40, x = 0.75,
// y = 0.25 and phi of about 0.322. With a minimum share of 0.3 the second force falls short of 12
// and phi is 0. S still counts the forces left out.
const double* VirtualCurrentDir::CurrentDirection(double T, const double* X) {
    const double r = reference->GetValues(T, X)[0];
    const double* F = forces->GetValues(T, X);
    double S = 0;
    for (int i = 0; i < n; ++i)
        S += F[i];
    double phi = r;
    if (!(minForce > S)) {
        double x = 0, y = 0;
        for (int i = 0; i < n; ++i)
            if (F[i] >= S * minShare) {
                x += std::cos(directions[i]) * F[i] / S;
                y += std::sin(directions[i]) * F[i] / S;
            }
        phi = std::atan2(y, x);
    }
    out = LimitDirection(phi, r, maxDeviation);
    return &out;
}
