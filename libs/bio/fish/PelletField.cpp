/*
 * Models the feed in a cage as an amount per cell of a box grid, held in the simulator's state
 * vector with three further values behind it. The constructor turns the parameters into grid,
 * feeding periods, ports and states; FinalSetup derives the cage mask and the feed distribution.
 * During the run, the state update clears traces and moves the grid with the cage, EatPellet takes
 * feed out, and the output ports look up the cell at a point. Lookups outside the grid give zero,
 * which gradients and grid shifts rely on. Drawing uses one particle emitter per cell.
 */
#include "PelletField.h"

#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "CivilDate.h"
#include "ISignalPort.h"
#include "IStateUpdater.h"
#include "ParameterChecks.h"
#include "SplitDataLine.h"
#include "StringUtils.h"
#include "TimeReached.h"
#include "WorkingDirectory.h"

#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

const int kMaxThreads = 20;

// Tells a text that really holds a number from one that merely converts to some value: " -5"
// passes, while "", "abc" and ".5" do not. The casts are needed because the character tests are
// undefined for negative char values.
bool StartsWithNumber(const std::string& text) {
    size_t k = 0;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k])))
        ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-'))
        ++k;
    return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]));
}

} // namespace

// Puts dates on one scale in seconds, so that times from different dates can be compared:
// midnights of consecutive days lie 86400 apart.
double PelletField::DaySeconds(int year, int month, int day) {
    return 86400.0 * static_cast<double>(Fish::DaysFromCivil(year, month, day));
}

// The order of the readers matters. ReadGrid sets n, ReadCageAndDiffusion the number that
// ReadFeedingPeriods divides by, and ReadOptions the switches that ReadFeedingSchedule chooses by.
// The point counts have to be known before the ports are registered.
PelletField::PelletField(std::string name_, ISimObjectCreator* creator_)
    : SimObject(std::move(name_)), creator(creator_) {
    ReadGrid(creator);
    ReadCageAndDiffusion(creator);
    ReadFeeder(creator);
    ReadOptions(creator);
    ReadFeedingSchedule(creator);
    // Taken after the schedule is read, since a rate from the input port resets feedingRate to
    // zero.
    currentRate = feedingRate;
    ReadOutputsAndDisplay(creator);
    ReadStepSize(creator);
    creator->Info("Before initializing spreader model.\n");
    spreader = std::make_unique<SpreaderModel>(creator);
    // The offsets of the eight cells around one in the same layer, those sharing a side first and
    // the diagonal ones after. EatPellet collects from them.
    neighbours = {{{-1, 0, 0},
                   {0, -1, 0},
                   {1, 0, 0},
                   {0, 1, 0},
                   {-1, -1, 0},
                   {1, -1, 0},
                   {-1, 1, 0},
                   {1, 1, 0}}};
    RegisterPorts(creator);
    // The first n states are the cell amounts. Behind them, GetIngestion reads slot n as lost and
    // slot n + 2 as eaten feed.
    firstState = creator->RegisterState("feed", n + 3, nullptr);
    creator->SetSharedResource("PelletField", this);
    runLog.Attach(name, creator);
    lastDerivatives.assign(static_cast<size_t>(n) + 3, 0.0);
}

void PelletField::ReadGrid(ISimObjectCreator* c) {
    c->GetBoolDefault("useTankFeeding", &useTankFeeding, false);
    c->GetBoolDefault("useFeedAsExperimentalO2Proxy", &useFeedAsExperimentalO2Proxy, false);
    c->GetInt("numThreads", &numThreads);
    // At least one transport thread, and at most the model's twenty.
    numThreads = std::clamp(numThreads, 1, kMaxThreads);
    c->GetDouble("dx", &dx);
    c->GetInt("imax", &imax);
    c->GetInt("jmax", &jmax);
    c->GetInt("kmax", &kmax);
    RequirePositive(*c, "dx", dx);
    for (const auto& [parameter, value] :
         {std::pair<const char*, int>{"imax", imax}, {"jmax", jmax}, {"kmax", kmax}})
        if (value < 1)
            c->RaiseParameterError(parameter, "must be at least 1, got " + IntToString(value));
    // Multiplied in double, because the int product of three large counts could overflow before it
    // is checked. The product for n therefore has to come after this.
    RequireSize(*c, "imax", static_cast<double>(imax) * jmax * kmax, kMaxCells,
                "grid cells (imax x jmax x kmax)");
    n = imax * jmax * kmax;
    c->GetInt("feedingLevel", &feedingLevel);
    if (feedingLevel < 0 || feedingLevel >= kmax)
        c->RaiseParameterError("feedingLevel",
                               "must be a layer from 0 to kmax - 1 = " + IntToString(kmax - 1) +
                                   ", got " + IntToString(feedingLevel));
}

void PelletField::ReadCageAndDiffusion(ISimObjectCreator* c) {
    c->GetDouble("diffKappaXY", &diffKappaXY);
    c->GetDouble("diffKappaZ", &diffKappaZ);
    c->GetDouble("cageRad", &cageRad);
    c->GetDouble("cageCylDepth", &cageCylDepth);
    c->GetDouble("cageTotDepth", &cageTotDepth);
    c->GetIntDefault("SuperIndividualBasedNumber", &SuperIndividualBasedNumber, 1);
    // The number divides the amounts of the feeding periods and multiplies the ingestion output,
    // so zero must not get through.
    if (SuperIndividualBasedNumber < 1)
        c->RaiseParameterError("SuperIndividualBasedNumber",
                               "must be at least 1, got " +
                                   IntToString(SuperIndividualBasedNumber));
    const double origin[2] = {0.0, 0.0};
    double centre[2];
    c->GetDoubleArray("CageCentre", centre, 2, origin);
    // Two copies: CageCentre follows the cage during the run, while initialCentre stays as the
    // fixed point that grid shifts are measured from.
    for (int k = 0; k < 2; ++k)
        CageCentre[k] = initialCentre[k] = static_cast<float>(centre[k]);
}

void PelletField::ReadFeeder(ISimObjectCreator* c) {
    c->GetInt("feederCenterX", &feederCenterX);
    c->GetInt("feederCenterY", &feederCenterY);
    c->GetInt("feederType", &feederType);
    if (feederType != 0 && feederType != 1)
        c->RaiseParameterError("feederType", "must be 0 or 1, got " + IntToString(feederType));
    c->GetInt("feederTilt", &feederTilt);
    c->GetDouble("feederAirSpeed", &feederAirSpeed);
    c->GetDouble("feederAngle", &feederAngle);
    c->GetDouble("pelletWeight", &pelletWeight);
    double unused = 0.0;
    c->GetDoubleDefault("temperature", &unused, -1.0);
    c->GetDouble("sinkingSpeed", &sinkingSpeed);
    c->GetDoubleDefault("feedingRate", &feedingRate, 0.0);
    RequireFinite(*c, "feedingRate", &feedingRate);
    c->GetDoubleDefault("simpleFishN", &unused, -1.0);
    c->GetDoubleDefault("simpleFishW", &unused, -1.0);
    c->GetDoubleDefault("simpleFishStd", &unused, -1.0);
}

void PelletField::ReadOptions(ISimObjectCreator* c) {
    c->GetStringDefault("FeedDataInputFile", &FeedDataInputFile, "");
    c->GetIntDefault("nStaticSensorPoints", &nStaticSensorPoints, 0);
    c->GetBoolDefault("boolDynCageTopPos", &boolDynCageTopPos, false);
    c->GetBoolDefault("boolMovableGrid", &boolMovableGrid, false);
    c->GetBoolDefault("boolVariableFeedingRate", &boolVariableFeedingRate, false);
}

void PelletField::ReadFeedingSchedule(ISimObjectCreator* c) {
    // In order of precedence: a rate from the input port, the feed data file, the periods
    // given as parameters.
    if (boolVariableFeedingRate) {
        // No feed until the port supplies a rate; a feedingRate parameter has no say in this case.
        feedingRate = 0.0;
    } else if (!FeedDataInputFile.empty()) {
        // Gives the schedule clock the same calendar scale as the start times that the data file
        // yields.
        ReadStartDate(c);
        c->GetStringDefault("InputFilePath", &InputFilePath,
                            CurrentDirectory(".") + "/../resources/korvo_bio/feed/");
        ReadFeedDataFile(c);
    } else {
        ReadFeedingPeriods(c);
    }
}

void PelletField::ReadFeedingPeriods(ISimObjectCreator* c) {
    int count = 0;
    c->GetIntDefault("NFeedingPeriods", &count, 0);
    // A negative count is treated as none and ends in the message below. The upper limit is
    // checked before the arrays are allocated.
    RequireCount(*c, "NFeedingPeriods", std::max(count, 0), 0, kMaxFeedingPeriods);
    if (count >= 1) {
        std::vector<double> starts(static_cast<size_t>(count)), durations(starts.size()),
            amounts(starts.size());
        const std::vector<double> zeros(starts.size(), 0.0);
        c->GetDoubleArray("FeedingPeriodStartTimes", starts.data(), count, zeros.data());
        c->GetDoubleArray("FeedingPeriodDurations", durations.data(), count, zeros.data());
        c->GetDoubleArray("FeedingPeriodAmounts", amounts.data(), count, zeros.data());
        RequireFinite(*c, "FeedingPeriodStartTimes", starts.data(), count);
        RequireFinite(*c, "FeedingPeriodDurations", durations.data(), count);
        RequireFinite(*c, "FeedingPeriodAmounts", amounts.data(), count);
        // Each amount is divided by the number that GetIngestion multiplies by again: 100 with a
        // number of 50 is stored as 2.
        for (size_t k = 0; k < starts.size(); ++k)
            periods.push_back({starts[k], durations[k], amounts[k] / SuperIndividualBasedNumber});
        c->Info(IntToString(count) + " feeding periods manually specified...");
    } else {
        c->Info("0 feeding periods specified. Please set \"NFeedingPeriods\" or "
                "\"FeedDataInputFile\" if feeding is to be used in the simulation...");
    }
}

void PelletField::ReadOutputsAndDisplay(ISimObjectCreator* c) {
    c->GetIntDefault("nRefPosOutputs", &nRefPosOutputs, 0);
    c->GetDoubleDefault("CurrentReduction", &CurrentReduction, 1.0);
    // The default of -1 means no interval of its own: Working then accepts every step.
    c->GetDoubleDefault("UpdateStepSize", &UpdateStepSize, -1.0);
    c->GetDouble("visParticleSize", &visParticleSize);
    c->GetDouble("visParticleMultiplier", &visParticleMultiplier);
    c->GetDouble("visSinkingSpeedMultiplier", &visSinkingSpeedMultiplier);
    c->GetDouble("visParticleTimeToLive", &visParticleTimeToLive);
    c->GetString("visParticleColor", &visParticleColor);
    c->GetDouble("visParticleFadeRate", &visParticleFadeRate);
    c->GetInt("visParticleQuota", &visParticleQuota);
    c->GetDouble("visAngleSpread", &visAngleSpread);
    for (const auto& [parameter, value] :
         {std::pair<const char*, int>{"nStaticSensorPoints", nStaticSensorPoints},
          {"nRefPosOutputs", nRefPosOutputs}})
        RequireNonNegativeCount(*c, parameter, value, kMaxPoints);
    // A negative quota passes as zero here, and RenderInit clamps it in the same way.
    RequireCount(*c, "visParticleQuota", std::max(visParticleQuota, 0), 0, kMaxParticles);
}

void PelletField::ReadStepSize(ISimObjectCreator* c) {
    auto* options = c->FindSharedResource<CIntegratorOptionsBase>("CIntegratorOptions");
    // Stays zero without integrator options or with a step that is not positive. The value goes to
    // the time comparisons in Working and RenderUpdate.
    stepSize = options != nullptr && options->stepSize > 0.0 ? options->stepSize : 0.0;
    if (options != nullptr && options->integratorKind == "Sundials")
        c->RaiseError("the pellet field cannot run under the Sundials integrator: its state "
                      "update clears and shifts the feed states, which the solver's "
                      "history does not follow");
}

// The arrays get their final size before any port is registered, because the creator receives the
// addresses of their elements; a later resize would leave those dangling. Sensor ports are named
// from 1 and reference ports from 0, but the index passed to the output functions starts at 0 for
// both.
void PelletField::RegisterPorts(ISimObjectCreator* c) {
    sensorInputs.assign(static_cast<size_t>(nStaticSensorPoints), nullptr);
    sensorValues.assign(static_cast<size_t>(nStaticSensorPoints), 0.0);
    refInputs.assign(static_cast<size_t>(nRefPosOutputs), nullptr);
    refValues.assign(static_cast<size_t>(nRefPosOutputs), 0.0);
    for (int k = 0; k < nStaticSensorPoints; ++k)
        c->RegisterInputPort("PosInput" + IntToString(k + 1), 3,
                             &sensorInputs[static_cast<size_t>(k)]);
    if (boolDynCageTopPos)
        c->RegisterInputPort("DynCageTopCentrePos", 3, &dynamicTop);
    if (boolVariableFeedingRate)
        c->RegisterInputPort("VariableFeedingRate", 1, &variableRate);
    for (int k = 0; k < nRefPosOutputs; ++k)
        c->RegisterInputPort("SetRefPos_" + IntToString(k), 3, &refInputs[static_cast<size_t>(k)]);
    for (int k = 0; k < nStaticSensorPoints; ++k)
        c->RegisterIndexedOutputPort("ConcOutput" + IntToString(k + 1), 1,
                                     AsIndexedOutputFn(&PelletField::GetConcOutput), k);
    for (int k = 0; k < nRefPosOutputs; ++k)
        c->RegisterIndexedOutputPort("ConcAtRefPos_" + IntToString(k), 1,
                                     AsIndexedOutputFn(&PelletField::GetConcAtRefPos), k);
    c->RegisterOutputPort("Ingestion", 3, AsOutputFn(&PelletField::GetIngestion));
}

PelletField::~PelletField() {
    // Counts the successful calls of EatPellet, not scaled by SuperIndividualBasedNumber.
    std::cout << "Pellets eaten: " << DoubleToString(eatenPellets, 4) << "\r\n";
}

// Sets scheduleOffset to the midnight that starts the given date, or leaves it at zero when there
// is no usable date.
void PelletField::ReadStartDate(ISimObjectCreator* c) {
    c->GetString("StartDate", &StartDate);
    scheduleOffset = 0.0;
    if (StartDate.empty())
        return;
    std::string year, month, day;
    try {
        // Reads fixed columns and ignores the separators: "2020-03-15" gives 2020, 03 and 15. A
        // start position beyond the end throws, as for the day in "2020-03"; a text that merely
        // ends early gives an empty part, which the calendar check below has to catch.
        year = StartDate.substr(0, 4);
        month = StartDate.substr(5, 2);
        day = StartDate.substr(8, 2);
    } catch (const std::out_of_range& e) {
        c->RaiseError("conversion of date string " + StartDate +
                      " to Gregorian date failed with error: " + e.what());
    }
    const int y = StringToInt(year), m = StringToInt(month), d = StringToInt(day);
    // No calendar date: the schedule clock is the simulation time.
    if (!StartsWithNumber(year) || !Fish::IsCalendarDate(y, m, d))
        return;
    scheduleOffset = DaySeconds(y, m, d);
}

// The file holds a period count, a header with the reference date, three lines that are skipped,
// and then one period per line with tab-separated offset, duration and amount. The periods are
// appended in file order.
void PelletField::ReadFeedDataFile(ISimObjectCreator* c) {
    const std::string path = InputFilePath + FeedDataInputFile;
    std::error_code ignored;
    // The overload with an error code does not throw, so a missing path counts as no folder and is
    // reported by the open check instead.
    if (std::filesystem::is_directory(path, ignored))
        c->RaiseError("the feed data file " + path + " is a folder, not a file");
    std::ifstream file(path);
    if (!file.is_open())
        c->RaiseError("could not open feed data file " + ShownPath(path));
    c->Info("File with feed data: " + FeedDataInputFile + " opened for parsing....");
    std::string line;
    ReadTextLine(file, line);
    const int count = StringToInt(line);
    std::string header;
    ReadTextLine(file, header);
    // Length 32 is the least for which the three extractions cannot throw: the year starts at
    // position 32, and a start equal to the length is allowed and gives an empty text.
    if (header.size() < 32)
        c->RaiseError("feed data file " + path + ": the header line \"" + header +
                      "\" is too short for its date (columns 27 to 36)");
    const double reference =
        DaySeconds(StringToInt(header.substr(32, 4)), StringToInt(header.substr(29, 2)),
                   StringToInt(header.substr(26, 2)));
    for (int k = 0; k < 3; ++k)
        ReadTextLine(file, line);
    int number = 5;
    // The count is an upper limit: reading stops there even if more lines follow, and ends early
    // without an error when the file is shorter. Empty lines do not use it up.
    while (static_cast<int>(periods.size()) < count && ReadTextLine(file, line)) {
        ++number;
        if (line.empty())
            continue;
        const std::vector<std::string> fields = SplitDataLine(line, "\t");
        // An infinite amount or time would flood the grid or never end a period.
        const auto field = [&](size_t k, const char* what) {
            // A missing field counts as zero. As zero is finite, the message below is reached only
            // for a field that exists, so its text can be quoted.
            const double value = k < fields.size() ? StringToDouble(fields[k]) : 0.0;
            if (!std::isfinite(value))
                c->RaiseError("feed data file " + path + ": line " + IntToString(number) +
                              ", field " + IntToString(int(k) + 1) + " (" + what + "): \"" +
                              fields[k] + "\" is not a finite number");
            return value;
        };
        const double offset = field(0, "offset"), duration = field(1, "duration"),
                     amount = field(2, "amount");
        // Start times are on the scale of DaySeconds: a reference date one day after StartDate and
        // an offset of 3600 give a start 90000 s after the midnight of StartDate.
        periods.push_back({reference + offset, duration, amount});
    }
}

void PelletField::InitialConditionSetup(double, const double*, double* values, ISimObjectCreator*) {
    // The water starts without feed, and the three values behind the cells start at zero as well.
    std::fill(values + firstState, values + firstState + n + 3, 0.0);
}

// Sizes the work arrays and fixes what depends only on the geometry: the cage mask and the weights
// by which feed is spread over the surface cells.
void PelletField::FinalSetup(double, const double*, ISimObjectCreator* c) {
    advection.assign(static_cast<size_t>(n), 0.0);
    diffusion.assign(static_cast<size_t>(n), 0.0);
    source.assign(static_cast<size_t>(n), 0.0);
    // The cage: a cylinder of cageRad down to cageCylDepth over a cone to cageTotDepth.
    cageMask.assign(static_cast<size_t>(n), 0);
    for (int k = 0; k < kmax; ++k) {
        const double z = k * dx;
        // A radius of zero marks a layer below the cage. With radius 10, cylinder depth 5 and
        // total depth 15, the layer at z = 10 gets (15 - 10) * 10 / 10 = 5. The cone is reached
        // only when cageTotDepth exceeds cageCylDepth, so the divisor is positive.
        double R = 0.0;
        if (z < cageCylDepth)
            R = cageRad;
        else if (z < cageTotDepth)
            R = (cageTotDepth - z) * cageRad / (cageTotDepth - cageCylDepth);
        for (int j = 0; j < jmax; ++j)
            for (int i = 0; i < imax; ++i) {
                const double h = std::hypot(j - jmax / 2, i - imax / 2);
                // The test R > 0 is needed for the middle column, where h is zero and would
                // otherwise count as inside at any depth.
                cageMask[static_cast<size_t>(Index(i, j, k))] = R > 0.0 && h * dx <= R ? 1 : 0;
            }
    }
    // The oxygen proxy takes precedence over tank feeding when both are switched on; the spreader
    // model is used when neither is.
    if (useFeedAsExperimentalO2Proxy)
        SpreaderModel::O2ProxySpread(weights, imax, jmax, feederCenterX, dx);
    else if (useTankFeeding)
        SpreaderModel::TankSpread(weights, imax, jmax, feederCenterX, feederCenterY, dx);
    else
        spreader->Distribute(weights, imax, jmax, feederCenterX, feederCenterY, dx, feederType,
                             feederTilt != 0, feederAirSpeed, feederAngle);
    // Three components per node, with one more node than cells along each axis, so that the last
    // cell has a face on its far side too.
    faceVelocity.assign(3 * static_cast<size_t>(imax + 1) * static_cast<size_t>(jmax + 1) *
                            static_cast<size_t>(kmax + 1),
                        0.0);
    environment = c->FindSharedResource<CEnvironment>("CSeaEnvironment");
}

// With an UpdateStepSize of 0.5 and an updateCounter of 4, the next update is due when T reaches
// 2.0. The negated test lets a size that is zero, negative or NaN mean every step.
bool PelletField::Working(double T) const {
    return !(UpdateStepSize > 0.0) ||
           Fish::TimeReached(T, updateCounter * UpdateStepSize, stepSize);
}

// Does two jobs at the update interval: it sets tiny and negative amounts to zero, and with a
// movable grid it shifts the amounts when the cage has drifted into another cell.
void PelletField::StateUpdate(double T, const double* X, IStateUpdater* updater) {
    if (!Working(T))
        return;
    const double zero = 0.0;
    for (int c = 0; c < n; ++c)
        if (X[firstState + c] < 1e-10 && X[firstState + c] != 0.0)
            updater->SetStates(firstState + c, &zero, 1);
    if (!boolMovableGrid)
        return;
    // The step's state update comes before its derivatives: the cage top is read here, not
    // taken from the last evaluation (there is none before the first step).
    if (dynamicTop != nullptr) {
        const double* top = dynamicTop->GetValues(T, X);
        topPosition[0] = top[0];
        topPosition[1] = top[1];
    }
    // The grid follows the cage top by whole cells, each amount kept at its world position.
    const int shift[2] = {static_cast<int>(std::floor((topPosition[0] - initialCentre[0]) / dx)),
                          static_cast<int>(std::floor((topPosition[1] - initialCentre[1]) / dx))};
    // Set before the early return below, so the centre follows the cage top even when no cell
    // border is crossed.
    CageCentre[0] = static_cast<float>(topPosition[0]);
    CageCentre[1] = static_cast<float>(topPosition[1]);
    const int di = shift[0] - appliedShift[0], dj = shift[1] - appliedShift[1];
    if (di == 0 && dj == 0)
        return;
    // Collected in a separate array because the amounts overlap with their own targets. With di =
    // 2, cell 0 receives the amount of cell 2 and the last two columns become zero, as Amount
    // finds nothing outside; what falls off the other side is dropped.
    std::vector<double> moved(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < kmax; ++k)
        for (int j = 0; j < jmax; ++j)
            for (int i = 0; i < imax; ++i) {
                moved[static_cast<size_t>(Index(i, j, k))] = Amount(X, i + di, j + dj, k);
            }
    // Writes only the n cells, so the values stored behind them keep their totals.
    updater->SetStates(firstState, moved.data(), n);
    // Remembers the whole shift, so that the next update moves the amounts only by the difference.
    appliedShift[0] = shift[0];
    appliedShift[1] = shift[1];
    std::cout << "\nPelletField: State updater for grid is hit!\n\n";
}

// The bounds check lets callers ask for neighbours of edge cells, or for points outside the grid,
// without checking first. Without it such an index would read a wrong cell or another state.
double PelletField::Amount(const double* X, int i, int j, int k) const {
    if (i < 0 || i >= imax || j < 0 || j >= jmax || k < 0 || k >= kmax)
        return 0.0;
    return X[firstState + Index(i, j, k)];
}

// Cell imax / 2 begins at the cage centre: with imax = 10, dx = 2 and the centre at 0, x = 3 gives
// 1 + 5 = 6. Rounding down keeps points just below the centre out of that cell. The result can lie
// outside the grid, which Amount accounts for.
PelletField::Cell PelletField::CellOf(const double p[3]) const {
    return Cell{static_cast<int>(std::floor((p[0] - CageCentre[0]) / dx)) + imax / 2,
                static_cast<int>(std::floor((p[1] - CageCentre[1]) / dx)) + jmax / 2,
                static_cast<int>(std::floor(p[2] / dx))};
}

double PelletField::CellValueAt(const double p[3], const double* X) const {
    const Cell c = CellOf(p);
    return Amount(X, c.i, c.j, c.k);
}

// Returns the amount in the cell of p and fills g with the direction in which it grows, from the
// difference between the two neighbours along each axis. g has unit length, or is zero where there
// is no difference. Since cells outside count as empty, the gradient at the edge of a filled grid
// points inwards.
double PelletField::ConcentrationAndGradient(const double p[3], const double* X,
                                             double g[3]) const {
    const Cell c = CellOf(p);
    g[0] = (Amount(X, c.i + 1, c.j, c.k) - Amount(X, c.i - 1, c.j, c.k)) / (2.0 * dx);
    g[1] = (Amount(X, c.i, c.j + 1, c.k) - Amount(X, c.i, c.j - 1, c.k)) / (2.0 * dx);
    g[2] = (Amount(X, c.i, c.j, c.k + 1) - Amount(X, c.i, c.j, c.k - 1)) / (2.0 * dx);
    if (c.k == 0 && g[2] > 0.0)
        g[2] = 0.0; // not up out of the surface layer
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            g[k] /= length;
    return Amount(X, c.i, c.j, c.k);
}

// Sums the cage cells once and serves the stored sum while cageTotalValid is set, so that many
// fish can ask without repeating the loop. Whenever the amounts change, the flag has to be cleared
// for a new sum to be formed.
double PelletField::TotalInCage(const double* X) {
    // The acquire pairs with the release store below: a thread that sees the flag set also sees
    // the sum, even though the sum itself is read relaxed.
    if (cageTotalValid.load(std::memory_order_acquire))
        return cageTotal.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(cageTotalMutex);
    // Checked again under the lock, because another thread may have finished the sum while this
    // one waited.
    if (!cageTotalValid.load(std::memory_order_relaxed)) {
        double sum = 0.0;
        for (int c = 0; c < n; ++c)
            if (cageMask[static_cast<size_t>(c)] != 0)
                sum += X[firstState + c];
        cageTotal.store(sum, std::memory_order_relaxed);
        cageTotalValid.store(true, std::memory_order_release);
    }
    return cageTotal.load(std::memory_order_relaxed);
}

// Takes one whole pellet or nothing: the return value is pelletWeight on success, and zero with
// the states untouched when the cell and its eight neighbours hold too little. The caller
// therefore never gets part of a pellet.
double PelletField::EatPellet(const double position[3], const double* X, IStateUpdater* updater) {
    const Cell cell = CellOf(position);
    const double c = Amount(X, cell.i, cell.j, cell.k), m = pelletWeight;
    const auto inside = [this](int i, int j, int k) {
        return i >= 0 && i < imax && j >= 0 && j < jmax && k >= 0 && k < kmax;
    };
    const auto set = [&](int i, int j, int k, double value) {
        if (inside(i, j, k))
            updater->SetStates(firstState + Index(i, j, k), &value, 1);
    };
    if (c >= m) {
        set(cell.i, cell.j, cell.k, c - m);
    } else {
        // The rest from the eight neighbours in the layer, in proportion to their amounts.
        double S = 0.0, amounts[8];
        for (size_t q = 0; q < neighbours.size(); ++q) {
            const auto& o = neighbours[q];
            amounts[q] = Amount(X, cell.i + o[0], cell.j + o[1], cell.k + o[2]);
            S += amounts[q];
        }
        // Once this is passed, S is at least m - c and so above zero, which the division below
        // needs.
        if (!(m <= S + c))
            return 0.0;
        set(cell.i, cell.j, cell.k, 0.0);
        // With m = 1, c = 0.4 and neighbours of 0.9 and 0.3, S is 1.2 and 0.6 is missing. They
        // give 0.45 and 0.15 and keep 0.45 and 0.15; with the 0.4 from the cell itself that makes
        // exactly one pellet.
        for (size_t q = 0; q < neighbours.size(); ++q)
            if (amounts[q] > 0.0) {
                const auto& o = neighbours[q];
                set(cell.i + o[0], cell.j + o[1], cell.k + o[2],
                    amounts[q] - amounts[q] * (m - c) / S);
            }
    }
    // Two separate records: the member counts pellets for the closing message, while the state
    // holds their weight for the ingestion output.
    ++eatenPellets;
    const double eaten = X[firstState + n + 2] + m;
    updater->SetStates(firstState + n + 2, &eaten, 1);
    return m;
}

// Each port has its own slot in refValues, so the returned pointer keeps its value when another
// port is evaluated. GetConcOutput works the same way with the sensor points.
const double* PelletField::GetConcAtRefPos(double T, const double* X, int index) {
    refValues[static_cast<size_t>(index)] =
        CellValueAt(refInputs[static_cast<size_t>(index)]->GetValues(T, X), X);
    return &refValues[static_cast<size_t>(index)];
}

const double* PelletField::GetConcOutput(double T, const double* X, int index) {
    sensorValues[static_cast<size_t>(index)] =
        CellValueAt(sensorInputs[static_cast<size_t>(index)]->GetValues(T, X), X);
    return &sensorValues[static_cast<size_t>(index)];
}

// With 3 lost, 1 eaten and a number of 50, the output is 200, 50 and 0.25. The share is set to
// zero as long as nothing has been lost or eaten, which avoids 0 / 0.
const double* PelletField::GetIngestion(double, const double* X) {
    const double lost = X[firstState + n], eaten = X[firstState + n + 2];
    ingestion[0] = (lost + eaten) * SuperIndividualBasedNumber;
    ingestion[1] = eaten * SuperIndividualBasedNumber;
    ingestion[2] = lost + eaten != 0.0 ? eaten / (lost + eaten) : 0.0;
    return ingestion;
}

const double* PelletField::GetStates(double, const double* X) {
    return X;
}

// Builds one particle system for the whole grid with a box emitter in the middle of each cell. The
// emitters start silent; RenderUpdate sets their rates from the states.
void PelletField::RenderInit(Ogre::Root* root, ISimObjectCreator* c) {
    drawGuard.Attach(c, name);
    c->Debug("In CNetStructure::RenderInit");
    Ogre::SceneManager* scene = root->getSceneManager("main");
    particles = scene->createParticleSystem(name + "Cloud", "BottomCloud");
    particles->setDefaultDimensions(static_cast<Ogre::Real>(visParticleSize),
                                    static_cast<Ogre::Real>(visParticleSize));
    // Neutralises what the particle template brings along: no growth, no colour change and no
    // force. Only the fading of alpha stays, negated because the affector adds its value over
    // time.
    for (unsigned short a = 0; a < particles->getNumAffectors(); ++a) {
        Ogre::ParticleAffector* affector = particles->getAffector(a);
        const Ogre::String& type = affector->getType();
        if (type == "Scaler") {
            affector->setParameter("rate", "0.");
        } else if (type == "ColourFader") {
            for (const char* channel : {"red", "green", "blue"})
                affector->setParameter(channel, "0.");
            affector->setParameter("alpha", DoubleToString(-visParticleFadeRate, 4));
        } else if (type == "LinearForce") {
            affector->setParameter("force_vector", "0 0 0");
        }
    }
    // The template's own emitters go first, so that the system's emitters are exactly the ones
    // added below.
    particles->removeAllEmitters();
    emitters.clear();
    emitters.reserve(static_cast<size_t>(n));
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(particles);
    particles->setParticleQuota(static_cast<size_t>(std::max(0, visParticleQuota)));
    for (int k = 0; k < 3; ++k) {
        // Two hex digits per channel, with ff for a channel the text does not reach: "80ff" gives
        // 128 / 255 = 0.502 for red and 1 for both green and blue.
        const std::string pair = visParticleColor.size() >= static_cast<size_t>(2 * k + 2)
                                     ? visParticleColor.substr(2 * k, 2)
                                     : "ff";
        particleColour[k] = static_cast<float>(std::strtol(pair.c_str(), nullptr, 16)) / 255.0f;
    }
    const Ogre::ColourValue colour(particleColour[0], particleColour[1], particleColour[2], 1.0f);
    const Ogre::String size = FormatDouble("%f", dx);
    for (int k = 0; k < kmax; ++k)
        for (int j = 0; j < jmax; ++j)
            for (int i = 0; i < imax; ++i) {
                Ogre::ParticleEmitter* emitter = particles->addEmitter("Box");
                // RenderUpdate finds an emitter by Index(i, j, k), so these loops have to add them
                // in the order in which Index numbers the cells.
                emitters.push_back(emitter);
                emitter->setParameter("width", size);
                emitter->setParameter("height", size);
                emitter->setParameter("depth", size);
                emitter->setTimeToLive(static_cast<Ogre::Real>(visParticleTimeToLive - 1.0),
                                       static_cast<Ogre::Real>(visParticleTimeToLive + 1.0));
                emitter->setAngle(Ogre::Radian(static_cast<Ogre::Real>(visAngleSpread)));
                // Depth grows with z, so the particles sink along positive z, at speeds spread 20
                // percent either way.
                emitter->setDirection(Ogre::Vector3(0, 0, 1));
                const double speed = sinkingSpeed * visSinkingSpeedMultiplier;
                emitter->setParticleVelocity(static_cast<Ogre::Real>(0.8 * speed),
                                             static_cast<Ogre::Real>(1.2 * speed));
                emitter->setColour(colour, colour);
                emitter->setEmissionRate(0.0f);
                // The centre of the cell: with imax = 10, dx = 2 and the cage centre at 0, the
                // emitter for i = 0 sits at -10 + 1 = -9.
                emitter->setPosition(Ogre::Vector3(
                    static_cast<Ogre::Real>(CageCentre[0] - imax * dx / 2 + (i + 0.5) * dx),
                    static_cast<Ogre::Real>(CageCentre[1] - jmax * dx / 2 + (j + 0.5) * dx),
                    static_cast<Ogre::Real>((k + 0.5) * dx)));
            }
    c->Debug("In CNetStructure::RenderInit");
}

// Does nothing until RenderInit has made the particle system, and otherwise refreshes the emitters
// from the current states.
void PelletField::RenderUpdate(double T, const double* X) {
    if (particles == nullptr)
        return;
    // Compares with one interval less than Working does, so drawing is held back only while T is
    // short of the update before the next one.
    if (UpdateStepSize > 0.0 &&
        !Fish::TimeReached(T, (updateCounter - 1) * UpdateStepSize, stepSize))
        return;
    // Ogre turns a NaN emission rate into a particle count: the rates and the emitters'
    // corner points are checked first.
    const size_t cells = emitters.size();
    // The corner values stand for all emitter positions, which lie between them. The last value
    // brings visParticleMultiplier into the check, as the first call sees only the bare amounts.
    if (!drawGuard.Check(T, X + firstState, cells) ||
        !drawGuard.Check(T, {CageCentre[0] - imax * dx / 2, CageCentre[1] - jmax * dx / 2,
                             CageCentre[0] + imax * dx / 2, CageCentre[1] + jmax * dx / 2,
                             kmax * dx, X[firstState] * 10.0 * visParticleMultiplier}))
        return;
    for (int k = 0; k < kmax; ++k)
        for (int j = 0; j < jmax; ++j)
            for (int i = 0; i < imax; ++i) {
                const int c = Index(i, j, k);
                Ogre::ParticleEmitter* emitter = emitters[static_cast<size_t>(c)];
                // Set again on each refresh because CageCentre moves with the cage when the grid
                // is movable.
                emitter->setPosition(Ogre::Vector3(
                    static_cast<Ogre::Real>(CageCentre[0] - imax * dx / 2 + (i + 0.5) * dx),
                    static_cast<Ogre::Real>(CageCentre[1] - jmax * dx / 2 + (j + 0.5) * dx),
                    static_cast<Ogre::Real>((k + 0.5) * dx)));
                // The rate is proportional to the amount: 2 in a cell with a multiplier of 3 gives
                // 60 particles per second, and an empty cell emits none.
                emitter->setEmissionRate(
                    static_cast<Ogre::Real>(X[firstState + c] * 10.0 * visParticleMultiplier));
            }
}
