#pragma once

#include "SimObject.h"
#include "fish/RunTimeLog.h"

#include <cstdint>
#include <string>
#include <vector>

class CEnvironment;
class ISignalPort;

// Links simulated time to calendar time: splits the time stamp of "InTimeStamp" (seconds
// since 1970-01-01 00:00 UTC) into the machine's local year, month, day, hour, minute and
// second at each step; optionally keeps an adapted time that follows an outside clock's
// duration, writes the sea environment's current profile and wave components once at
// set-up as the settings of a deep-sea wave environment, and gives the current speed at a
// point. The calendar and the deviation move on once per step; the adapted time, the
// shifted stamp and the current speed are computed for the time and states of each read.
class VirtualTime : public SimObject {
public:
    VirtualTime(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    const double* Calendar(double T, const double* X, int field);
    const double* TimeKvSim(double T, const double* X);
    const double* TimeAdapted(double T, const double* X);
    const double* TimeDeviation(double T, const double* X);
    const double* TimeStampVeusz(double T, const double* X);
    const double* FlowVel(double T, const double* X);

    // Depth layers of the sea-environment file, far beyond any current profile.
    static constexpr int kMaxLayers = 100000;

private:
    void WriteSeaEnvironment(double T, const double* X);

    ISignalPort* stampPort = nullptr;
    int64_t stamp = 0;       // [s since 1970-01-01 00:00 UTC]
    double calendar[6] = {}; // year, month 1-12, day 1-31, hour, minute, second
    bool adaptiveTime = false;
    ISignalPort* durationPort = nullptr;
    double adapted = 0;      // T plus the deviation at the latest step [s]
    double adaptedOut = 0;   // the same at the time of a read [s]
    double deviation = 0;    // [s]
    double lastDuration = 0; // [s]
    bool calTimeVeuze = false;
    double deviationVeusz = 0; // [s]
    double shiftedStamp = 0;   // [s]
    double simTime = 0;        // [s]
    bool outputSea = false;
    std::string fileName;
    CEnvironment* environment = nullptr; // borrowed
    int waveCount = 0;
    std::vector<double> frequencies, amplitudes, phases, directions;
    int layerCount = 0;            // M
    std::vector<double> thickness; // [m], from the surface down
    bool outputFlow = false;
    double flowSpeed = 0; // [m/s]
    ISignalPort* flowPosition = nullptr;
    Fish::RunTimeLog log;
};
