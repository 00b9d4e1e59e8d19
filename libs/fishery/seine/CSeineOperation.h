#pragma once

#include "NumericHelpers.h"
#include "SimObject.h"
#include "filters/Filters.h"

#include <fstream>
#include <string>

class CAttractorBase;
class CTextRenderer;
class ICommonComputation;
class ISignalPort;

// The script of a purse-seine set in seven phases of simulated time: not set, setting the
// first leg, setting the net, setting the second leg, towing, hauling, finished. It gives
// the vessel the heading and speed of the phase, the net the warp lengths and the buoy
// the point where the set began; it measures wing spread, bridle spread, smoothed bridle
// tensions and the net's speeds at the start of each step, writes them to an optional file
// and shows them on the view. During the first 5 s it holds the net in the vessel's net bin a
// hundred times harder than afterwards. No states. The outputs are those of the time of each read;
// the buoy's place is taken and the net bin's factor set once per accepted step.
class CSeineOperation : public SimObject {
public:
    static constexpr int kPhases = 7;

    CSeineOperation(std::string name_, ISimObjectCreator* creator);
    ~CSeineOperation() override;

    void OdeFcn(double /*T*/, const double* /*X*/, double* /*dXdT*/, bool /*flag*/) override {
        NoteEmptyOdeFcn();
    }
    // The buoy's place while the set has not begun, the net bin's factor, the phase shown and
    // the measurements of the file and the view, at the accepted state.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* GetWarpConnectedVessel(double T, const double* X);
    virtual const double* GetBuoyPos(double T, const double* X);
    virtual const double* GetVesselHeading(double T, const double* X);
    virtual const double* GetVesselSpeed(double T, const double* X);
    virtual const double* GetPWarpLength(double T, const double* X);
    virtual const double* GetSWarpLength(double T, const double* X);

    void WarpComputation(double T, const double* X);
    void MeasurementComputation(double T, const double* X);

    // The phase of the latest step start or measurement.
    int Phase() const { return phase; }
    // The phase at time T: 0 before t1, i after ti (strictly).
    int PhaseAt(double T) const;
    double SwitchTime(int i) const { return switchTimes[i - 1]; } // t1 ... t6 [s]
    double PhaseHeading(int i) const { return headings[i]; }
    const std::string& OverlayText() const { return overlayText; }

private:
    void WriteRow(double T);

    ISignalPort* vesselPos = nullptr;
    ISignalPort* pBridleTension = nullptr;
    ISignalPort* sBridleTension = nullptr;
    ISignalPort* netSWingPos = nullptr;
    ISignalPort* netPWingPos = nullptr;
    ISignalPort* netVel = nullptr;
    ISignalPort* pBridlePos = nullptr;
    ISignalPort* sBridlePos = nullptr;
    ICommonComputation* warpComputation = nullptr;

    double headings[kPhases]; // [rad]
    double speeds[kPhases];   // [m/s]
    std::string names[kPhases];
    std::string speedTexts[kPhases];
    std::string headingTexts[kPhases]; // [degrees]
    double switchTimes[6];             // t1 ... t6 [s]
    int phase = 0;

    bool Fileoutput;
    std::string Outputfile;
    double FileWritePeriod;
    double InitialSpeed, SetSpeed, TowSpeed, HaulSpeed, FinishedSpeed, WinchHaulSpeed;
    double InitialHeading, TowHeading, SpreadAngle; // [rad]
    double WarpLength, MinWarpLength, AddedTrackLength;
    std::string AttractorNameWarps, AttractorNameNet;
    double TensionFilterConstant;

    double buoyPos[3] = {0.0, 0.0, 0.0}; // where the set began
    double buoyNow[3] = {0.0, 0.0, 0.0}; // the vessel's place before the set began
    double warpLengthPort = 0.0;         // [m]
    double warpLengthStarboard = 0.0;    // [m]
    double wingSpread = 0.0, bridleSpread = 0.0;
    double netNormalSpeed = 0.0, netTangentialSpeed = 0.0;
    double tensions[2] = {0.0, 0.0}; // filtered, port first [N]
    double connectedOut = 0.0;
    double headingOut = 0.0, speedOut = 0.0;
    CAttractorBase* netAttractor = nullptr;  // borrowed
    CAttractorBase* warpAttractor = nullptr; // borrowed, not used here
    std::ofstream file;
    DeltaTracker fileRows;
    DeltaTracker overlayTime;
    nrv::filters::IIR tensionFilter;
    std::string overlayText;
    CTextRenderer* renderer = nullptr; // the engine's, borrowed
};
