#pragma once

#include "PidLaw.h"
#include "SimObject.h"

class ICommonComputation;
class ISignalPort;

// Lengthens or shortens the line from B to A so that a measured tension follows a target:
// a PID law on the tension error drives a length state L, and A is moved by L along the
// unit vector from B to A (ramped in over "InitialTime"). L stays within -1.5·Ls and
// +0.5·Ls, Ls = "LengthSaturation". With "NoCompress" the line is not shortened while the
// distance between "InAdPosA" and "InAdPosB" is below "InitialLength". Target tensions at
// or below "MinimumTension" give no error. The moved A and the shift are computed once per
// evaluation for its own time and states, whichever output is read first.
class VirtualSpring : public SimObject {
public:
    VirtualSpring(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    const double* AdjustedPositionA(double T, const double* X);
    const double* ShiftOfA(double T, const double* X);
    const double* RelativeShift(double T, const double* X);
    const double* ShiftLength(double T, const double* X);

private:
    void UpdateShift(double T, const double* X);

    ICommonComputation* shiftComputation = nullptr; // UpdateShift
    ISignalPort* positionA = nullptr;
    ISignalPort* positionB = nullptr;
    ISignalPort* targetTension = nullptr;
    ISignalPort* actualTension = nullptr;
    double lastTarget = 0, lastActual = 0; // [N]
    int lengthIndex, integralIndex, filterIndex;
    PidLaw pid;                    // rate = τ
    double adPosA[3];              // adjusted position of A [m]
    double shiftA[3] = {0, 0, 0};  // [m]
    double lengthSaturation = 1e8; // Ls [m]
    double initialTime = 60;       // length of the start-up ramp [s]
    double errorSaturation = 1e8;  // [N]
    double relativeShift = 0;      // shift length / "InitialLength" [-]
    double shiftLength = 0;        // [m]
    double minimumTension = 0;     // [N]
    bool noCompress = false;
    double initialLength = 1e8; // [m]
    ISignalPort* guardA = nullptr;
    ISignalPort* guardB = nullptr;
};
