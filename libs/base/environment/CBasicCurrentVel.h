#pragma once

#include "ICurrentVel.h"

#include <mutex>

// The basic environment's uniform current [m/s]. The environment writes it between steps
// while other objects may read it from other threads: the copy in and out is guarded, so
// no reader sees a half-written vector.
class CBasicCurrentVel final : public ICurrentVel {
public:
    CBasicCurrentVel() = default;
    ~CBasicCurrentVel() = default;
    CBasicCurrentVel(const CBasicCurrentVel&) = delete;
    CBasicCurrentVel& operator=(const CBasicCurrentVel&) = delete;

    void GetVelocityVector3(Ogre::Vector3& out) override;
    void GetVelocity(double* out) override;
    void SetVelocity(const double* in);

private:
    std::mutex guard;
    double velocity[3] = {0.0, 0.0, 0.0};
};
