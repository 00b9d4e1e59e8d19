/*
 * Runs a population of simulated fish in a net cage. The constructor reads parameters and
 * registers states and ports; the set-up calls fill the fish states and records. OdeFcn evaluates
 * the cage on each call but the fish only when an update is due: it loads the records from the
 * states, lets the fish behave on several threads and gathers captures and statistics. StateUpdate
 * turns the captures into eaten pellets and, once a neighbour search has finished, moves records
 * and states into its order. Captures are kept as fish indices, so they must be used up before
 * that reordering.
 */
#include "FishPopulation.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CNCField.h"
#include "CPrintDuringExec.h"
#include "DynamicColouredMesh.h"
#include "ISignalPort.h"
#include "IStateUpdater.h"
#include "ParameterChecks.h"
#include "PelletField.h"
#include "PhysicalConstants.h"
#include "RunFiles.h"
#include "StringUtils.h"
#include "TimeReached.h"
#include "WorkingDirectory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <omp.h>
#include <thread>

namespace {

// The seed of every generator of a seeded run: a whole number that the 32-bit generators
// take as it is. Anything else ("abc", "-1", "4294967297") would run with another seed, or
// none, and look seeded.
long long ReadFishSeed(const std::string& text, ISimObjectCreator* creator) {
    // 2^32 - 1, the largest value that fits the uint32_t to which ClockSeed converts the seed.
    const long long kLargest = 4294967295LL;
    long long value = 0;
    // Past ten digits the number is out of range whatever they are (leading zeros aside).
    const size_t first = std::min(text.find_first_not_of('0'), text.size());
    // At most ten counted digits keep the value below 10^10, so the sum in the loop cannot
    // overflow a long long. Leading zeros do not count: "00000000000042" has two digits and reads
    // as 42. For "000" the search finds no other character, first becomes the text's length, and
    // the result is 0.
    bool whole = !text.empty() && text.size() - first <= 10;
    for (size_t i = 0; whole && i < text.size(); ++i) {
        const char c = text[i];
        whole = c >= '0' && c <= '9';
        value = 10 * value + (c - '0');
    }
    // "4294967297" has ten digits and gets through the loop, so only the comparison with kLargest
    // refuses it. An empty text, a sign or a space has already cleared whole.
    if (!whole || value > kLargest)
        creator->RaiseError("the environment variable KORVO_FISH_SEED must be a whole number "
                            "from 0 to 4294967295, got \"" +
                            MessageExcerpt(text) + "\"");
    return value;
}

} // namespace

// The order of the steps matters. The seed comes first because SeedGenerators and the neighbour
// search take theirs from ClockSeed. The parameter file and the cage follow, since the cage's
// outputs, the initial cloud and the density grid are sized from the cage that SetUp has built.
// The fish count must be known before the states, the neighbour search and the position file order
// are laid out.
FishPopulation::FishPopulation(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    // Without the variable fixedSeed keeps its value from the class; a negative one means an
    // unseeded run, which takes its seeds from the clock.
    if (const char* seed = std::getenv("KORVO_FISH_SEED"))
        fixedSeed = ReadFishSeed(seed, creator);
    ReadParameterFile(creator);
    context.Cage.OwnerName = name;
    context.Cage.SetUp(creator);
    SeedGenerators();
    ReadUpdatePeriod(creator);
    ReadDeactivatedEffects(creator);
    const int N = ReadFishCount(creator);
    RegisterFishStates(creator, N);
    RegisterCageOutputs(creator);
    context.Neighbours.Start(N, ClockSeed(0));
    context.FishVector = &fish;
    ReadPositionFiles(creator, N);
    ReadObstacle(creator);
    ReadInitialCloud(creator);
    ReadSpeedAndWaveInputs(creator);
    ReadDensityGrid(creator);
    if (N > 0) {
        Output(creator, "FishSwimmingSpeed", 3, &FishPopulation::GetFishSwimmingSpeed);
        Output(creator, "FishSwimmingSpeedRelative", 3,
               &FishPopulation::GetFishSwimmingSpeedRelative);
    }
    const double zero3[3] = {0.0, 0.0, 0.0};
    creator->GetDoubleArray("NetCDFInput", NetCDFInput, 3, zero3);
    Output(creator, "NetCDFOutput", 3, &FishPopulation::GetNetCDFOutput);
    creator->GetBoolDefault("OutputCageNode", &OutputCageNode, false);
    if (OutputCageNode) {
        const int nodes = context.Cage.Geometry.NodeCount;
        // Sized once, before any port is read, because GetCageNodePos hands out pointers into this
        // buffer and a later resize would leave them dangling.
        nodeBuffer.assign(3 * static_cast<size_t>(nodes), 0.0);
        NumberedOutputs(creator, "CageNodePos", nodes, 3, &FishPopulation::GetCageNodePos);
    }
    creator->SetSharedResource(name, this);
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
    ReadWakeParameters(creator);

    // Under the dynamic schedule one thread may run nearly all the fish, so each list gets room
    // for N captures rather than for its share. The lists then need not grow while the fish loop
    // runs.
    for (auto& list : threadCaptures)
        list.reserve(static_cast<size_t>(N));
    FeedingList.reserve(static_cast<size_t>(N));
}

void FishPopulation::Output(ISimObjectCreator* creator, const std::string& port, int width,
                            const double* (FishPopulation::*fn)(double, const double*)) {
    creator->RegisterOutputPort(port, width, AsOutputFn(fn));
}

// Port names count from 1 while fn receives the index from 0: "CageNodePos1" calls GetCageNodePos
// with 0. A count of 0 registers nothing.
void FishPopulation::NumberedOutputs(ISimObjectCreator* creator, const std::string& port, int count,
                                     int width,
                                     const double* (FishPopulation::*fn)(double, const double*,
                                                                         int)) {
    for (int i = 0; i < count; ++i)
        creator->RegisterIndexedOutputPort(port + IntToString(i + 1), width, AsIndexedOutputFn(fn),
                                           i);
}

// Loads the species parameters and refuses those that would make a response divide by zero.
void FishPopulation::ReadParameterFile(ISimObjectCreator* creator) {
    // The fish parameter file, which must open at folder + name.
    std::string fileName, folder;
    creator->GetStringDefault("ParameterFileName", &fileName, "SalmonParameters.xml");
    creator->GetStringDefault("ParameterFilePath", &folder,
                              CurrentDirectory(".") + "/../resources/korvo_bio/Fish/");
    // Folder and name are joined here without a separator, so a ParameterFilePath has to end in
    // one, as the default does.
    if (!std::ifstream(folder + fileName).is_open())
        creator->RaiseError("Indicated fish parameter file " + ShownPath(folder + fileName) +
                            " not found");
    Fish::FishParameters& parameters = context.ParameterSet;
    parameters.logger = creator;
    parameters.Load(fileName, folder);
    // The logger is only borrowed for the load; clearing it keeps the parameters from holding on
    // to the creator afterwards.
    parameters.logger = nullptr;
    // The school and light responses divide by these differences.
    const auto mustDiffer = [&](const char* attribute, double value, const char* other,
                                double otherValue) {
        // Exact equality is the right test here: the difference of two unequal values of ordinary
        // size is not zero, however small it is.
        if (value == otherValue)
            creator->RaiseError("Fish parameter file " + folder + fileName + ": attribute \"" +
                                attribute + "\" must differ from \"" + other + "\", both are " +
                                DoubleToString(value, 6));
    };
    mustDiffer("ParallelBoundaryFactor", parameters.ParallelBoundaryFactor,
               "AvoidanceBoundaryFactor", parameters.AvoidanceBoundaryFactor);
    mustDiffer("LightRespSteepnessHigh", parameters.LightRespSteepnessHigh, "PrefLightLevelHigh",
               parameters.PrefLightLevelHigh);
    mustDiffer("LightRespSteepnessLow", parameters.LightRespSteepnessLow, "PrefLightLevelLow",
               parameters.PrefLightLevelLow);
    // Built from the loaded values, so it has to follow Load.
    context.BuildTemperatureTable(parameters);
}

void FishPopulation::SeedGenerators() {
    // Every generator is seeded once here and its stream carried from call to call: seeded
    // anew in each evaluation, all evaluations of one wall-clock second would draw alike.
    generator.seed(ClockSeed(0));
    for (int thread = 0; thread < kLoopThreads; ++thread)
        threadGenerators[thread].seed(ClockSeed(static_cast<uint32_t>(thread)));
    // Past the threads' seeds, so that the drift does not replay the first thread's draws.
    schoolGenerator.seed(ClockSeed(kLoopThreads));
}

// Settles how often the fish are updated (UpdateStepSize) and which period dt they reckon with. A
// positive UpdateStepSize gives both. Otherwise dt is the integrator's step, and a negative
// UpdateStepSize makes every evaluation an update. With neither a step nor a period, both become
// 0.2 s.
void FishPopulation::ReadUpdatePeriod(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("UpdateStepSize", &UpdateStepSize, -1.0);
    UpdateCounter = 0;
    creator->GetDoubleDefault("DEBStartTime", &DEBStartTime, -1.0);
    auto* options = creator->FindSharedResource<CIntegratorOptionsBase>("CIntegratorOptions");
    if (options != nullptr && options->integratorKind == "Sundials")
        creator->RaiseError("the fish population cannot run under the Sundials integrator: its "
                            "state update reorders the fish states, which the solver's history "
                            "does not follow");
    const double h = options != nullptr ? options->stepSize : 0.0;
    double dt;
    if (h > 0.0) {
        dt = UpdateStepSize > 0.0 ? UpdateStepSize : h;
    } else if (UpdateStepSize > 0.0) {
        dt = UpdateStepSize;
    } else {
        // Unlike the branches above, this one also changes UpdateStepSize, so that
        // IsUpdateEvaluation spaces the updates by the same 0.2 s that dt states.
        UpdateStepSize = 0.2;
        dt = 0.2;
    }
    Fish::FishParameters& parameters = context.ParameterSet;
    parameters.UpdateTimeStep = dt;
    // The floor of 0.05 s bounds the factor: dt = 0.2 gives 2.24, while dt = 0.01 gives 1 /
    // sqrt(0.05) = 4.47 instead of 10.
    parameters.InvSqrtUpdateTimeStep = 1.0 / std::sqrt(std::max(dt, 0.05));
}

// Each letter found in the text switches one response off: "FT" clears the feed and temperature
// effects and leaves the other six on. The match is case-sensitive, and letters outside the list
// are ignored.
void FishPopulation::ReadDeactivatedEffects(ISimObjectCreator* creator) {
    std::string deactivated;
    creator->GetStringDefault("DeactivatedEffects", &deactivated, "");
    // Position e means the same response in kLetters, kLines and context.Effects, so an effect
    // that is added or moved must change place in all of them together.
    static const char kLetters[Fish::kEffectCount + 1] = "SWFTLNRV";
    static const char* const kLines[Fish::kEffectCount] = {
        "surface response deactivated\r\n",    "wall response deactivated\r\n",
        "feed response deactivated\r\n",       "temperature response deactivated\r\n",
        "light response deactivated\r\n",      "neighbour response deactivated\r\n",
        "stochastic response deactivated\r\n", "water velocity response deactivated\r\n"};
    for (int e = 0; e < Fish::kEffectCount; ++e) {
        context.Effects[e] = deactivated.find(kLetters[e]) == std::string::npos;
        if (!context.Effects[e])
            std::cout << kLines[e];
    }
    std::cout.flush();
}

// Returns the number of simulated fish, each standing for SuperIndividualBasedNumber real ones.
// The quotient is rounded up, so 1000 fish at 300 per individual give 3.33 and hence 4 simulated
// fish. NumFish = 0 is allowed and gives none.
int FishPopulation::ReadFishCount(ISimObjectCreator* creator) {
    Fish::FishParameters& parameters = context.ParameterSet;
    creator->GetIntDefault("SuperIndividualBasedNumber", &parameters.SuperIndividualBasedNumber, 1);
    // Tested before the division below, which a 0 would break.
    if (parameters.SuperIndividualBasedNumber < 1)
        creator->RaiseParameterError("SuperIndividualBasedNumber",
                                     "must be at least 1, got " +
                                         IntToString(parameters.SuperIndividualBasedNumber));
    int numFish = 1;
    creator->GetIntDefault("NumFish", &numFish, 1);
    if (numFish < 0)
        creator->RaiseParameterError("NumFish", "must be 0 or more, got " + IntToString(numFish));
    // Kept as a double until the size check has seen it; only then is it narrowed to int.
    const double simulated =
        std::ceil(static_cast<double>(numFish) / parameters.SuperIndividualBasedNumber);
    RequireSize(*creator, "NumFish", simulated, kMaxSimulatedFish,
                "simulated fish (NumFish / SuperIndividualBasedNumber)");
    return static_cast<int>(simulated);
}

void FishPopulation::RegisterFishStates(ISimObjectCreator* creator, int N) {
    fish.assign(static_cast<size_t>(N), Fish::FishIndividual{});
    // One contiguous block: state k of fish i is at firstFishState + 10 * i + k, the layout that
    // the rest of the code computes by hand. Index 6 is the gut content, 7 the reserve, 8 the
    // structural volume and 9 the state held at 0.
    firstFishState = creator->RegisterState("FishStateArray", 10 * N, nullptr);
    pelletsEatenState = creator->RegisterState("PelletsEaten", 1, nullptr);
    context.FirstFishState = firstFishState;

    creator->GetBoolDefault("UseTemperatureAndLight", &UseTemperatureAndLight, true);
    if (!UseTemperatureAndLight)
        creator->Debug(
            "WARNING: Running fish model WITHOUT temperaure and light levels activated.");
    creator->Info(IntToString(N) + " fish initialised");
}

// Optional ports appear only when the cage was configured for them, and their number comes from
// the cage's own counts. The cage must therefore be set up before this call.
void FishPopulation::RegisterCageOutputs(ISimObjectCreator* creator) {
    const Fish::FishCage& cage = context.Cage;
    Output(creator, "DragForceNet", 3, &FishPopulation::GetDragForceNet);
    Output(creator, "DragForceSkirt", 3, &FishPopulation::GetDragForceSkirt);
    Output(creator, "DragForceDepth", 3, &FishPopulation::GetDragForceDepth);
    if (cage.Geometry.ExternalTopConnection)
        NumberedOutputs(creator, "TopOutForceNet", cage.Geometry.TopNodeCount, 3,
                        &FishPopulation::GetTopOutForceNet);
    if (cage.Dynamics.PortPositionToForce)
        NumberedOutputs(creator, "PortOutForceNet", cage.Dynamics.PortInPosNum, 3,
                        &FishPopulation::GetPortOutForceNet);
    // Written out rather than passed to NumberedOutputs because position and velocity alternate:
    // position 1, velocity 1, position 2, velocity 2. Two NumberedOutputs calls would register all
    // positions before the first velocity.
    if (cage.Dynamics.PortForceToPosition)
        for (int i = 0; i < cage.Dynamics.PortInForceNum; ++i) {
            creator->RegisterIndexedOutputPort(
                "PortOutPositionNet" + IntToString(i + 1), 3,
                AsIndexedOutputFn(&FishPopulation::GetPortOutPositionNet), i);
            creator->RegisterIndexedOutputPort(
                "PortOutVelocityNet" + IntToString(i + 1), 3,
                AsIndexedOutputFn(&FishPopulation::GetPortOutVelocityNet), i);
        }
    if (cage.Dynamics.PortDragCoefficient)
        NumberedOutputs(creator, "PortOutCD", cage.Geometry.TopNodeCount, 4,
                        &FishPopulation::GetPortOutCD);
    Output(creator, "CageVolume", 3, &FishPopulation::GetCageVolume);
    Output(creator, "BotOutPos", 3, &FishPopulation::GetBotOutPos);
    Output(creator, "BotOutVel", 3, &FishPopulation::GetBotOutVel);
    Output(creator, "RingOutPos", 3, &FishPopulation::GetRingOutPos);
    Output(creator, "NetOutPos", 3, &FishPopulation::GetNetOutPos);
    // These ports share the stem of the single "NetOutPos" above but carry a number, so
    // "NetOutPos" and "NetOutPos1" are different outputs with different sources.
    NumberedOutputs(creator, "NetOutPos", cage.NumNetOutPos, 3,
                    &FishPopulation::GetNetOutPosIndexed);
    if (cage.Ring.ExternalChain)
        NumberedOutputs(creator, "ChainOutForce", cage.Ring.ChainCount, 3,
                        &FishPopulation::GetChainOutForce);
    if (cage.Ring.ExternalBottomRing)
        NumberedOutputs(creator, "RingOutForce", cage.Ring.ChainCount, 3,
                        &FishPopulation::GetRingOutForce);
    Output(creator, "CageTopCentre", 3, &FishPopulation::GetCageTopCentre);
    Output(creator, "CageWakePosition", 3, &FishPopulation::GetCageWakePosition);
    Output(creator, "FishMeanPosition", 3, &FishPopulation::GetFishMeanPosition);
    if (cage.Geometry.ExternalTopBody)
        Output(creator, "TopBodyForce", 6, &FishPopulation::GetTopBodyForce);
    Output(creator, "NetTrackOutPosition", 12, &FishPopulation::GetNetTrackOutPosition);
    Output(creator, "Ingestion", 2, &FishPopulation::GetIngestion);
}

// An interval of 0 or less, the default, means no position files, and then neither a file name nor
// a time window is read.
void FishPopulation::ReadPositionFiles(ISimObjectCreator* creator, int N) {
    creator->GetDoubleDefault("FishPosOutputTimeInterval", &FishPosOutputTimeInterval, -1.0);
    if (FishPosOutputTimeInterval > 0.0) {
        creator->GetString("FishPosOutputFile", &FishPosOutputFile);
        ClaimOutputSeries(creator, name, "FishPosOutputFile", FishPosOutputFile, ".dat");
        creator->GetDoubleDefault("FishPosOutputTimeStart", &FishPosOutputTimeStart, 0.0);
        creator->GetDoubleDefault("FishPosOutputTimeStop", &FishPosOutputTimeStop, 1e8);
    }
    // FishOrder[m] is the present index of the fish that started as number m. It begins as the
    // identity, and StateUpdate adjusts it at each reordering while position files are being
    // written.
    FishOrder.resize(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        FishOrder[static_cast<size_t>(i)] = i;
}

// Without an obstacle this returns before the two input ports are registered, so code that reads
// obstacleInputs has to check NumberOfObstacles first, as OdeFcn does.
void FishPopulation::ReadObstacle(ISimObjectCreator* creator) {
    // An obstacle guided along the net (one is modelled).
    creator->GetIntDefault("NumberOfObstacles", &NumberOfObstacles, 0);
    context.NumberOfObstacles = NumberOfObstacles;
    if (NumberOfObstacles <= 0)
        return;
    creator->GetDoubleDefault("ObstacleCircumferentialRate", &ObstacleCircumferentialRate, 0.0);
    // The configured rate stays as it is; workingRate is the copy that steers the guidance and
    // that ObstacleAdaptation rewrites.
    workingRate = ObstacleCircumferentialRate;
    const double zero2[2] = {0.0, 0.0}, zero3[3] = {0.0, 0.0, 0.0};
    creator->GetDoubleArray("ObstacleVerticalRate", ObstacleVerticalRate, 2, zero2);
    creator->GetDoubleDefault("ObstacleDistanceToKeep", &ObstacleDistanceToKeep, 5.0);
    creator->GetDoubleDefault("ObstacleDepthToKeep", &ObstacleDepthToKeep, -5.0);
    creator->GetDoubleDefault("ObstacleGuidanceDT", &ObstacleGuidanceDT, 0.1);
    creator->GetDoubleArray("ObstacleInitialPosition", ObstacleInitialPosition, 3, zero3);
    creator->GetDoubleDefault("PrefDistanceObstacle", &context.PrefDistanceObstacle, 0.0);
    // Where the moving depth reference starts. ObstacleGuidance advances it when
    // ObstacleDepthToKeep is negative, which is the default.
    depthReference = ObstacleInitialPosition[2];
    std::copy(ObstacleInitialPosition, ObstacleInitialPosition + 3, obstacleGuidance);
    std::copy(ObstacleInitialPosition, ObstacleInitialPosition + 3, etaReference);
    creator->RegisterInputPort("PosObstacle", 3, &obstacleInputs[0]);
    creator->RegisterInputPort("VelObstacle", 3, &obstacleInputs[1]);
    Output(creator, "ObstacleOutPosition", 3, &FishPopulation::GetObstacleOutPosition);
    Output(creator, "ObstacleOutNormal", 3, &FishPopulation::GetObstacleOutNormal);
    Output(creator, "ObstacleOutDistance", 1, &FishPopulation::GetObstacleOutDistance);
    Output(creator, "ObstacleOutGuidance", 3, &FishPopulation::GetObstacleOutGuidance);
    Output(creator, "ObstacleOutEtaReference", 4, &FishPopulation::GetObstacleOutEtaReference);
    Output(creator, "ObstacleOutVelocity", 3, &FishPopulation::GetObstacleOutVelocity);
    Output(creator, "ObstacleOutVertical", 3, &FishPopulation::GetObstacleOutVertical);
}

void FishPopulation::ReadInitialCloud(ISimObjectCreator* creator) {
    // By default the fish start around the cage's axis, down to its bottom.
    const Fish::FishCage& cage = context.Cage;
    // The four values are centre x, centre y, depth and radius, which InitialConditionSetup uses
    // in this order.
    const double cloud[4] = {cage.BottomTipPosition[0], cage.BottomTipPosition[1],
                             cage.Geometry.BottomDepth, cage.Geometry.CageRadius};
    creator->GetDoubleArray("InitialFishPosition", InitialFishPosition, 4, cloud);
}

void FishPopulation::ReadSpeedAndWaveInputs(ISimObjectCreator* creator) {
    Fish::FishParameters& parameters = context.ParameterSet;
    const double zero3[3] = {0.0, 0.0, 0.0};
    creator->GetBoolDefault("InputFishSwimmingSpeed", &InputFishSwimmingSpeed, false);
    parameters.InputFishSwimmingSpeed = InputFishSwimmingSpeed;
    if (InputFishSwimmingSpeed) {
        creator->GetDoubleArray("InputFishSpeedDepth", parameters.InputFishSpeedDepth, 3, zero3);
        // The order of these names is a contract with OdeFcn, which copies input s into its own
        // list of four targets. Each port carries three values, one per depth layer.
        static const char* const kSpeedPorts[4] = {"InputFishSpeedNorth", "InputFishSpeedEast",
                                                   "InputFishSpeedDown", "InputFishSpeedCenter"};
        for (int k = 0; k < 4; ++k)
            creator->RegisterInputPort(kSpeedPorts[k], 3, &speedInputs[k]);
    }
    creator->GetBoolDefault("InputWaveResPar", &InputWaveResPar, false);
    parameters.InputWaveResPar = InputWaveResPar;
    if (InputWaveResPar) {
        const double zero2[2] = {0.0, 0.0};
        creator->GetDoubleArray("WaveVelResPar", parameters.WaveVelResPar, 2, zero2);
        creator->GetDoubleArray("WaveAccResPar", parameters.WaveAccResPar, 2, zero2);
        creator->RegisterInputPort("InputMeanWaveHeight", 1, &waveInputs[0]);
        creator->RegisterInputPort("InputMeanWavePeriod", 1, &waveInputs[1]);
        // Gains for the margins that OdeFcn derives from the waves: the first multiplies the
        // amplitude, the second the angular frequency, and the third scales the wall margin into
        // the bottom margin.
        creator->GetDoubleArray("WaveWallResPar", WaveWallResPar, 3, zero3);
    }
    // Both margins stay 0 unless wave input is on and UpdateStepSize is positive, since only that
    // branch of OdeFcn sets them.
    parameters.WallMargin = parameters.BottomMargin = 0.0;
}

void FishPopulation::ReadDensityGrid(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("OutputFishDensityGridSize", &OutputFishDensityGridSize, -1.0);
    // Written as a negation so that a NaN is turned away along with zero and negative sizes.
    if (!(OutputFishDensityGridSize > 0.0))
        return;
    // Cells of the grid size across 1.5 cage diameters and down 1.1 times the bottom depth.
    const Fish::FishCageGeometry& net = context.Cage.Geometry;
    const double g = OutputFishDensityGridSize;
    gridCells[0] = gridCells[1] = static_cast<int>(std::ceil(2.0 * net.CageRadius * 1.5 / g));
    // With a cage radius of 25 m and a grid size of 2 m this is 75 / 2 = 37.5, rounded up to 38
    // cells in x and in y.
    const double across = std::ceil(2.0 * net.CageRadius * 1.5 / g);
    const double down = std::ceil(2.0 * net.BottomDepth * 1.1 / g);
    // The product is formed in double, where a tiny grid size gives a huge number for the check
    // instead of a wrapped integer.
    RequireSize(*creator, "OutputFishDensityGridSize", across * across * down, kMaxDensityCells,
                "cells of the density grid");
    gridCells[0] = gridCells[1] = static_cast<int>(across);
    gridCells[2] = static_cast<int>(down);
    // A cage without extent would give 0 cells; Statistics clamps indices to cells - 1 and so
    // needs at least one.
    for (int& cells : gridCells)
        cells = std::max(cells, 1);
    // Stored flat with depth varying fastest: cell (i, j, k) is at (i * ny + j) * nz + k, the
    // formula Statistics uses.
    gridCounts.assign(static_cast<size_t>(gridCells[0]) * gridCells[1] * gridCells[2], 0.0);
    Output(creator, "FishDensity", 4, &FishPopulation::GetFishDensity);
}

// Reports the feeding totals, then stops the neighbour search. The body of a destructor runs
// before the members are destroyed, so the search ends while the fish and the context still exist.
FishPopulation::~FishPopulation() {
    if (logger != nullptr) {
        logger->Print("Total ingestion attempts: " + IntToString(ingestionAttempts),
                      LogLevel::kWarning, true);
        // Without an attempt the fraction is reported as 0 rather than computed as 0 / 0.
        const double fraction = ingestionAttempts > 0
                                    ? static_cast<double>(ingestionSuccesses) / ingestionAttempts
                                    : 0.0;
        logger->Print("Fraction successful attempts: " + FormatDouble("%f", fraction),
                      LogLevel::kWarning, true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    context.Neighbours.Stop();
}

// Gives each generator its own seed as base + offset. The base is the fixed seed, or the clock's
// seconds when fixedSeed is negative. The sum is unsigned and wraps, so the seed 4294967295 with
// offset 1 gives 0, which is still a valid seed.
uint32_t FishPopulation::ClockSeed(uint32_t offset) const {
    const uint32_t base = fixedSeed >= 0 ? static_cast<uint32_t>(fixedSeed)
                                         : static_cast<uint32_t>(std::time(nullptr));
    return base + offset;
}

// Tells whether the fish are due at time T. A negative UpdateStepSize makes every evaluation due.
// Otherwise the due time is the counter times the period: counter 3 at 0.2 s means 0.6 s.
// Multiplying instead of summing steps keeps rounding from building up over a long run. OdeFcn and
// StateUpdate both ask here, but only OdeFcn moves the counter.
bool FishPopulation::IsUpdateEvaluation(double T) const {
    return UpdateStepSize < 0.0 ||
           Fish::TimeReached(T, UpdateCounter * UpdateStepSize, context.Cage.Dynamics.StepSize);
}

// Reads what the initial states and the responses need beyond the species file. MeanWeight has to
// come first, since the defaults of StdDevWeight and RelativeAvoidanceFactor are computed from it.
// The cage volume and the fish count must already be known.
void FishPopulation::ReadInitialParameters(ISimObjectCreator* creator) {
    Fish::FishParameters& p = context.ParameterSet;
    creator->GetDoubleDefault("MeanWeight", &MeanWeight, 1000.0);
    // The energy states of a fish follow from a positive weight only.
    RequirePositive(*creator, "MeanWeight", MeanWeight);
    creator->GetDoubleDefault("StdDevWeight", &StdDevWeight, 0.01 * MeanWeight);
    // The negated comparison also catches a NaN; an infinite spread passes it and needs the second
    // test.
    if (!(StdDevWeight >= 0.0) || !std::isfinite(StdDevWeight))
        creator->RaiseParameterError("StdDevWeight",
                                     "must be 0 or more, got " + DoubleToString(StdDevWeight, 6));
    creator->GetDoubleDefault("GutContentRatio", &GutContentRatio, 0.0);
    creator->GetDoubleDefault("FlowResponseParameter", &p.FlowResponseParameter, 1.0);
    creator->GetDoubleDefault("FlowResponseAngleDeg", &p.FlowResponseAngleDeg, 90.0);
    const double limits[2] = {-1.0, -1.0};
    creator->GetDoubleArray("FlowResponseDirLimVel", p.FlowResponseDirLimVel, 2, limits);
    creator->GetDoubleDefault("WaveResponseParameter", &p.WaveResponseParameter, 0.0);
    const int N = FishCount();
    const double V = context.Cage.InitialCageVolume;
    // Spacing of the fish in the cage's volume, grown with their size.
    const double spacing = std::cbrt(N < 2 ? V : V / N) * (1.625 + 0.000175 * MeanWeight);
    creator->GetDoubleDefault("RelativeAvoidanceFactor", &p.RelativeAvoidanceFactor, spacing);
    creator->GetDoubleDefault("CenterVarianceParameter", &p.CenterVarianceParameter, 0.0);
    const double school[2] = {0.0, 60.0};
    creator->GetDoubleArray("SchoolVarianceParameter", SchoolVarianceParameter, 2, school);
    // Only a positive UpdateStepSize makes OdeFcn divide by this period, so only then is it
    // checked.
    if (UpdateStepSize > 0.0 && !(SchoolVarianceParameter[1] > 0.0))
        creator->RaiseParameterError("SchoolVarianceParameter",
                                     "the period (second value) must be above 0, got " +
                                         DoubleToString(SchoolVarianceParameter[1], 6));
    for (int k = 0; k < 3; ++k) {
        schoolDriftPrevious[k] = schoolDriftNext[k] = 0.0;
        p.SchoolDrift[k] = 0.0;
        p.InputFishSpeedNorth[k] = p.InputFishSpeedEast[k] = 0.0;
        p.InputFishSpeedDown[k] = p.InputFishSpeedCenter[k] = 0.0;
    }
}

// Builds the records from states that are already given. Each Initialise draws the fish's traits
// from the shared generator, so this loop has to stay serial and in fish order for a seeded run to
// repeat its traits.
void FishPopulation::InitialiseRecords(const double* X0) {
    for (size_t i = 0; i < fish.size(); ++i)
        fish[i].Initialise(&context, generator, X0 + firstFishState + 10 * i);
    recordsInitialised = true;
}

// Fills the states that the model leaves open; a NaN in X0 marks such a state. The fish are taken
// as a whole: the first fish state alone decides whether all are given or all are drawn here.
void FishPopulation::InitialConditionSetup(double, const double* X0, double* values,
                                           ISimObjectCreator* creator) {
    ReadInitialParameters(creator);
    const int N = FishCount();
    if (std::isnan(X0[pelletsEatenState]))
        values[pelletsEatenState] = 0.0;
    if (N == 0)
        return;
    if (!std::isnan(X0[firstFishState])) {
        // The model gives the fish states; the records still need their traits.
        InitialiseRecords(X0);
        return;
    }
    const Fish::FishParameters& p = context.ParameterSet;
    std::normal_distribution<double> standardNormal(0.0, 1.0); // one pair serves two fish
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < N; ++i) {
        double* v = values + firstFishState + 10 * i;
        // The sequence of draws is part of a seeded run's result: weight, three uniforms for the
        // place, three for the velocity, then the traits in Initialise. An extra or moved draw
        // changes all the fish after it.
        const double w = MeanWeight + StdDevWeight * standardNormal(generator);
        // A NaN fails this comparison too. The draw is refused rather than repeated or clipped,
        // since either would shift the distribution the user asked for.
        if (!(w > 0.0))
            creator->RaiseParameterError(
                "StdDevWeight", "draws a weight of " + DoubleToString(w, 6) + " g for fish " +
                                    IntToString(i + 1) + " around the MeanWeight of " +
                                    DoubleToString(MeanWeight, 6) +
                                    " g; a weight must be above 0, so the spread must be smaller");
        const std::array<double, 3> energy = context.EnergyStatesFromWeight(w);
        // Three separate initialisers run from left to right. As arguments of a single call their
        // order would be unspecified, and a seed could give different clouds on different
        // platforms.
        const double u1 = uniform(generator), u2 = uniform(generator), u3 = uniform(generator);
        // The cloud: an annulus from 0.05 to 0.95 of the radius (uniform in area) and the
        // depth band from 0.05 to 0.95 of the depth range.
        const double a = 2.0 * kPi * u1;
        // The square root makes the draw uniform in area instead of crowding fish at the centre.
        // With u2 from 0 to 1 the radius runs from sqrt(0.05) = 0.224 to sqrt(0.95) = 0.975 of the
        // cloud's radius.
        const double r = std::sqrt(u2 * 0.8999999999999999 + 0.05) * InitialFishPosition[3];
        v[0] = InitialFishPosition[0] + r * std::cos(a);
        v[1] = InitialFishPosition[1] + r * std::sin(a);
        v[2] = (u3 * 0.8999999999999999 + 0.05) * InitialFishPosition[2];
        // Each velocity component starts between -0.1 and 0.1 m/s.
        for (int k = 0; k < 3; ++k)
            v[3 + k] = (1.0 - 2.0 * uniform(generator)) * 0.1;
        // energy[0] is the structural volume, which goes into state 8 below. Times the ratio it
        // gives the largest gut volume, and GutContentRatio is the share of it that is filled at
        // the start.
        v[6] = GutContentRatio * energy[0] * p.VolumeToMaxGutVolumeRatio;
        v[7] = energy[1];
        v[8] = energy[0];
        v[9] = 0.0;
        fish[static_cast<size_t>(i)].Initialise(&context, generator, v);
    }
    recordsInitialised = true;
}

// Completes the set-up once the states are known and looks up the other simulation objects. Each
// of these may be absent: without a pellet field captures eat nothing, and without a current field
// the NetCDF output keeps its last sample.
void FishPopulation::FinalSetup(double, const double* X0, ISimObjectCreator* creator) {
    if (!recordsInitialised) {
        // Every state came from the model, so the initial-condition set-up never ran.
        ReadInitialParameters(creator);
        InitialiseRecords(X0);
    }
    auto* options = creator->FindSharedResource<CIntegratorOptionsBase>("CIntegratorOptions");
    // With an initial states file the records made so far do not match the states the run starts
    // from; the flag makes the first StateUpdate correct them.
    reloadRecordsFromStates = options != nullptr && !options->initialStatesFile.empty();
    context.Environment = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
    context.Pellets = creator->FindSharedResource<PelletField>("PelletField");
    context.WaterColumn =
        creator->FindSharedResource<VerticalAbioticEnvironment>("VerticalAbioticEnvironment");
    currentField = creator->FindSharedResource<CNCField>("NCField");
    if (context.Environment != nullptr)
        context.Cage.SetEnvironment(context.Environment);
}

// The cage, and the obstacle if there is one, are evaluated on each call; the fish only when an
// update is due. The steps of an update depend on each other: the drift, speed and wave inputs
// must be in the parameters before the fish read them, and the fish loop must have run before the
// file, the statistics and the adaptation use its results.
void FishPopulation::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    context.Cage.NetDerivative(T, X, dXdT);
    if (NumberOfObstacles >= 1)
        ObstacleGuidance(T, X);
    // Between updates nothing is written to the fish's part of dXdT or to the pellet count, so
    // these keep what the caller passed in.
    if (!IsUpdateEvaluation(T))
        return;
    dXdT[pelletsEatenState] = 0.0;
    // Cleared for each update, since the fish loop adds its tallies to these members.
    obstacleZoneCount = 0;
    for (double& v : obstacleZoneVelocity)
        v = 0.0;

    Fish::FishParameters& p = context.ParameterSet;
    if (UpdateStepSize > 0.0) {
        // The school drifts towards a new random offset every period, interpolated in between.
        const int steps =
            std::max(1, static_cast<int>(std::lround(SchoolVarianceParameter[1] / UpdateStepSize)));
        const int k = UpdateCounter % steps;
        if (k == 0) {
            // The old target becomes the start of the new stretch, so the drift goes on without a
            // jump. The very first stretch starts from 0.
            std::copy(std::begin(schoolDriftNext), std::end(schoolDriftNext), schoolDriftPrevious);
            const uint32_t r = static_cast<uint32_t>(schoolGenerator());
            // Three bytes of one draw, read as signed numbers from -128 to 127, give a direction
            // that is then scaled to unit length. If all three are 0 the length is 0, the division
            // is skipped and the target is no drift.
            double v[3] = {static_cast<double>(static_cast<int8_t>(r & 0xFFu)),
                           static_cast<double>(static_cast<int8_t>((r >> 8) & 0xFFu)),
                           static_cast<double>(static_cast<int8_t>((r >> 16) & 0xFFu))};
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int a = 0; a < 3; ++a)
                schoolDriftNext[a] =
                    SchoolVarianceParameter[0] * (length > 0.0 ? v[a] / length : v[a]);
        }
        // The fraction of the period that has passed: update 150 of 300 at 0.2 s gives 30 / 60 =
        // 0.5, halfway between the two offsets.
        const double f = k * UpdateStepSize / SchoolVarianceParameter[1];
        for (int a = 0; a < 3; ++a)
            p.SchoolDrift[a] =
                schoolDriftPrevious[a] + (schoolDriftNext[a] - schoolDriftPrevious[a]) * f;
        if (InputFishSwimmingSpeed) {
            // In the same order as kSpeedPorts, so that input s belongs to target s.
            double* targets[4] = {p.InputFishSpeedNorth, p.InputFishSpeedEast, p.InputFishSpeedDown,
                                  p.InputFishSpeedCenter};
            for (int s = 0; s < 4; ++s) {
                const double* v = speedInputs[s]->GetValues(T, X);
                std::copy(v, v + 3, targets[s]);
            }
        }
        if (InputWaveResPar) {
            // The port gives the height from trough to crest, and the amplitude is half of it: 2 m
            // gives 1 m. A period of 8 s becomes 2 pi / 8 = 0.785 rad/s.
            p.WaveAmplitude = 0.5 * waveInputs[0]->GetValues(T, X)[0];
            p.WaveAngularFrequency = 2.0 * kPi / waveInputs[1]->GetValues(T, X)[0];
            // With gains 1, 2 and 0.5, an amplitude of 1 m and 0.785 rad/s, the wall margin is 1 +
            // 1.57 = 2.57 m and the bottom margin half of that, 1.285 m.
            p.WallMargin =
                WaveWallResPar[0] * p.WaveAmplitude + WaveWallResPar[1] * p.WaveAngularFrequency;
            p.BottomMargin = p.WallMargin * WaveWallResPar[2];
        }
    }

    // Runs before the fish loop so that a broken state is reported with its fish and name, before
    // it can enter the statistics or the behaviour of other fish.
    RequireFiniteFishStates(T, X);
    FishBehaviourLoop(T, X, dXdT, kLoopThreads);
    if (flag)
        WritePositionFile(T);
    Statistics();
    ObstacleAdaptation();
    // Advanced last, because both the due test and the phase of the school drift above are taken
    // from the counter. Evaluations without the flag leave it alone and so belong to the same
    // update.
    if (flag)
        ++UpdateCounter;
}

// Throws at the first state that is NaN or infinite. The flat index k names both parts: k = 37 is
// state 7, the reserve energy, of fish 3. The fish number counts from 0 and is the present index,
// which reordering changes.
void FishPopulation::RequireFiniteFishStates(double T, const double* X) const {
    static const char* const kStateNames[10] = {
        "position x", "position y",  "position z",     "velocity x",        "velocity y",
        "velocity z", "gut content", "reserve energy", "structural volume", "held state"};
    const double* states = X + firstFishState;
    const size_t count = 10 * static_cast<size_t>(FishCount());
    for (size_t k = 0; k < count; ++k)
        if (!std::isfinite(states[k]))
            throw CExceptions("Simobject <" + name + ">: the " + kStateNames[k % 10] + " of fish " +
                              std::to_string(k / 10) + " is " + FormatDouble("%g", states[k]) +
                              " at t = " + DoubleToString(T, 10) + " s");
}

// Loads all records from the states, lets each fish behave and merges what the threads gathered.
// Per-thread or per-block lists and sums let the fish loop run without locks; only a failure
// enters a critical section.
void FishPopulation::FishBehaviourLoop(double T, const double* X, double* dXdT, int threads) {
    const int N = FishCount();
    loopFailure = nullptr;
    // The thread number indexes arrays of kLoopThreads elements, so there may not be more threads
    // than that.
    threads = std::clamp(threads, 1, kLoopThreads);
    // A seeded run is reproducible whatever the threads: the fish fall into kLoopThreads fixed
    // blocks, each with its own generator, captures and sums, which are merged in block order,
    // so that every fish draws from the same stream at the same place whether one thread runs
    // both blocks or each block has a thread of its own.
    const bool reproducible = fixedSeed >= 0;
    for (int b = 0; b < kLoopThreads; ++b) {
        threadCaptures[b].clear();
        blockTallies[b] = BlockTally{};
    }
#pragma omp parallel num_threads(threads)
    {
        const int thread = omp_get_thread_num();

#pragma omp for schedule(static)
        // The implicit barrier at the end of this loop matters: no fish behaves until every record
        // holds the states of this evaluation, so a fish that looks at others does not find old
        // values.
        for (int i = 0; i < N; ++i)
            fish[static_cast<size_t>(i)].LoadStates(X + firstFishState + 10 * i);

        const auto behave = [&](int i, std::mt19937& random, std::vector<int>& captures,
                                BlockTally& tally) {
            // An exception must not leave the region: the first one is raised afterwards.
            try {
                // Set by UpdateBehaviour while the fish is inside the obstacle sphere; the tally
                // then counts the fish and adds its velocity for ObstacleAdaptation.
                int inObstacleZone = 0;
                Fish::FishIndividual& f = fish[static_cast<size_t>(i)];
                f.UpdateBehaviour(i, T, X, dXdT, random, captures, inObstacleZone);
                if (inObstacleZone != 0) {
                    ++tally.zoneCount;
                    for (int a = 0; a < 3; ++a)
                        tally.zoneVelocity[a] += f.Velocity[a];
                }
            } catch (...) {
#pragma omp critical(FishLoopFailure)
                // Only the first failure is kept. The other fish still run, because an OpenMP loop
                // cannot be left early by an exception.
                if (!loopFailure)
                    loopFailure = std::current_exception();
            }
        };
        if (reproducible) {
            // The blocks are the halves that a static schedule gives two threads.
#pragma omp for schedule(static)
            for (int b = 0; b < kLoopThreads; ++b) {
                // N * b / kLoopThreads rounded up, in 64 bits so that the product cannot overflow.
                // Five fish in two blocks give 0 to 3 and 3 to 5: one block's last is the next
                // one's first, so no fish is missed or taken twice.
                const int first =
                    static_cast<int>((int64_t{N} * b + kLoopThreads - 1) / kLoopThreads);
                const int last =
                    static_cast<int>((int64_t{N} * (b + 1) + kLoopThreads - 1) / kLoopThreads);
                for (int i = first; i < last; ++i)
                    behave(i, threadGenerators[b], threadCaptures[b], blockTallies[b]);
            }
        } else {
#pragma omp for schedule(dynamic, 1)
            // Fish go one at a time to whichever thread is free, which balances uneven work. Which
            // generator serves which fish then depends on timing, so this branch is kept for
            // unseeded runs.
            for (int i = 0; i < N; ++i)
                behave(i, threadGenerators[thread], threadCaptures[thread], blockTallies[thread]);
        }
    }
    // In block (or thread) order: the captures of a seeded run are in fish order.
    for (int b = 0; b < kLoopThreads; ++b) {
        const std::vector<int>& captures = threadCaptures[b];
        // Appended, not replaced: FeedingList keeps collecting until a StateUpdate at which an
        // update is due has worked through it.
        FeedingList.insert(FeedingList.end(), captures.begin(), captures.end());
        // The derivative of the pellet count is the number of captures: two in one block and one
        // in the other give 3. It counts captures, whether or not EatPellet later finds something
        // to eat.
        dXdT[pelletsEatenState] += static_cast<double>(captures.size());
        const BlockTally& tally = blockTallies[b];
        obstacleZoneCount += tally.zoneCount;
        for (int a = 0; a < 3; ++a)
            obstacleZoneVelocity[a] += tally.zoneVelocity[a];
    }
    // Raised only here, after the parallel region, where an exception can reach the caller. The
    // member is emptied first so that it does not keep the exception alive.
    if (loopFailure) {
        std::exception_ptr failure = loopFailure;
        loopFailure = nullptr;
        std::rethrow_exception(failure);
    }
}

// Projects the obstacle onto the net and derives the position, depth and heading it should steer
// for. Position and velocity are also copied into the context, where the fish find them, so this
// has to run before the fish loop.
void FishPopulation::ObstacleGuidance(double T, const double* X) {
    Fish::FishCage& cage = context.Cage;
    const double* p = obstacleInputs[0]->GetValues(T, X);
    const double* v = obstacleInputs[1]->GetValues(T, X);
    std::copy(p, p + 3, context.ObstaclePosition);
    std::copy(v, v + 3, context.ObstacleVelocity);
    projection = cage.ProjectOntoNet(p, workingRate, v);
    const Fish::NetProjection& q = projection;
    std::copy(q.Foot, q.Foot + 3, obstacleFoot);
    std::copy(q.Normal, q.Normal + 3, obstacleNormal);
    obstacleDistance = q.Distance;
    std::copy(q.Guidance, q.Guidance + 3, obstacleGuidance);
    std::copy(q.NormalVelocity, q.NormalVelocity + 3, obstacleVelocity);
    std::copy(q.DownNet, q.DownNet + 3, obstacleVertical);
    // The error in the distance to keep, applied along the normal below. With 5 m to keep and a
    // distance of 7 m, e is -2 and the target moves 2 m against the normal.
    const double e = ObstacleDistanceToKeep - q.Distance;
    const double* n = q.Normal;
    // Below the ring output the target blends towards the obstacle itself.
    const double zr = cage.Ring.RingOutPosition[2], zb = cage.BottomTipPosition[2];
    // The weight of the obstacle's own position, 0 above the ring output's depth. With the ring at
    // 10 m, the bottom tip at 20 m and the obstacle at 15.5 m it is 0.55 / 1.1 = 0.5, so the
    // target lies midway between guidance point and obstacle. If the tip is not below the ring the
    // weight is 0, which avoids a division by zero.
    const double h = p[2] < zr || !(zb - zr > 0.0) ? 0.0 : (p[2] - zr) / (zb - zr) / 1.1;
    double cx = (p[0] - q.Guidance[0]) * h + q.Guidance[0];
    double cy = (p[1] - q.Guidance[1]) * h + q.Guidance[1];
    double m = ObstacleDepthToKeep;
    // The sign selects the mode: zero or a positive value is a fixed depth, a negative one makes
    // the target travel along the net.
    if (ObstacleDepthToKeep < 0.0) {
        // A depth reference that moves down (or up) the net at the vertical rate.
        const double o =
            ObstacleGuidanceDT * (zr > p[2] ? ObstacleVerticalRate[0] : ObstacleVerticalRate[1]);
        // One step per call: a rate of 0.2 and an ObstacleGuidanceDT of 0.1 s move the reference
        // by 0.02 m along DownNet, whatever time has passed since the last call. The first rate
        // holds above the ring output's depth, the second at or below it.
        depthReference += q.DownNet[2] * o;
        cx += q.DownNet[0] * o;
        cy += q.DownNet[1] * o;
        // From 1 m above the bottom tip downwards the target depth is held at that level, so that
        // it does not run on past the tip.
        m = p[2] >= zb - 1.0 ? zb - 1.0 : depthReference;
    }
    // The horizontal direction of the normal, turned round by pi when the distance to keep is
    // positive. The sum is not wrapped, so the heading can lie between 0 and 2 pi instead of -pi
    // and pi.
    double heading = std::atan2(n[1], n[0]);
    if (ObstacleDistanceToKeep > 0.0)
        heading += kPi;
    etaReference[0] = cx + n[0] * e;
    etaReference[1] = cy + n[1] * e;
    etaReference[2] = m + n[2] * e;
    etaReference[3] = heading;
    // Only the results are overwritten here; the steps above have already run, so the depth
    // reference also moves during this first second.
    if (T < 1.0) {
        // Settling in: the outputs hold their initial values, the targets on the obstacle.
        const double zero[3] = {0.0, 0.0, 0.0}, up[3] = {0.0, 0.0, 1.0}, down[3] = {1.0, 0.0, 0.0};
        std::copy(zero, zero + 3, obstacleFoot);
        std::copy(up, up + 3, obstacleNormal);
        obstacleDistance = 0.0;
        std::copy(p, p + 3, obstacleGuidance);
        std::copy(p, p + 3, etaReference);
        etaReference[3] = 0.0;
        std::copy(zero, zero + 3, obstacleVelocity);
        std::copy(down, down + 3, obstacleVertical);
        cage.Track.ObstacleNetDistance = 0.0;
    } else {
        cage.Track.ObstacleNetDistance = q.Distance;
    }
}

// Computes the density, speed and mean position outputs from the records, which the fish loop has
// just loaded. The density part runs only if a grid size was given.
void FishPopulation::Statistics() {
    const int N = FishCount();
    const Fish::FishCage& cage = context.Cage;
    const double* top = cage.Geometry.InitialPosition;
    if (OutputFishDensityGridSize > 0.0) {
        const double g = OutputFishDensityGridSize;
        // Mean density in the cage: the mass of all real fish over the present cage volume, in
        // g/m^3. It uses MeanWeight, not the weights of the single fish.
        fishDensity[0] =
            N * MeanWeight * context.ParameterSet.SuperIndividualBasedNumber / cage.CageVolume;
        std::fill(gridCounts.begin(), gridCounts.end(), 0.0);
        const int nx = gridCells[0], ny = gridCells[1], nz = gridCells[2];
        // The grid is centred on the cage's top in x and y, and in depth it starts at 0.
        const double x0 = top[0] - nx * g / 2.0, y0 = top[1] - ny * g / 2.0;
        // Fish off the grid count in its edge cells.
        const auto cell = [](double v, int cells) {
            return std::clamp(static_cast<int>(std::floor(v)), 0, cells - 1);
        };
        for (const Fish::FishIndividual& f : fish) {
            const int i = cell((f.Position[0] - x0) / g, nx),
                      j = cell((f.Position[1] - y0) / g, ny);
            const int k = cell(f.Position[2] / g, nz);
            gridCounts[static_cast<size_t>((i * ny + j) * nz + k)] += 1.0;
        }
        // A cell counts as occupied from 0.25 % of the fish upwards, so stragglers do not pull the
        // mean down. With 4000 fish that means 10 in a cell; with 100 the limit is 0.25, so a
        // single fish is enough.
        const double threshold = 0.0025 * N;
        double sum = 0.0, largest = 0.0;
        int occupied = 0;
        for (double c : gridCounts) {
            if (c >= threshold) {
                sum += c;
                ++occupied;
            }
            largest = std::max(largest, c);
        }
        // Turns a count of simulated fish into g/m^3: at 1000 g, one real fish each and 2 m cells,
        // a fish adds 1000 / 8 = 125.
        const double w = MeanWeight * context.ParameterSet.SuperIndividualBasedNumber / (g * g * g);
        // Fish spread so thinly that no cell reaches the threshold give zeros here, which also
        // avoids dividing by 0.
        if (occupied > 0) {
            const double mean = sum / occupied;
            double variance = 0.0;
            for (double c : gridCounts)
                if (c >= threshold)
                    variance += (c - mean) * (c - mean);
            fishDensity[1] = mean * w;
            fishDensity[2] = largest * w;
            fishDensity[3] = std::sqrt(variance / occupied) * w;
        } else {
            fishDensity[1] = fishDensity[2] = fishDensity[3] = 0.0;
        }
    }
    // With fewer than two fish the speed and position outputs keep their previous values.
    if (N > 1) {
        // Writes the mean, the largest and the standard deviation of the speeds, the last dividing
        // by N and not N - 1. It serves the speed over ground and the speed relative to the water
        // alike.
        const auto statistics = [this, N](double* out, bool relative) {
            double sum = 0.0, largest = 0.0;
            for (const Fish::FishIndividual& f : fish) {
                const double* v = relative ? f.RelativeVelocity : f.Velocity;
                const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                sum += speed;
                largest = std::max(largest, speed);
            }
            const double mean = sum / N;
            double spread = 0.0;
            for (const Fish::FishIndividual& f : fish) {
                const double* v = relative ? f.RelativeVelocity : f.Velocity;
                const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                spread += (speed - mean) * (speed - mean);
            }
            out[0] = mean;
            out[1] = largest;
            out[2] = std::sqrt(spread / N);
        };
        statistics(swimmingSpeed, false);
        statistics(swimmingSpeedRelative, true);
        double mean[3] = {0.0, 0.0, 0.0};
        for (const Fish::FishIndividual& f : fish)
            for (int k = 0; k < 3; ++k)
                mean[k] += f.Position[k] / N;
        // The horizontal mean is given relative to the cage's top centre, while the depth stays
        // absolute.
        fishMeanPosition[0] = mean[0] - top[0];
        fishMeanPosition[1] = mean[1] - top[1];
        fishMeanPosition[2] = mean[2];
    }
}

// Adjusts the sign and size of workingRate to the fish near the obstacle. The sums from the fish
// loop become a mean velocity here, so it must run exactly once after each loop.
void FishPopulation::ObstacleAdaptation() {
    if (NumberOfObstacles <= 0 || obstacleZoneCount <= 1)
        return;
    for (double& v : obstacleZoneVelocity)
        v /= obstacleZoneCount;
    // The adaptation needs at least ten fish in the zone and is switched on by a negative
    // ObstacleCircumferentialRate; otherwise workingRate stays as it is.
    if (obstacleZoneCount < 10 || !(ObstacleCircumferentialRate < 0.0))
        return;
    // A crowd of fish by the obstacle turns its way along the net against their drift.
    if (workingRate != 0.0)
        workingRate = workingRate > 0.0 ? 1.0 : -1.0;
    // Only the present direction is kept, as 1 or -1, since the size is computed anew below. A
    // rate of 0 stays 0.
    const double s = workingRate;
    const double* p = context.ObstaclePosition;
    // The horizontal drift of the fish projected on the way from the obstacle to its guidance
    // point; negative when they swim the opposite way.
    const double d = obstacleZoneVelocity[0] * (obstacleGuidance[0] - p[0]) +
                     obstacleZoneVelocity[1] * (obstacleGuidance[1] - p[1]);
    // A negative d flips the sign and any other keeps it. With a configured rate of -0.5, a mean
    // speed of 0.4 m/s and s = 1, a negative d gives -0.2 and a positive one 0.2.
    workingRate = (d < 0.0 ? ObstacleCircumferentialRate : -ObstacleCircumferentialRate) *
                  std::hypot(obstacleZoneVelocity[0], obstacleZoneVelocity[1]) * s;
}

// Writes one line per fish when the next output is due and T lies in the configured window. The
// time in whole seconds is part of the name: a base of "fish" gives "fish30.dat" at 30 s.
void FishPopulation::WritePositionFile(double T) {
    const double h = context.Cage.Dynamics.StepSize;
    if (!(FishPosOutputTimeInterval > 0.0) ||
        !Fish::TimeReached(T, positionFileCount * FishPosOutputTimeInterval, h) ||
        !Fish::TimeReached(T, FishPosOutputTimeStart, h) ||
        !Fish::TimeWithin(T, FishPosOutputTimeStop, h))
        return;
    const std::string path = FishPosOutputFile + IntToString(Fish::WholeSeconds(T, h)) + ".dat";
    std::ofstream file(path);
    if (!file.is_open()) {
        // Once per run, so that a wrong folder shows without flooding the log.
        if (!positionFileWarned && logger != nullptr)
            logger->Print("Simobject <" + name + ">: could not create the fish position file " +
                              path,
                          LogLevel::kWarning, true);
        positionFileWarned = true;
        // A failed file counts as done, so the next attempt waits for the next interval.
        ++positionFileCount;
        return;
    }
    // Line m always describes the same fish, whatever order the fish are kept in.
    for (int index : FishOrder) {
        const Fish::FishIndividual& f = fish[static_cast<size_t>(index)];
        file << f.Position[0] << '\t' << f.Position[1] << '\t' << f.Position[2] << '\t'
             << f.Velocity[0] << '\t' << f.Velocity[1] << '\t' << f.Velocity[2] << '\n';
    }
    const double* centre = context.Cage.Geometry.InitialPosition;
    // The last line is no fish but the cage's top centre, with zeros for the velocity to keep six
    // columns.
    file << centre[0] << '\t' << centre[1] << '\t' << centre[2] << "\t0\t0\t0\n";
    ++positionFileCount;
}

// Applies what cannot be expressed as a derivative: eaten pellets, the reordering of the fish and
// the holding of energy states before DEBStartTime. The order is fixed. Captures are indices into
// the present order and must be used before the fish move; the held values come last so that they
// win over both.
void FishPopulation::StateUpdate(double T, const double* X, IStateUpdater* updater) {
    context.Cage.NetTrackStateUpdate(T, X, updater);
    // An error in the neighbour search is picked up and thrown here, on the simulation's own
    // thread.
    const std::string failure = context.Neighbours.TakeError();
    if (!failure.empty())
        throw CExceptions("Simobject <" + name + ">: " + failure);
    const int N = FishCount();
    if (reloadRecordsFromStates) {
        // The integrator replaced the states the records were made from: take the body
        // length and the energy states the run starts from.
        reloadRecordsFromStates = false;
        const double c = context.ParameterSet.ShapeCoefficient * 100.0;
        for (int i = 0; i < N; ++i) {
            Fish::FishIndividual& f = fish[static_cast<size_t>(i)];
            f.LoadStates(X + firstFishState + 10 * i);
            // The inverse of the shape rule: structural length in cm is the cube root of the
            // volume, and c = 100 * ShapeCoefficient leads back to metres. With a coefficient of
            // 0.2 and 1000 cm^3 this is 10 / 20 = 0.5 m.
            f.BodyLength = std::cbrt(f.StructuralVolume) / c;
            f.InitialEnergyStates[0] = f.GutContent;
            f.InitialEnergyStates[1] = f.Reserve;
            f.InitialEnergyStates[2] = f.StructuralVolume;
        }
    }
    if (!IsUpdateEvaluation(T))
        return;

    for (int i : FeedingList) {
        // Without a pellet field a capture eats nothing.
        const double amount =
            context.Pellets != nullptr
                ? context.Pellets->EatPellet(fish[static_cast<size_t>(i)].Position, X, updater)
                : 0.0;
        ++ingestionAttempts;
        // An amount of 0 means the capture came to nothing: it counts as an attempt but leaves the
        // gut unchanged.
        if (amount > 0.0) {
            ++ingestionSuccesses;
            const int gut = firstFishState + 10 * i + 6;
            const double value = X[gut] + amount;
            updater->SetStates(gut, &value, 1);
        }
    }
    FeedingList.clear();
    ingestionOutput[0] = ingestionSuccesses;
    // Before the first attempt the fraction keeps its old value, since there is nothing to divide
    // by.
    if (ingestionAttempts > 0)
        ingestionOutput[1] = static_cast<double>(ingestionSuccesses) / ingestionAttempts;

    // A seeded run takes every search as soon as it is done, not when the worker happens to
    // have finished it, so that it is reproducible.
    if (fixedSeed >= 0)
        context.Neighbours.WaitIdle();
    // In an unseeded run a search still at work is not waited for: the fish keep their order, and
    // a later update takes the result.
    if (context.Neighbours.IsIdle()) {
        const std::vector<int32_t>& order = context.Neighbours.SwapBuffers();
        fishCopy.resize(fish.size());
        if (FishPosOutputTimeInterval > 0.0) {
            std::vector<int> inverse(static_cast<size_t>(N));
            // order[i] is the old index of the fish that moves to place i; the inverse gives the
            // new place of an old index. For order {2, 0, 1} the inverse is {1, 2, 0}, so the fish
            // that was at 0 is now found at 1.
            for (int i = 0; i < N; ++i)
                inverse[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
            for (int& e : FishOrder)
                e = inverse[static_cast<size_t>(e)];
        }
        // Reordering comes before Submit so that the next search starts from the fish in their new
        // places.
        ReorderFishLoop(X, updater, order);
        context.Neighbours.Submit(fish);
    }

    // Until DEBStartTime gut, reserve and structure are put back to their initial values at each
    // update, which also undoes what was just eaten. The values travel with the record, so they
    // still fit the fish after a reordering. The default start time of -1 disables this for any T
    // from 0 on.
    if (T < DEBStartTime) {
        for (int i = 0; i < N; ++i) {
            const Fish::FishIndividual& f = fish[static_cast<size_t>(i)];
            const double held[4] = {f.InitialEnergyStates[0], f.InitialEnergyStates[1],
                                    f.InitialEnergyStates[2], 0.0};
            for (int k = 0; k < 4; ++k)
                updater->SetStates(firstFishState + 10 * i + 6 + k, &held[k], 1);
        }
    }
}

// Moves records and states together, so that fish i and its block of ten states keep describing
// the same fish. Traits and feeding state move with the record.
void FishPopulation::ReorderFishLoop(const double* X, IStateUpdater* updater,
                                     const std::vector<int32_t>& order) {
    const int N = FishCount();
#pragma omp parallel num_threads(kLoopThreads)
    {
#pragma omp for schedule(static)
        for (int i = 0; i < N; ++i) {
            Fish::FishIndividual& f = fish[static_cast<size_t>(i)];
            // Loaded first so that the copies carry the present states, which are then stored in
            // the new place.
            f.LoadStates(X + firstFishState + 10 * i);
            fishCopy[static_cast<size_t>(i)] = f;
        }
#pragma omp for schedule(static)
        // The barrier after the first loop ensures that all copies exist before any record is
        // overwritten. Each pass of this loop writes only its own record and its own ten states,
        // so the threads do not overlap.
        for (int i = 0; i < N; ++i) {
            Fish::FishIndividual& f = fish[static_cast<size_t>(i)];
            f = fishCopy[static_cast<size_t>(order[static_cast<size_t>(i)])];
            double values[10];
            f.StoreStates(values);
            // StoreStates fills nine values, so the held tenth state has to be set here.
            values[9] = 0.0;
            updater->SetStates(firstFishState + 10 * i, values, 10);
        }
    }
}

// Net, skirt and depth loads lie one after another in a single array of nine, so the three getters
// differ only in their offset. Like most getters here they return a pointer to a live buffer,
// which the next evaluation may change.
const double* FishPopulation::GetDragForceNet(double, const double*) {
    return context.Cage.Dynamics.NetLoadSums;
}
const double* FishPopulation::GetDragForceSkirt(double, const double*) {
    return context.Cage.Dynamics.NetLoadSums + 3;
}
const double* FishPopulation::GetDragForceDepth(double, const double*) {
    return context.Cage.Dynamics.NetLoadSums + 6;
}
const double* FishPopulation::GetTopOutForceNet(double, const double*, int index) {
    return &context.Cage.Dynamics.TopConnectionForce[3 * static_cast<size_t>(index)];
}
const double* FishPopulation::GetBotOutPos(double, const double*) {
    return context.Cage.BottomTipPosition;
}
const double* FishPopulation::GetRingOutPos(double, const double*) {
    return context.Cage.Ring.RingOutPosition;
}
const double* FishPopulation::GetNetOutPos(double, const double*) {
    return context.Cage.NetOutPosition;
}
const double* FishPopulation::GetNetOutPosIndexed(double, const double*, int index) {
    return &context.Cage.NetOutPositions[3 * static_cast<size_t>(index)];
}
const double* FishPopulation::GetIngestion(double, const double*) {
    return ingestionOutput;
}
const double* FishPopulation::GetObstacleOutPosition(double, const double*) {
    return obstacleFoot;
}
const double* FishPopulation::GetObstacleOutNormal(double, const double*) {
    return obstacleNormal;
}
const double* FishPopulation::GetObstacleOutDistance(double, const double*) {
    return &obstacleDistance;
}
const double* FishPopulation::GetObstacleOutGuidance(double, const double*) {
    return obstacleGuidance;
}
const double* FishPopulation::GetObstacleOutEtaReference(double, const double*) {
    return etaReference;
}
const double* FishPopulation::GetObstacleOutVelocity(double, const double*) {
    return obstacleVelocity;
}
const double* FishPopulation::GetObstacleOutVertical(double, const double*) {
    return obstacleVertical;
}
const double* FishPopulation::GetTopBodyForce(double, const double*) {
    return context.Cage.Dynamics.TopBodyLoad;
}
const double* FishPopulation::GetPortOutForceNet(double, const double*, int index) {
    return &context.Cage.Dynamics.PortConnectionForce[3 * static_cast<size_t>(index)];
}
// The net node a force port acts on, read from the states of the evaluation asking; a cage
// without net states keeps the node's place of the set-up.
const double* FishPopulation::GetPortOutPositionNet(double, const double* X, int index) {
    const Fish::FishCageGeometry& net = context.Cage.Geometry;
    // Points straight into the caller's X, so the result is valid only as long as that state
    // vector is.
    if (net.NetPositionIndex >= 0)
        return X + net.NetPositionIndex +
               3 * context.Cage.Dynamics.PortInForceIndex[static_cast<size_t>(index)];
    return &context.Cage.Dynamics.PortForceNodePosition[3 * static_cast<size_t>(index)];
}
const double* FishPopulation::GetPortOutVelocityNet(double, const double* X, int index) {
    const Fish::FishCageGeometry& net = context.Cage.Geometry;
    if (net.NetVelocityIndex >= 0)
        return X + net.NetVelocityIndex +
               3 * context.Cage.Dynamics.PortInForceIndex[static_cast<size_t>(index)];
    return &context.Cage.Dynamics.PortForceNodeVelocity[3 * static_cast<size_t>(index)];
}
// Gathered on request, so the three values belong together: initial volume, present volume and
// their ratio.
const double* FishPopulation::GetCageVolume(double, const double*) {
    cageVolumeOutput[0] = context.Cage.InitialCageVolume;
    cageVolumeOutput[1] = context.Cage.CageVolume;
    cageVolumeOutput[2] = context.Cage.CageVolumeRatio;
    return cageVolumeOutput;
}
// Four values per top node, unlike the three of the other indexed outputs, hence the stride of 4.
const double* FishPopulation::GetPortOutCD(double, const double*, int index) {
    return &context.Cage.Dynamics.TopDragCoefficient[4 * static_cast<size_t>(index)];
}
const double* FishPopulation::GetBotOutVel(double, const double*) {
    return context.Cage.BottomTipVelocity;
}
const double* FishPopulation::GetCageTopCentre(double, const double*) {
    return context.Cage.Geometry.InitialPosition;
}
const double* FishPopulation::GetFishDensity(double, const double*) {
    return fishDensity;
}
const double* FishPopulation::GetFishSwimmingSpeed(double, const double*) {
    return swimmingSpeed;
}
const double* FishPopulation::GetFishSwimmingSpeedRelative(double, const double*) {
    return swimmingSpeedRelative;
}
const double* FishPopulation::GetRingOutForce(double, const double*, int index) {
    return &context.Cage.Ring.ChainForce[3 * static_cast<size_t>(index)];
}
const double* FishPopulation::GetNetTrackOutPosition(double, const double*) {
    std::copy(context.Cage.Track.NetTrackPoint, context.Cage.Track.NetTrackPoint + 6,
              netTrackOutput);
    std::copy(context.Cage.Track.NetTrackPointCopy, context.Cage.Track.NetTrackPointCopy + 6,
              netTrackOutput + 6);
    return netTrackOutput;
}
const double* FishPopulation::GetChainOutForce(double, const double*, int index) {
    return &context.Cage.Ring.ChainDepthForce[3 * static_cast<size_t>(index)];
}
// Combines the horizontal place of the cage's top centre with the depth of its bottom tip.
const double* FishPopulation::GetCageWakePosition(double, const double*) {
    wakePosition[0] = context.Cage.Geometry.InitialPosition[0];
    wakePosition[1] = context.Cage.Geometry.InitialPosition[1];
    wakePosition[2] = context.Cage.BottomTipPosition[2];
    return wakePosition;
}
const double* FishPopulation::GetFishMeanPosition(double, const double*) {
    return fishMeanPosition;
}
const double* FishPopulation::GetNetCDFOutput(double T, const double* X) {
    // Without a field, or where the field has no velocity, the last sample stays.
    if (currentField != nullptr) {
        double velocity[3];
        // A return of 0 counts as success here, and a sample with a NaN or infinite component is
        // still turned away, so consumers of the output see finite velocities once one has been
        // read.
        if (currentField->GetVelocity(T, X, NetCDFInput, velocity) == 0 &&
            std::isfinite(velocity[0]) && std::isfinite(velocity[1]) && std::isfinite(velocity[2]))
            std::copy(velocity, velocity + 3, currentSample);
    }
    return currentSample;
}
const double* FishPopulation::GetCageNodePos(double, const double* X, int index) {
    const double* p = X + context.Cage.Geometry.NetPositionIndex + 3 * index;
    // Each node has its own three places in the buffer, so pointers fetched for several nodes stay
    // valid side by side.
    std::copy(p, p + 3, &nodeBuffer[3 * static_cast<size_t>(index)]);
    return &nodeBuffer[3 * static_cast<size_t>(index)];
}
