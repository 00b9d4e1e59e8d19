#pragma once

#include "ISimObjectCreator.h"
#include "SimObject.h"

#include <cstdint>
#include <string>

// A velocity field that other objects find under the shared resource "NCField" (the wave
// environment's tank current, the fish model's water flow). With several such objects in
// one model the one constructed last is published.
class CNCField : public SimObject {
public:
    CNCField(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->SetSharedResource("NCField", this);
    }

    void OdeFcn(double /*T*/, const double* /*X*/, double* /*dXdT*/, bool /*flag*/) override {}
    void FinalSetup(double /*T*/, const double* /*X0*/, ISimObjectCreator* /*creator*/) override {}

    // Fills out with the velocity at pos (x, y, z, z down) [m/s]. Returns 0 when out holds
    // it, 1 when the lookup failed; callers treat an output with a NaN component as no
    // velocity.
    virtual std::int32_t GetVelocity(double T, const double* X, const double* pos, double* out) = 0;
};
