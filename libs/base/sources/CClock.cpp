/*
 * Serves simulation and wall-clock times through four output ports. The final set-up replaces the
 * start values taken at construction, and the elapsed outputs subtract them. Each port function
 * fills its own member and returns a pointer to it, so the next call of the same function
 * overwrites the result.
 */
#include "CClock.h"

namespace {

// localtime_r fills the caller's own struct, whereas localtime shares a static one.
std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

CClock::CClock(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), startWallTime(LocalTimeNow()) {
    creator->RegisterOutputPort("SimTime", 1, AsOutputFn(&CClock::SimTime));
    creator->RegisterOutputPort("ElapsedSimTime", 1, AsOutputFn(&CClock::ElapsedSimTime));
    creator->RegisterOutputPort("WallTime", 3, AsOutputFn(&CClock::WallTime));
    creator->RegisterOutputPort("ElapsedWallTime", 3, AsOutputFn(&CClock::ElapsedWallTime));
}

void CClock::FinalSetup(double T, const double*, ISimObjectCreator*) {
    startSimTime = T;
    startWallTime = LocalTimeNow();
}

const double* CClock::SimTime(double T, const double*) {
    simTime = T;
    return &simTime;
}

const double* CClock::ElapsedSimTime(double T, const double*) {
    elapsedSimTime = T - startSimTime;
    return &elapsedSimTime;
}

const double* CClock::WallTime(double, const double*) {
    // The clock is read at every call, so two evaluations at the same T can differ.
    const std::tm now = LocalTimeNow();
    wallTime[0] = now.tm_hour;
    wallTime[1] = now.tm_min;
    wallTime[2] = now.tm_sec;
    return wallTime;
}

const double* CClock::ElapsedWallTime(double, const double*) {
    const std::tm now = LocalTimeNow();
    // Across midnight the hour difference turns negative: 23 to 0 gives -23.
    elapsedWallTime[0] = now.tm_hour - startWallTime.tm_hour;
    elapsedWallTime[1] = now.tm_min - startWallTime.tm_min;
    elapsedWallTime[2] = now.tm_sec - startWallTime.tm_sec;
    return elapsedWallTime;
}
