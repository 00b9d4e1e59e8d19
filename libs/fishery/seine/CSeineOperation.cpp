/*
 * Runs a seine set as a timetable: the constructor works out the switch times and one heading,
 * speed and label per phase, and PhaseAt turns a time into the index for these tables. The output
 * functions depend on the time asked for, so a solver may read them at trial times in any order.
 * What must happen once per step is done in StateUpdate, which ends with the measurements. Those
 * stay in members that WriteRow and RenderUpdate read later.
 */
#include "seine/CSeineOperation.h"

#include "CPrintDuringExec.h"
#include "CTextRenderer.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "RunFiles.h"
#include "StringUtils.h"
#include "VectorHelpers.h"
#include "cables/CAttractor.h"
#include "math/FisheryMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace {

constexpr double kDegree = 0.017453292519943295; // [rad]
const char* const kNames[CSeineOperation::kPhases] = {
    "Not set", "Setting first leg", "Setting net", "Setting second leg",
    "Towing",  "Hauling",           "Finished"};

// Read as a printf pattern, the format with the digit count 1 becomes %.1f, so 12.34 shows as
// 12.3.
std::string Decimal(double x) {
    return DoubleToString(x, 1, "%%.%df");
}

} // namespace

CSeineOperation::CSeineOperation(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterOutputPort("WarpConnectedVessel", 1,
                                AsOutputFn(&CSeineOperation::GetWarpConnectedVessel));
    creator->RegisterOutputPort("BuoyPos", 3, AsOutputFn(&CSeineOperation::GetBuoyPos));
    creator->RegisterOutputPort("VesselHeading", 1, AsOutputFn(&CSeineOperation::GetVesselHeading));
    creator->RegisterOutputPort("VesselSpeed", 1, AsOutputFn(&CSeineOperation::GetVesselSpeed));
    creator->RegisterOutputPort("PWarpLength", 1, AsOutputFn(&CSeineOperation::GetPWarpLength));
    creator->RegisterOutputPort("SWarpLength", 1, AsOutputFn(&CSeineOperation::GetSWarpLength));
    creator->RegisterInputPort("VesselPos", 3, &vesselPos);
    creator->RegisterInputPort("PBridleTension", 1, &pBridleTension);
    creator->RegisterInputPort("SBridleTension", 1, &sBridleTension);
    creator->RegisterInputPort("NetSWingPos", 3, &netSWingPos);
    creator->RegisterInputPort("NetPWingPos", 3, &netPWingPos);
    creator->RegisterInputPort("NetVel", 3, &netVel);
    creator->RegisterInputPort("PBridlePos", 3, &pBridlePos);
    creator->RegisterInputPort("SBridlePos", 3, &sBridlePos);

    creator->GetBoolDefault("Fileoutput", &Fileoutput, false);
    creator->GetStringDefault("Outputfile", &Outputfile, name + "Out.csv");
    // The file name is claimed only by an object that is going to write.
    if (Fileoutput)
        ClaimOutputFile(creator, name, "Outputfile", Outputfile);
    creator->GetDoubleDefault("FileWritePeriod", &FileWritePeriod, 1.0);
    creator->GetDoubleDefault("InitialSpeed", &InitialSpeed, 4.0);
    creator->GetDoubleDefault("SetSpeed", &SetSpeed, 4.0);
    creator->GetDoubleDefault("TowSpeed", &TowSpeed, 2.0);
    creator->GetDoubleDefault("HaulSpeed", &HaulSpeed, 0.5);
    creator->GetDoubleDefault("FinishedSpeed", &FinishedSpeed, 0.5);
    creator->GetDoubleDefault("WinchHaulSpeed", &WinchHaulSpeed, 0.5);
    creator->GetDoubleDefault("InitialHeading", &InitialHeading, 0.0);
    creator->GetDoubleDefault("TowHeading", &TowHeading, 0.0);
    creator->GetDoubleDefault("SpreadAngle", &SpreadAngle, 60.0);
    creator->GetDoubleDefault("WarpLength", &WarpLength, 500.0);
    creator->GetDoubleDefault("MinWarpLength", &MinWarpLength, 20.0);
    creator->GetDoubleDefault("AddedTrackLength", &AddedTrackLength, 50.0);
    creator->GetString("AttractorNameWarps", &AttractorNameWarps);
    creator->GetString("AttractorNameNet", &AttractorNameNet);
    creator->GetDoubleDefault("TensionFilterConstant", &TensionFilterConstant, 0.001);
    // The angles are given in degrees and converted in place; from here on the members hold
    // radians.
    InitialHeading *= kDegree;
    TowHeading *= kDegree;
    // The phase times divide by the setting and winch speeds.
    RequirePositive(*creator, "SetSpeed", SetSpeed);
    RequirePositive(*creator, "WinchHaulSpeed", WinchHaulSpeed);
    SpreadAngle *= kDegree;

    const double big = std::numeric_limits<double>::max();
    tensionFilter.Init(2, TensionFilterConstant, big, big, 1, nullptr);
    creator->RegisterCommonComputation(AsCommonFn(&CSeineOperation::WarpComputation),
                                       &warpComputation);

    // The track: two legs and the arc that lays the net, at the setting speed.
    const double L = 2.0 * WarpLength + AddedTrackLength;
    // The net's track equals the base of an isosceles triangle whose equal sides are the legs and
    // whose apex angle is SpreadAngle. With the defaults L = 1050 m and s = 0.5, so the net takes
    // 350 m and each leg 350 m, or 87.5 s at 4 m/s. The first four switch times are then 10, 97.5,
    // 185 and 272.5 s.
    const double s = std::sin(SpreadAngle / 2.0);
    const double netTrack = s * L / (s + 1.0);
    const double leg = 0.5 * (L - netTrack) / SetSpeed;
    switchTimes[0] = 10.0;
    switchTimes[1] = switchTimes[0] + leg;
    switchTimes[2] = switchTimes[1] + netTrack / SetSpeed;
    switchTimes[3] = switchTimes[2] + leg;
    switchTimes[4] = switchTimes[3] + (WarpLength - MinWarpLength) / WinchHaulSpeed;
    switchTimes[5] = switchTimes[4] + 100.0;

    // Indexed by phase, like kNames. With a tow heading of 0 and a spread of 60 degrees the three
    // setting courses are 150, 270 and 30 degrees, which closes the triangle at the buoy. The sums
    // are not wrapped and may exceed a full turn.
    const double phaseHeadings[kPhases] = {InitialHeading,
                                           TowHeading + kPi - SpreadAngle / 2.0,
                                           TowHeading + 3.0 * kPi / 2.0,
                                           TowHeading + SpreadAngle / 2.0,
                                           TowHeading,
                                           TowHeading,
                                           TowHeading};
    const double phaseSpeeds[kPhases] = {InitialSpeed, SetSpeed,  SetSpeed,     SetSpeed,
                                         TowSpeed,     HaulSpeed, FinishedSpeed};
    // Speeds and headings stay fixed during the run, so their texts are made once here.
    for (int i = 0; i < kPhases; ++i) {
        headings[i] = phaseHeadings[i];
        speeds[i] = phaseSpeeds[i];
        names[i] = kNames[i];
        speedTexts[i] = DoubleToString(speeds[i], 4, "%%.%dG");
        headingTexts[i] = DoubleToString(headings[i] * 180.0 / kPi, 4, "%%.%dG");
    }
    warpLengthPort = warpLengthStarboard = WarpLength;
    // A time far in the past makes the first measurement write a row at once.
    fileRows.Set(-1e20);

    if (Fileoutput) {
        // An existing file of that name is emptied.
        file.open(Outputfile, std::ios::out | std::ios::trunc);
        if (!file.is_open())
            creator->RaiseError("In CSeineOperation. Object " + name + " is unable to open file " +
                                ShownPath(Outputfile));
        // The classic locale keeps a decimal point and no digit grouping, whatever locale the
        // program has set.
        file.imbue(std::locale::classic());
        // The columns must stay in the order WriteRow uses, with the starboard tension before the
        // port one.
        file << "Time; Phase; Speed; Heading; WingSpread; Bridlespread; BridleTensionSb; "
                "BridleTensionPrt; NetNormalSpeed; NetTangentialSpeed\n";
    }
}

CSeineOperation::~CSeineOperation() {
    if (file.is_open())
        file.close();
}

void CSeineOperation::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    // The net attractor may be missing; StateUpdate tests the pointer before using it.
    netAttractor = creator->FindSharedResource<CAttractorBase>(AttractorNameNet);
    warpAttractor = creator->FindSharedResource<CAttractorBase>(AttractorNameWarps);
}

// The last switch time passed wins, which relies on ascending times. With the default settings T =
// 100 has passed 10 and 97.5 and gives phase 2, while T = 10 exactly still gives 0. No earlier
// call matters, so T may also go backwards.
int CSeineOperation::PhaseAt(double T) const {
    int at = 0;
    for (int i = 0; i < 6; ++i)
        if (T > switchTimes[i])
            at = i + 1;
    return at;
}

void CSeineOperation::StateUpdate(double T, const double* X, IStateUpdater*) {
    phase = PhaseAt(T);
    // The buoy stays where the vessel was at the last step start before the set began.
    if (phase == 0) {
        // Only x and y are taken over; the buoy's z keeps its initial 0.
        const double* p = vesselPos->GetValues(T, X);
        buoyPos[0] = p[0];
        buoyPos[1] = p[1];
    }
    // The net is held a hundred times harder at the start, normally from 5 s on.
    const double factor = T < 5.0 ? 1.0 + 100.0 * (5.0 - T) / 5.0 : 1.0;
    // The factor falls in a straight line: 101 at T = 0, 51 at 2.5 s and 1 from 5 s on.
    if (netAttractor != nullptr)
        netAttractor->SetFactor(factor);
    MeasurementComputation(T, X);
}

// The result is the address of a member, as in the other output functions here, so a later call
// overwrites the value a caller still points to.
const double* CSeineOperation::GetWarpConnectedVessel(double T, const double*) {
    const int at = PhaseAt(T);
    connectedOut = (at == 0 || at == 4) ? 1.0 : 0.0;
    return &connectedOut;
}

// Before the set begins the buoy goes with the vessel; then it keeps its place.
const double* CSeineOperation::GetBuoyPos(double T, const double* X) {
    if (PhaseAt(T) == 0) {
        // The vessel's place goes into buoyNow and not into buoyPos, so a read at a trial time
        // cannot disturb the place StateUpdate has recorded.
        const double* p = vesselPos->GetValues(T, X);
        buoyNow[0] = p[0];
        buoyNow[1] = p[1];
        buoyNow[2] = buoyPos[2];
        return buoyNow;
    }
    return buoyPos;
}

const double* CSeineOperation::GetVesselHeading(double T, const double*) {
    // The heading jumps to its new value at a switch time, without a ramp; the speed does the
    // same.
    headingOut = headings[PhaseAt(T)];
    return &headingOut;
}

const double* CSeineOperation::GetVesselSpeed(double T, const double*) {
    speedOut = speeds[PhaseAt(T)];
    return &speedOut;
}

const double* CSeineOperation::GetPWarpLength(double T, const double* X) {
    // Compute has to come first: the member alone may hold the length for another time. It sets
    // both warps, so either getter can start it.
    warpComputation->Compute(T, X);
    return &warpLengthPort;
}

const double* CSeineOperation::GetSWarpLength(double T, const double* X) {
    warpComputation->Compute(T, X);
    return &warpLengthStarboard;
}

void CSeineOperation::WarpComputation(double T, const double*) {
    // The winch hauls 0.7 m per second from t5 until t6, and the warps keep their length
    // after.
    const double hauled = 0.7 * (std::min(T, switchTimes[5]) - switchTimes[4]);
    // Before t5 the hauled length is negative and would make the warps longer than WarpLength, so
    // the phases up to 4 take the full length directly.
    warpLengthPort = warpLengthStarboard =
        PhaseAt(T) <= 4 ? WarpLength : fishery::MaxDouble(WarpLength - hauled, MinWarpLength);
}

// Advances the tension filter, so it belongs in each accepted step once; a second call at the same
// time would smooth the tensions twice.
void CSeineOperation::MeasurementComputation(double T, const double* X) {
    warpComputation->Compute(T, X);
    // Taken afresh because the test below and the labels in WriteRow need the phase of this T.
    phase = PhaseAt(T);
    double w[3];
    // w points from the port wing to the starboard wing.
    SubtractArrays(netSWingPos->GetValues(T, X), netPWingPos->GetValues(T, X), w, 3);
    wingSpread = Norm(w, 3);
    if (phase == 1) {
        netNormalSpeed = netTangentialSpeed = 0.0;
    } else {
        double u[2], n[2];
        // Only the horizontal part of w is used, though the spread above counts all three axes.
        // For w = (0, 10, 0), u is (0, 1) and n is (1, 0), so the normal points ahead for a net
        // towed along +x.
        fishery::UnitAndNormal2D(w, true, u, n);
        const double* v = netVel->GetValues(T, X);
        netNormalSpeed = 0.5 * (n[0] * v[0] + n[1] * v[1]);
        netTangentialSpeed = 0.5 * (u[0] * v[0] + u[1] * v[1]);
    }
    // The array carries the raw tensions into the filter and the smoothed ones out, so both the
    // file and the view get filtered values.
    tensions[0] = pBridleTension->GetValues(T, X)[0];
    tensions[1] = sBridleTension->GetValues(T, X)[0];
    tensionFilter.Step(tensions);
    tensionFilter.CopyState(tensions);
    double b[3];
    SubtractArrays(sBridlePos->GetValues(T, X), pBridlePos->GetValues(T, X), b, 3);
    bridleSpread = Norm(b, 3);
    // Rows fall on step times, so the period is a lower bound: steps of 0.4 s from 0 with a period
    // of 1 s give rows at 0, 1.2 and 2.4 s.
    if (Fileoutput && fileRows.Delta(T, false) > FileWritePeriod) {
        fileRows.Set(T);
        WriteRow(T);
    }
}

void CSeineOperation::WriteRow(double T) {
    file << T << ";" << names[phase] << ";" << speedTexts[phase] << ";" << headingTexts[phase]
         << ";" << wingSpread << ";" << bridleSpread << ";" << tensions[1] << ";" << tensions[0]
         << ";" << netNormalSpeed << ";" << netTangentialSpeed << "\n";
    // Flushing each row keeps the results written so far if the run breaks off.
    file.flush();
}

void CSeineOperation::RenderInit(Ogre::Root*, ISimObjectCreator* creator) {
    // Counting from 0 means the first text appears once more than 0.2 s have been simulated.
    overlayTime.Set(0.0);
    renderer = creator->FindSharedResource<CTextRenderer>("CTextRenderer");
    if (renderer == nullptr)
        return;
    // RenderUpdate addresses the three boxes by these same names.
    renderer->AddTextBox("SeineOperationText", "", 10, 40, 400, 300, Ogre::ColourValue::White, 20,
                         "NrvFont1");
    renderer->AddTextBox("SeineOperationWarn", "", 10, 290, 400, 30, Ogre::ColourValue::Red, 24,
                         "NrvFont1");
    renderer->AddTextBox("SeineOperationCopy", "", 10, 320, 400, 20, Ogre::ColourValue::White, 14,
                         "NrvFont1");
}

void CSeineOperation::RenderUpdate(double T, const double*) {
    // Limits the text to about five renewals per simulated second, however many frames are drawn.
    if (!(overlayTime.Delta(T, false) > 0.2))
        return;
    overlayTime.Set(T);
    // The time is that of the frame, but phase and measurements are those of the latest step
    // start.
    overlayText = "Time: " + Decimal(T) + ". \nPhase: " + names[phase] +
                  ". \nSpeed: " + speedTexts[phase] + ". \nHeading: " + headingTexts[phase] +
                  ". \nWing spread: " + Decimal(wingSpread) +
                  ". \nBridle spread: " + Decimal(bridleSpread) +
                  ". \nSb Bridle tension: " + Decimal(tensions[1]) +
                  ". \nPrt Bridle tension: " + Decimal(tensions[0]) +
                  ". \nNet normal speed: " + Decimal(netNormalSpeed) +
                  ". \nNet tangential speed: " + Decimal(netTangentialSpeed);
    // Tested only after the text is built, so OverlayText gives the current text even without a
    // renderer.
    if (renderer == nullptr)
        return;
    renderer->SetText("SeineOperationText", overlayText);
    renderer->SetText("SeineOperationWarn", "PRELIMINARY SIMULATION!");
    renderer->SetText("SeineOperationCopy", "Korvo purse-seine operation model");
}
