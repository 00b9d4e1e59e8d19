#pragma once

#include "FishContext.h"
#include "FishIndividual.h"
#include "FlowParticles.h"
#include "SimObject.h"

#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CNCField;
class CPrintDuringExec;
class DynamicColouredMesh;
class ISignalPort;
namespace Ogre {
class ParticleEmitter;
class ParticleSystem;
class SceneManager;
} // namespace Ogre

// Farmed fish as individuals in one flexible net cage ("Fish/FishPopulation"). Each
// simulated fish may stand for SuperIndividualBasedNumber real fish; it owns ten states
// (position, velocity, gut, reserve, structure and one held at 0, see FishIndividual) in
// the block "FishStateArray", followed by the one counter state "PelletsEaten". The cage's
// states, ports and parameters belong to the population as well.
//
// The fish work of OdeFcn and StateUpdate runs only at update evaluations, every
// UpdateStepSize seconds. OdeFcn runs the per-fish behaviour on two OpenMP threads; the
// state update lets capturing fish eat, takes the neighbour worker's new order, permutes
// the fish and their states into it and hands the worker the next snapshot. The
// integrator must therefore not keep a history of states (SUNDIALS is refused).
class FishPopulation : public SimObject {
public:
    // Simulated fish of one population and cells of its density grid, both far beyond any
    // farm: each fish owns ten states and a record of its own.
    static constexpr double kMaxSimulatedFish = 1e6;
    static constexpr double kMaxDensityCells = 1e7;
    // Wake objects, and the flow particles that the particle system sets aside.
    static constexpr int kMaxWakeObjects = 10000;
    static constexpr double kMaxFlowParticles = 1e7;

    FishPopulation(std::string name_, ISimObjectCreator* creator);
    ~FishPopulation() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* GetDragForceNet(double T, const double* X);
    virtual const double* GetDragForceSkirt(double T, const double* X);
    virtual const double* GetDragForceDepth(double T, const double* X);
    virtual const double* GetTopOutForceNet(double T, const double* X, int index);
    virtual const double* GetBotOutPos(double T, const double* X);
    virtual const double* GetRingOutPos(double T, const double* X);
    virtual const double* GetNetOutPos(double T, const double* X);
    virtual const double* GetNetOutPosIndexed(double T, const double* X, int index);
    virtual const double* GetIngestion(double T, const double* X);
    virtual const double* GetObstacleOutPosition(double T, const double* X);
    virtual const double* GetObstacleOutNormal(double T, const double* X);
    virtual const double* GetObstacleOutDistance(double T, const double* X);
    virtual const double* GetObstacleOutGuidance(double T, const double* X);
    virtual const double* GetObstacleOutEtaReference(double T, const double* X);
    virtual const double* GetObstacleOutVelocity(double T, const double* X);
    virtual const double* GetObstacleOutVertical(double T, const double* X);
    virtual const double* GetTopBodyForce(double T, const double* X);
    virtual const double* GetPortOutForceNet(double T, const double* X, int index);
    virtual const double* GetPortOutPositionNet(double T, const double* X, int index);
    virtual const double* GetPortOutVelocityNet(double T, const double* X, int index);
    virtual const double* GetCageVolume(double T, const double* X);
    virtual const double* GetPortOutCD(double T, const double* X, int index);
    virtual const double* GetBotOutVel(double T, const double* X);
    virtual const double* GetCageTopCentre(double T, const double* X);
    virtual const double* GetFishDensity(double T, const double* X);
    virtual const double* GetFishSwimmingSpeed(double T, const double* X);
    virtual const double* GetFishSwimmingSpeedRelative(double T, const double* X);
    virtual const double* GetRingOutForce(double T, const double* X, int index);
    virtual const double* GetNetTrackOutPosition(double T, const double* X);
    virtual const double* GetChainOutForce(double T, const double* X, int index);
    virtual const double* GetCageWakePosition(double T, const double* X);
    virtual const double* GetFishMeanPosition(double T, const double* X);
    virtual const double* GetNetCDFOutput(double T, const double* X);
    virtual const double* GetCageNodePos(double T, const double* X, int index);

    // The wake colouring's flow factor at point p: WakeRatio raised to the summed weights of
    // the wake objects whose wake reaches p (1 with none).
    double WakeFlowFactor(double T, const double* X, const double* p);

    // The per-fish behaviour of one update evaluation on at most two OpenMP threads.
    // A NaN or an infinity among the fish states, as a broken input makes them, is named
    // with the fish and the state before the behaviour runs on it.
    void RequireFiniteFishStates(double T, const double* X) const;
    void FishBehaviourLoop(double T, const double* X, double* dXdT, int threads);

    // Read-only views for tests and the display.
    const Fish::FishContext& Context() const { return context; }
    const std::vector<Fish::FishIndividual>& Records() const { return fish; }
    int FishCount() const { return static_cast<int>(fish.size()); }
    int FirstFishState() const { return firstFishState; }
    int UpdateSteps() const { return UpdateCounter; }
    double WorkingCircumferentialRate() const { return workingRate; }
    const std::vector<int>& PositionFileOrder() const { return FishOrder; }
    const DynamicColouredMesh* FishLines() const { return fishLines.get(); }
    const Fish::EmitterLattice& FlowEmitters() const { return lattice; }

private:
    // The steps of the constructor, in their order: they read the parameters and register
    // the states and ports.
    void ReadParameterFile(ISimObjectCreator* creator);
    void SeedGenerators();
    void ReadUpdatePeriod(ISimObjectCreator* creator);
    void ReadDeactivatedEffects(ISimObjectCreator* creator);
    // The number of simulated fish.
    int ReadFishCount(ISimObjectCreator* creator);
    void RegisterFishStates(ISimObjectCreator* creator, int N);
    void RegisterCageOutputs(ISimObjectCreator* creator);
    void ReadPositionFiles(ISimObjectCreator* creator, int N);
    void ReadObstacle(ISimObjectCreator* creator);
    void ReadInitialCloud(ISimObjectCreator* creator);
    void ReadSpeedAndWaveInputs(ISimObjectCreator* creator);
    void ReadDensityGrid(ISimObjectCreator* creator);
    void Output(ISimObjectCreator* creator, const std::string& port, int width,
                const double* (FishPopulation::*fn)(double, const double*));
    // Ports port1 ... port<count>, each given its index.
    void NumberedOutputs(ISimObjectCreator* creator, const std::string& port, int count, int width,
                         const double* (FishPopulation::*fn)(double, const double*, int));

    bool IsUpdateEvaluation(double T) const;
    // A seed from the calendar time in seconds (or the fixed test seed) plus offset.
    uint32_t ClockSeed(uint32_t offset) const;
    void ReadInitialParameters(ISimObjectCreator* creator);
    // Every record from the given fish states: context, traits, body length, energy states.
    void InitialiseRecords(const double* X0);
    void ReorderFishLoop(const double* X, IStateUpdater* updater,
                         const std::vector<int32_t>& order);
    void WritePositionFile(double T);
    void ObstacleGuidance(double T, const double* X);
    void Statistics();
    void ObstacleAdaptation();
    void ReadWakeParameters(ISimObjectCreator* creator);
    void ReadParticleParameters(ISimObjectCreator* creator);
    void CreateParticleCloud(Ogre::SceneManager* scene);
    void UpdateFishLines(double T);
    void UpdateFlowParticles(double T, const double* X);
    // The emitted speed at p of a current of speed |u| in direction u, slowed inside and
    // behind the cage.
    double ReducedSpeed(const double* p, const double* u) const;

    CNCField* currentField = nullptr;
    double NetCDFInput[3] = {};
    double currentSample[3] = {};
    CPrintDuringExec* logger = nullptr;
    int firstFishState = 0;
    int pelletsEatenState = 0;
    Fish::FishContext context;
    // The fish loop's thread count, and its generators: one per thread (per block of fish in
    // a seeded run) and one for the school drift, all seeded at construction.
    static constexpr int kLoopThreads = 2;
    std::mt19937 generator{5489u};
    std::mt19937 threadGenerators[kLoopThreads] = {std::mt19937{5489u}, std::mt19937{5489u}};
    std::mt19937 schoolGenerator{5489u};
    std::vector<Fish::FishIndividual> fish;
    std::vector<Fish::FishIndividual> fishCopy;
    bool UseTemperatureAndLight = true;
    int ingestionAttempts = 0;
    int ingestionSuccesses = 0;
    std::vector<int> FeedingList;
    double FishPosOutputTimeInterval = -1.0; // [s]
    std::string FishPosOutputFile;
    int positionFileCount = 0;
    bool positionFileWarned = false;
    double FishPosOutputTimeStart = 0.0; // [s]
    double FishPosOutputTimeStop = 1e8;  // [s]
    double ingestionOutput[2] = {};
    double UpdateStepSize = -1.0; // [s]
    int UpdateCounter = 0;
    double InitialFishPosition[4] = {}; // centre x, y [m], depth range [m], radius [m]
    std::vector<int> FishOrder;
    double SchoolVarianceParameter[2] = {0.0, 60.0}; // magnitude [body lengths/s], period [s]
    double schoolDriftPrevious[3] = {};
    double schoolDriftNext[3] = {};
    bool InputFishSwimmingSpeed = false;
    ISignalPort* speedInputs[4] = {}; // north, east, down, centre
    bool InputWaveResPar = false;
    ISignalPort* waveInputs[2] = {}; // mean wave height, mean wave period
    double WaveWallResPar[3] = {};
    double MeanWeight = 1000.0;   // [g]
    double StdDevWeight = 10.0;   // [g]
    double GutContentRatio = 0.0; // initial gut fill of the maximum gut volume
    double DEBStartTime = -1.0;   // [s]
    bool OutputCageNode = false;
    std::vector<double> nodeBuffer;
    double wakePosition[3] = {};

    double cageVolumeOutput[3] = {};
    double netTrackOutput[12] = {};
    double fishMeanPosition[3] = {};
    double swimmingSpeed[3] = {};
    double swimmingSpeedRelative[3] = {};
    int NumberOfObstacles = 0;
    double ObstacleCircumferentialRate = 0.0; // base rate
    double workingRate = 0.0;                 // the rate handed to the projection
    double ObstacleVerticalRate[2] = {};
    double ObstacleDistanceToKeep = 5.0; // [m]
    double ObstacleDepthToKeep = -5.0;   // [m]; < 0: moving depth reference
    double depthReference = 0.0;         // [m]
    double ObstacleGuidanceDT = 0.1;     // [s]
    double ObstacleInitialPosition[3] = {};
    ISignalPort* obstacleInputs[2] = {}; // position, velocity
    Fish::NetProjection projection{};
    // Outputs: foot point, normal, distance, guidance, eta reference (4), normal velocity,
    // down-net direction.
    double obstacleFoot[3] = {}, obstacleNormal[3] = {0.0, 0.0, 1.0}, obstacleDistance = 0.0;
    double obstacleGuidance[3] = {}, etaReference[4] = {}, obstacleVelocity[3] = {};
    double obstacleVertical[3] = {1.0, 0.0, 0.0};
    int obstacleZoneCount = 0;
    double obstacleZoneVelocity[3] = {};
    double OutputFishDensityGridSize = -1.0; // [m]
    std::vector<double> gridCounts;
    int gridCells[3] = {0, 0, 0};
    double fishDensity[4] = {};
    std::vector<int> threadCaptures[kLoopThreads]; // per thread, or per block when seeded
    struct BlockTally {
        int zoneCount = 0;
        double zoneVelocity[3] = {0.0, 0.0, 0.0};
    };
    BlockTally blockTallies[kLoopThreads]; // per thread, or per block when seeded
    std::exception_ptr loopFailure;

    // Display.
    bool AdvancedFishAnimation = false;
    double FishColor[3] = {-1.0, -1.0, -1.0}; // first < 0: each fish's own colour
    std::unique_ptr<DynamicColouredMesh> fishLines;
    double VisParticleGridSize[3] = {-1.0, -1.0, -1.0}; // [m]
    double VisParticleGridOrigin[3] = {};               // [m]
    double VisParticleGridDimensions[3] = {};           // [m]
    double VisParticleSize[2] = {};                     // [m]
    double VisParticleMultiplier = 0.0;
    double VisParticleSpeedMultiplier = 1.0;
    double VisParticleTimeToLive = -60.0; // [s]; < 0: adapted to the current
    double VisParticleFadeRate = 0.0;
    int VisParticleQuota = 0;
    double VisParticleAngleSpread = 0.0; // [rad]
    double VisParticleColorRange[3] = {};
    std::string VisParticleEmitter = "Point";
    double VisParticleFlowReduction = -1.0;
    Fish::EmitterLattice lattice;
    Ogre::ParticleSystem* particles = nullptr; // owned by the scene
    std::vector<Ogre::ParticleEmitter*> emitters;
    int timeToLiveCount = 0;
    bool GetWakeEffect = false;
    int NumberOfWakeObjects = 0;
    double wakeRadius = 0.0; // [m]
    double WakeObjectDiameterFull = 0.0, WakeObjectDiameterStart = 0.0;
    double WakeObjectDepth = 0.0, WakeObjectDepthFull = 0.0, WakeObjectDepthStart = 0.0;
    ISignalPort* wakeDirection = nullptr;
    ISignalPort* wakeRatio = nullptr;
    ISignalPort* wakeValue = nullptr;
    std::vector<ISignalPort*> wakeObjects;
    double MaxVisValue = 1.0;
    bool VisReduction = true;
    double WakeObjectFlowReductionPower = 1.0;

    bool recordsInitialised = false;
    bool reloadRecordsFromStates = false; // the integrator starts from a state file
    long long fixedSeed = -1;             // KORVO_FISH_SEED, for reproducible tests
};
