#pragma once

#include "FishCage.h"
#include "FishParameters.h"
#include "NeighbourIndex.h"

#include <array>
#include <vector>

class CEnvironment;
class PelletField;
class VerticalAbioticEnvironment;

namespace Fish {

struct FishIndividual;

// The behaviour switches of DeactivatedEffects, one per letter, in this order.
enum Effect : int {
    kSurface = 0,   // S
    kWall,          // W
    kFeed,          // F
    kTemperature,   // T
    kLight,         // L
    kNeighbour,     // N
    kStochastic,    // R
    kWaterVelocity, // V
    kEffectCount
};

// What a population shares with each of its fish: the parameters, the temperature
// correction of the energy budget, the surrounding objects (borrowed, null when the model
// has none), the neighbour index, the net cage, the effect switches and the obstacle.
//
// The energy budget is a dynamic energy budget of three states per fish: gut content G,
// reserve energy E [J] and structural volume V [cm^3]. Rates are computed per day and
// returned per second.
struct FishContext {
    FishContext() = default;
    FishContext(const FishContext&) = delete;
    FishContext& operator=(const FishContext&) = delete;

    // Stores the parameter link and fills the table: the Arrhenius factor with lower and
    // upper tolerance limits, 1 at the reference temperature, for 0 ... 29 degC (kelvin
    // taken as degC + 273).
    void BuildTemperatureTable(FishParameters& parameters);
    // Structure and reserve of a fish of wet weight W [g]: (V, E, 0).
    std::array<double, 3> EnergyStatesFromWeight(double W) const;
    // dG/dt, dE/dt and dV/dt [per s] into out for body length L [m], temperature T [degC]
    // and ingestion rate q; returns dG/dt. V and t are not used: the structure follows from
    // the body length. A fish that cannot grow sets kappa for every fish.
    double EnergyBudgetRates(double G, double E, double V, double L, double T, double q, double t,
                             double out[3]);
    // The correction at the integer part of T, clamped to the table's 0 ... 29 degC.
    double TemperatureFactor(double T) const;

    FishParameters* Parameters = nullptr;
    double TemperatureCorrection[30] = {};
    FishParameters ParameterSet;
    PelletField* Pellets = nullptr;
    CEnvironment* Environment = nullptr;
    VerticalAbioticEnvironment* WaterColumn = nullptr;
    NeighbourIndex Neighbours;
    FishCage Cage;
    std::vector<FishIndividual>* FishVector = nullptr;
    int FirstFishState = 0;
    bool Effects[kEffectCount] = {true, true, true, true, true, true, true, true};
    int NumberOfObstacles = 0;
    double PrefDistanceObstacle = 0.0; // [m]
    double ObstaclePosition[3] = {};   // [m]
    double ObstacleVelocity[3] = {};   // [m/s]
};

} // namespace Fish
