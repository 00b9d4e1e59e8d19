#pragma once

#include <atomic>
#include <string>

class ISimObjectLogger;

namespace Fish {

// The species parameters of a fish population, read once from its XML parameter file,
// together with the values the population writes at run time, so that every fish reaches
// all of them through one pointer. A value the file lacks reads as 1337.
class FishParameters {
public:
    FishParameters() = default;
    FishParameters(const FishParameters&) = delete;
    FishParameters& operator=(const FishParameters&) = delete;

    void Load(std::string fileName, std::string folder);
    // Sought as folder + "/" + name, then in the working directory.
    void ReadFile(std::string fileName, std::string folder);

    // Behaviour (file)
    double PrefDistanceUp = 0.0;       // preferred distance to the surface [m]
    double PrefDistanceDown = 0.0;     // ... to the bottom [m]
    double PrefDistanceSide = 0.0;     // ... to the net [m]
    double MinSatiationWaitTime = 0.0; // appetite re-check interval [s]
    double ManipulateTimeLow = 0.0;    // range of the pellet-handling time [s]
    double ManipulateTimeHigh = 0.0;
    double PrefTemperatureLowMin = 0.0; // ranges of the preferred temperatures [degC]
    double PrefTemperatureLowMax = 0.0;
    double PrefTemperatureHighMin = 0.0;
    double PrefTemperatureHighMax = 0.0;
    double TempRespSteepnessFactorLow = 0.0;
    double TempRespSteepnessFactorHigh = 0.0;
    double PrefLightLevelLow = 0.0;
    double PrefLightLevelHigh = 0.0;
    double LightRespSteepnessLow = 0.0;
    double LightRespSteepnessHigh = 0.0;
    double AvoidanceBoundaryFactor = 0.0;
    double ParallelBoundaryFactor = 0.0;
    double ObservationBoundaryFactor = 0.0;
    double DirectionVarianceStochastic = 0.0;
    double MaxQuotaConsumptionStochastic = 0.0;

    // Written by the population
    double UpdateTimeStep = 0.0;        // fish update period dt [s]
    double InvSqrtUpdateTimeStep = 0.0; // 1 / sqrt(max(dt, 0.05)) [s^-1/2]
    double FlowResponseParameter = 0.0;
    double FlowResponseAngleDeg = 0.0;    // [deg]
    double FlowResponseDirLimVel[2] = {}; // [m/s]
    double WaveResponseParameter = 0.0;
    double RelativeAvoidanceFactor = 0.0;
    double CenterVarianceParameter = 0.0;
    double SchoolDrift[3] = {}; // [body lengths/s]
    bool InputFishSwimmingSpeed = false;
    double InputFishSpeedDepth[3] = {}; // depths of the three speed layers [m]
    double InputFishSpeedNorth[3] = {}; // per layer [m/s]
    double InputFishSpeedEast[3] = {};
    double InputFishSpeedDown[3] = {};
    double InputFishSpeedCenter[3] = {};
    bool InputWaveResPar = false;
    double WaveAmplitude = 0.0;         // [m]
    double WaveAngularFrequency = 0.0;  // [rad/s]
    double WaveVelResPar[2] = {};       // threshold [m/s], gain
    double WaveAccResPar[2] = {};       // threshold [m/s^2], gain
    double WallMargin = 0.0;            // [m]
    double BottomMargin = 0.0;          // [m]
    int SuperIndividualBasedNumber = 1; // real fish per simulated fish

    // Movement limits (file)
    double MaxDirectionChange = 0.0;
    double CharVelocityMeanFactor = 0.0;    // [body lengths/s]
    double CharVelocityVarFactor = 0.0;     // standard deviation
    double MaxSustVelocityMeanFactor = 0.0; // [body lengths/s]
    double MaxSustVelocityVarFactor = 0.0;

    // Morphology, appetite and the dynamic energy budget (file)
    double VolumeToMaxGutVolumeRatio = 0.0;
    double WetWeightToDryWeightRatio = 0.0;
    double DryWeightToVolumeRatio = 0.0;
    double ShapeCoefficient = 0.0; // structural length [cm] = 100 * this * body length [m]
    double AppetiteExponent = 0.0;
    double V_p = 0.0;   // structural volume at puberty [cm^3]
    double k_as = 0.0;  // assimilation efficiency
    double v_dot = 0.0; // energy conductance [cm/d]
    double p_aM_ = 0.0;
    double p_dot_M_ = 0.0; // volume-specific somatic maintenance [J/(cm^3 d)]
    double E_G_ = 0.0;     // cost of structure [J/cm^3]
    // Allocation fraction; the starvation rule rewrites it for all fish while the fish loop
    // runs on several threads, so it is read and written atomically.
    std::atomic<double> kappa{0.0};
    double p_dot_J_ = 0.0; // maturity maintenance [J/(cm^3 d)]
    double P_V = 0.0;
    double L_V = 0.0;
    double P_E = 0.0;  // protein fraction of the reserve
    double L_E = 0.0;  // lipid fraction of the reserve
    double a1_G = 0.0; // gut evacuation coefficient [1/d]
    double a2_G = 0.0;
    double ReferenceTemperature = 0.0;          // [degC]
    double TemperatureDependenceParams[5] = {}; // T_A, T_L, T_H, T_AL, T_AH [K]
    double CarbohydrateFraction = 0.0;          // mass fractions of the feed
    double ProteinFraction = 0.0;
    double LipidFraction = 0.0;
    double CarbohydrateEnergy = 0.0; // [J/g]
    double ProteinEnergy = 0.0;
    double LipidEnergy = 0.0;

    // Receives the XML reader's messages; borrowed.
    ISimObjectLogger* logger = nullptr;

    double Kappa() const { return kappa.load(std::memory_order_relaxed); }
    void SetKappa(double value) { kappa.store(value, std::memory_order_relaxed); }
};

} // namespace Fish
