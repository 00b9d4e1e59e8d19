#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace Fish {

struct FishContext;

enum FeedingStates : uint8_t {
    NotMotivated = 0, // no feed present or not yet noticed
    Waiting = 1,      // satiated; re-checks appetite every MinSatiationWaitTime
    Searching = 2,    // swims up the pellet gradient and may capture
    Capturing = 3,    // has taken a pellet, which the next state update removes from the field
    Handling = 4,     // manipulates the pellet for ManipulateTime
};

// One simulated fish. Plain data, copied whole when the population reorders its fish. The
// ten states of fish i start at the population's first fish state + 10 i: position (3, m,
// z down), velocity over ground (3, m/s), gut content, reserve energy [J], structural
// volume [cm^3] and a state held at 0. The five individual traits are 16-bit fixed-point
// codes: value = code * range / 65535.
struct FishIndividual {
    // A behavioural response: a preferred direction and its weight (0: no contribution).
    struct Response {
        double Direction[3];
        double Weight;
    };

    static constexpr double kManipulateTimeRange = 60.0; // [s]
    static constexpr double kTemperatureRange = 30.0;    // [degC]
    static constexpr double kVelocityFactorRange = 4.0;  // [body lengths/s]

    // Sets the context, draws the traits from the population's generator, loads states 0-8
    // from the ten initial values and keeps 6-8 as the initial energy states. Returns the
    // body length [m].
    double Initialise(FishContext* context, std::mt19937& generator, const double initial[10]);
    // Copies states 0-8 from the fish's own block of ten states.
    void LoadStates(const double* block);
    // Writes position, velocity, gut, reserve and structure into out.
    void StoreStates(double out[9]) const;
    // Display colour from the feeding state and the trait hash.
    std::array<float, 3> GetColour() const;
    // Writes the fish's ten derivatives, appends i to captures when it captures a pellet and
    // sets obstacleFlag inside the obstacle sphere; returns dG/dt of the energy budget.
    double UpdateBehaviour(int i, double t, const double* X, double* dX, std::mt19937& generator,
                           std::vector<int>& captures, int& obstacleFlag);

    // The steps of UpdateBehaviour, in order, defined beside it and inlined into it: it runs
    // once per fish in every evaluation.
    // The water at the fish, sheltered by the skirt: surface elevation [m], fluid velocity,
    // reduced current and the waves' part of the fluid velocity [m/s].
    struct Water {
        double elevation;
        double fluid[3];
        double current[3];
        double wave[3];
    };
    // The length that goes with the structural volume.
    inline void UpdateBodyLength();
    inline Water WaterAtFish(double t, const double* X) const;
    inline void ShelterBySkirt(Water& water) const;
    // The blend of the behavioural responses, in units of CharVelocity; also gives the
    // boundary response's flow cosine.
    [[gnu::always_inline]] inline void DesiredDirection(int i, double t, const double* X,
                                                        const Water& water, std::mt19937& generator,
                                                        int& obstacleFlag, double& flowCosine,
                                                        double direction[3]);
    // The additions to the desired velocity vd [m/s]: imposed speeds per depth layer, the
    // escape from strong wave motion, the response to the current through the net.
    inline void AddImposedSpeed(double vd[3]) const;
    inline void AddWaveAvoidance(double vd[3]) const;
    inline void AddFlowResponse(const double current[3], double flowCosine, double vd[3]) const;
    inline void LimitToSustainedSpeed(double vd[3]) const;

    // The behavioural responses. u_c is the reduced current at the fish and eta the surface
    // elevation [m]; directions are in units of CharVelocity.
    // Surface, bottom and net wall, with the pull towards the cage centre; also gives the
    // cosine between the net's outward normal and the current and the distance inside the
    // net [m].
    Response BoundaryResponse(const double current[3], double eta, double& flowCosine,
                              double& netDistance);
    Response AvoidanceResponse(int i, double t) const;
    Response SchoolResponse(int i);
    Response StochasticResponse(std::mt19937& generator, double t) const;
    // What the fish senses of the feed: the feed in the cage, one pellet's weight and the
    // local concentration with its gradient.
    struct FeedSample {
        double Total;
        double PelletWeight;
        double Concentration;
        double Gradient[3];
    };
    Response FeedResponse(double t, const double* X, std::mt19937& generator);
    // The feeding state machine on a sample of the feed.
    Response FeedStateMachine(const FeedSample& feed, double t, std::mt19937& generator);
    // From the water column's value at the fish and its differences to the layers above and
    // below (all 0 without a water column).
    Response TemperatureResponse(double T, double upper, double lower) const;
    Response LightResponse(double I, double upper, double lower) const;
    Response ObstacleResponse(int& obstacleFlag);
    // The first speed layer reaching down to the fish, -1 below the third.
    int SpeedLayer() const;

    double ManipulateTimeValue() const { return ManipulateTime * (kManipulateTimeRange / 65535.0); }
    double PrefTemperatureLowValue() const {
        return PrefTemperatureLow * (kTemperatureRange / 65535.0);
    }
    double PrefTemperatureHighValue() const {
        return PrefTemperatureHigh * (kTemperatureRange / 65535.0);
    }
    double CharVelocity() const {
        return CharVelocityFactor * (kVelocityFactorRange / 65535.0) * BodyLength;
    }
    double MaxSustVelocity() const {
        return MaxSustVelocityFactor * (kVelocityFactorRange / 65535.0) * BodyLength;
    }
    // The code of a trait value: value * 65535 / range truncated, clamped to 16 bits.
    static uint16_t PackTrait(double value, double range);

    float SchoolDiagnostics[3];
    FishContext* Context;
    float LastSatiationCheckTime; // [s]
    float CaptureTime;            // [s]
    double Position[3];           // [m]
    double Velocity[3];           // [m/s]
    double GutContent;
    double Reserve;          // [J]
    double StructuralVolume; // [cm^3]
    double BodyLength;       // [m]
    uint8_t FeedingState;
    uint16_t ManipulateTime;
    uint16_t PrefTemperatureLow;
    uint16_t PrefTemperatureHigh;
    uint16_t CharVelocityFactor;
    uint16_t MaxSustVelocityFactor;
    bool NearBoundary;
    bool InObstacleZone;
    double RelativeVelocity[3]; // velocity less the (reduced) current at the fish [m/s]
    double InitialEnergyStates[3];
};

} // namespace Fish
