#pragma once

#include "FiniteDrawGuard.h"
#include "RunTimeLog.h"
#include "SimObject.h"
#include "SpreaderModel.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CEnvironment;
class ISignalPort;
namespace Ogre {
class ParticleEmitter;
class ParticleSystem;
} // namespace Ogre

// Feed pellets in the water of a fish cage ("Particles/PelletField"), as amounts on a
// regular grid of imax x jmax x kmax cubic cells of edge dx, x fastest, then y, then depth;
// the grid is centred on CageCentre horizontally and starts at the surface (z down). Feed
// enters one layer at the feeding schedule's rate, spread by the feeder; the current and the
// pellets' sinking carry it (finite volumes, MUSCL with the superbee limiter), it diffuses,
// and fish take it one pellet at a time. States "feed": the n cell amounts, then the feed
// lost through the grid's boundary, the net feed that left the cage's cells and the feed
// eaten, all cumulative.
class PelletField : public SimObject {
public:
    // Far beyond any feeding model: grid cells (each a feed state), feeding periods, sensor
    // and reference points, and feed particles drawn.
    static constexpr double kMaxCells = 1e7;
    static constexpr int kMaxFeedingPeriods = 1000000;
    static constexpr int kMaxPoints = 100000;
    static constexpr int kMaxParticles = 10000000;

    PelletField(std::string name_, ISimObjectCreator* creator);
    ~PelletField() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* GetConcAtRefPos(double T, const double* X, int index);
    virtual const double* GetConcOutput(double T, const double* X, int index);
    virtual const double* GetIngestion(double T, const double* X);
    virtual const double* GetStates(double T, const double* X);

    struct Cell {
        int i, j, k;
    };
    // Safe from many threads at once.
    Cell CellOf(const double point[3]) const;
    double CellValueAt(const double point[3], const double* X) const;
    // The amount in the point's cell and, in gradient, the unit direction in which it grows
    // (never up out of the surface layer).
    double ConcentrationAndGradient(const double point[3], const double* X,
                                    double gradient[3]) const;
    double GetPelletWeight() const { return pelletWeight; }
    // The feed in the cage's cells, summed once per working evaluation.
    double TotalInCage(const double* X);
    // One pellet from the point's cell, or from its eight neighbours in the layer when the
    // cell holds less; the amount eaten (pelletWeight or 0). On the state-update thread only.
    double EatPellet(const double position[3], const double* X, IStateUpdater* updater);

    // The net inflow rate of a cell along one axis from five consecutive amounts and the
    // velocities on its lower and upper face; first-order upwind when dt <= 0.
    static double MusclFlux(double dt, double dx, double Cm2, double Cm1, double C0, double Cp1,
                            double Cp2, double uIn, double uOut);

    // Test views.
    int FirstState() const { return firstState; }
    int CellCount() const { return n; }
    const std::vector<double>& SpreaderWeights() const { return weights; }
    const std::vector<unsigned char>& CageMask() const { return cageMask; }
    double FeedingRate() const { return currentRate; }
    int EatenPellets() const { return eatenPellets; }
    double ScheduleOffset() const { return scheduleOffset; }
    const float* Centre() const { return CageCentre; }

    struct FeedingPeriod {
        double start;    // [s] on the schedule clock
        double duration; // [s]
        double amount;
    };
    const std::vector<FeedingPeriod>& Periods() const { return periods; }

    // Seconds since 1970-01-01 of a proleptic Gregorian date; the day may overflow its month.
    static double DaySeconds(int year, int month, int day);

private:
    bool Working(double T) const;
    int Index(int i, int j, int k) const { return i + imax * (j + jmax * k); }
    // The amount of cell (i, j, k), 0 outside the grid.
    double Amount(const double* X, int i, int j, int k) const;
    // The steps of the constructor, in the order in which it reads the parameters.
    // Threads, cells and the feeding layer.
    void ReadGrid(ISimObjectCreator* c);
    void ReadCageAndDiffusion(ISimObjectCreator* c);
    void ReadFeeder(ISimObjectCreator* c);
    // The feed file, sensors and the switches of moving cage, grid and feeding rate.
    void ReadOptions(ISimObjectCreator* c);
    void ReadFeedingSchedule(ISimObjectCreator* c);
    // The feeding periods given as parameters.
    void ReadFeedingPeriods(ISimObjectCreator* c);
    void ReadOutputsAndDisplay(ISimObjectCreator* c);
    // The integrator's fixed step; the Sundials integrator is refused.
    void ReadStepSize(ISimObjectCreator* c);
    void RegisterPorts(ISimObjectCreator* c);
    void ReadFeedDataFile(ISimObjectCreator* creator);
    void ReadStartDate(ISimObjectCreator* creator);
    void SampleFaceVelocities(double T, const double* X);
    void Transport(double T, const double* X);
    void TransportSlab(int firstLayer, int endLayer, double dt, const double* X);
    void UpdateFeedingRate(double T, const double* X);

    ISimObjectCreator* creator; // kept for messages
    Fish::RunTimeLog runLog;    // messages during the run
    CEnvironment* environment = nullptr;

    bool useTankFeeding = false, useFeedAsExperimentalO2Proxy = false;
    int numThreads = 1;
    double dx = 1.0; // [m]
    int imax = 1, jmax = 1, kmax = 1, n = 1;
    int feedingLevel = 0;
    double diffKappaXY = 0.0, diffKappaZ = 0.0;                   // [m^2/s]
    double cageRad = 0.0, cageCylDepth = 0.0, cageTotDepth = 0.0; // [m]
    int SuperIndividualBasedNumber = 1;
    float CageCentre[2] = {0.0f, 0.0f}; // grid centre [m]
    float initialCentre[2] = {0.0f, 0.0f};
    int feederCenterX = 0, feederCenterY = 0;
    int feederType = 0, feederTilt = 0;
    double feederAirSpeed = 0.0, feederAngle = 0.0; // [m/s], [deg]
    double pelletWeight = 1.0;
    double sinkingSpeed = 0.0; // [m/s], down
    double feedingRate = 0.0;
    std::string FeedDataInputFile, StartDate, InputFilePath;
    int nStaticSensorPoints = 0, nRefPosOutputs = 0;
    bool boolDynCageTopPos = false, boolMovableGrid = false, boolVariableFeedingRate = false;
    double CurrentReduction = 1.0;
    double UpdateStepSize = -1.0; // [s]
    double visParticleSize = 0.1, visParticleMultiplier = 1.0, visSinkingSpeedMultiplier = 1.0;
    double visParticleTimeToLive = 1.0, visParticleFadeRate = 0.0, visAngleSpread = 0.0;
    std::string visParticleColor;
    int visParticleQuota = 0;

    int firstState = 0;
    std::vector<FeedingPeriod> periods;
    double scheduleOffset = 0.0; // S: seconds since 1970 of StartDate
    double currentRate = 0.0;
    bool feedingStarted = false;
    int eatenPellets = 0;
    int appliedShift[2] = {0, 0};
    int updateCounter = 0;
    double stepSize = 0.0; // the engine's fixed step, 0 without one
    double previousTime = -1.0;
    double lastDayLogged = -1.0;
    std::unique_ptr<SpreaderModel> spreader;
    std::array<std::array<int, 3>, 8> neighbours{};

    std::vector<double> faceVelocity; // 3 per grid node
    std::vector<double> advection, diffusion, source;
    std::vector<unsigned char> cageMask;
    std::vector<double> weights;
    std::vector<double> lastDerivatives; // of the last working evaluation
    std::vector<ISignalPort*> sensorInputs, refInputs;
    std::vector<double> sensorValues, refValues;
    ISignalPort* dynamicTop = nullptr;
    ISignalPort* variableRate = nullptr;
    double topPosition[2] = {0.0, 0.0};
    double ingestion[3] = {0.0, 0.0, 0.0};

    // The feed in the cage's cells, summed once per derivative evaluation by the first fish
    // that asks; the other fish read it without the lock, so the value itself is atomic.
    std::atomic<bool> cageTotalValid{false};
    std::atomic<double> cageTotal{0.0}; // [kg]
    static_assert(std::atomic<double>::is_always_lock_free, "the fish read it on a hot path");
    std::mutex cageTotalMutex;

    Ogre::ParticleSystem* particles = nullptr;    // owned by the scene
    std::vector<Ogre::ParticleEmitter*> emitters; // one per cell, owned by the system
    float particleColour[3] = {1.0f, 1.0f, 1.0f};
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
