/*
 * Lets input ports change the current profile and the waves of a running deep-water sea. The
 * constructor reads the starting values again after the base class and holds them. StateUpdate
 * compares the ports with these held values and rebuilds only what differs: a new layered current
 * field, or new wave components that pass through RebuildWaves into a new wave theory. Both
 * replace objects of the base class, whose queries then answer from the new sea. A refused wave
 * input ends in a CExceptions that names the object, and drawing uploads the components again at
 * each frame.
 */
#include "DynamicDeepSeaGravityWaves.h"

#include "CExceptions.h"
#include "DepthVaryingCurrentField.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "WaveSpectrumGenerator.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>

namespace {

// Unequal, or NaN on either side: a NaN input never matches what is held.
bool Differ(double a, double b) {
    return !(a == b);
}

void PrintList(const char* title, const double* values, std::size_t n) {
    std::cout << title << "\n";
    for (std::size_t i = 0; i < n; ++i)
        std::cout << values[i] << " ";
    std::cout << "\n";
}

} // namespace

// The base constructor has already built the starting sea, so seaStateMode is known here. The
// values read below are what StateUpdate compares the ports with: ports that merely repeat the
// parameters cause no rebuild.
DynamicDeepSeaGravityWaves::DynamicDeepSeaGravityWaves(std::string name_,
                                                       ISimObjectCreator* creator)
    : DeepSeaGravityWaves(std::move(name_), creator) {
    creator->GetBoolDefault("PrintUpdatedParameters", &printUpdatedParameters, false);
    if (creator->GetParameterSize("NetcdfFile") != 0)
        std::cout << "NetcdfFile is not supported by DynamicDeepSeaGravityWaves. Default "
                     "DepthVaryingCurrentField will be generated. \n";

    const int n = creator->GetParameterSize("DepthLayerThickness");
    std::vector<double> thickness(static_cast<std::size_t>(std::max(n, 0)));
    creator->GetDoubleArray("DepthLayerThickness", thickness.data(), n, nullptr);
    // Layer boundaries, starting at the surface and summed downwards: thicknesses 10 and 20 give
    // the depths 0, 10 and 30. The positive thickness required below keeps them strictly
    // increasing.
    levelDepths.assign(thickness.size() + 1, 0.0);
    for (std::size_t i = 0; i < thickness.size(); ++i) {
        RequirePositive(*creator, "DepthLayerThickness", thickness[i]);
        levelDepths[i + 1] = levelDepths[i] + thickness[i];
    }
    // Speeds and directions belong to the boundaries, not the layers, so there is one more than
    // there are thicknesses. The two current ports get the same width, which the loop in
    // StateUpdate relies on.
    const int levels = n + 1;
    currentSpeeds.assign(levelDepths.size(), 0.0);
    currentDirections.assign(levelDepths.size(), 0.0);
    // Either parameter alone causes both reads; with neither, the held current is zero at every
    // level.
    if (creator->GetParameterSize("CurrentVelocity") != 0 ||
        creator->GetParameterSize("CurrentDirectionRads") != 0) {
        creator->GetDoubleArray("CurrentVelocity", currentSpeeds.data(), levels, nullptr);
        creator->GetDoubleArray("CurrentDirectionRads", currentDirections.data(), levels, nullptr);
    }
    // With the default, a call at T = 0 returns early and the sea stays as constructed; the ports
    // count from the first call at or after this time.
    creator->GetDoubleDefault("StartTimeForUpdate", &startTimeForUpdate, 0.0001);

    const bool spectrum = seaStateMode == "Spectrum";
    if (spectrum) {
        creator->GetStringDefault("WaveSpecter", &waveSpecter, "JONSWAP");
        creator->GetDoubleDefault("LongCrestedPower", &longCrestedPower, 2.0);
        creator->GetBoolDefault("isLongCrested", &isLongCrested, false);
        creator->GetDoubleDefault("MeanWavePeriod", &meanWavePeriod, 4.0);
        creator->GetDoubleDefault("SignificantWaveHeight", &significantWaveHeight, 4.0);
        creator->GetDoubleDefault("NonDimensionalOmegaLowerLimit", &lowerLimit, 0.5);
        // The floor applies before the check against the upper limit: a lower limit of 0.2 becomes
        // 0.5, so an upper limit of 0.4 is refused although it exceeds the given 0.2.
        lowerLimit = std::max(lowerLimit, 0.5);
        creator->GetDoubleDefault("NonDimensionalOmegaUpperLimit", &upperLimit, 3.0);
        // The band widths of a rebuilt spectrum would be zero or negative.
        if (!(upperLimit > lowerLimit))
            creator->RaiseParameterError("NonDimensionalOmegaUpperLimit",
                                         "Must be greater than NonDimensionalOmegaLowerLimit.");
        creator->GetDoubleDefault("MainWaveDirectionRad", &mainWaveDirection, 0.0);
        creator->GetIntDefault("RandomNumberSeed", &randomSeed,
                               static_cast<int>(std::time(nullptr)));
    } else {
        creator->GetIntDefault("NumberOfWaves", &numberOfWaves, 1);
    }
    // Held because every rebuilt wave theory needs it set again.
    creator->GetDoubleDefault("WaveHarmonicCuttoffPercentage", &cutoff, 0.000001);
    CheckCutoff(creator, "WaveHarmonicCuttoffPercentage", cutoff);

    // The ports registered depend on the sea-state mode, and StateUpdate branches on the same
    // mode, so it reads no port that was left unregistered.
    creator->RegisterInputPort("CurrentVelocity", levels, &currentVelocityPort);
    creator->RegisterInputPort("CurrentDirectionRads", levels, &currentDirectionPort);
    if (spectrum) {
        creator->RegisterInputPort("SignificantWaveHeight", 1, &waveHeightPort);
        creator->RegisterInputPort("MainWaveDirectionRad", 1, &waveDirectionPort);
        creator->RegisterInputPort("MeanWavePeriod", 1, &wavePeriodPort);
    } else {
        creator->RegisterInputPort("WaveFrequencies", numberOfWaves, &frequencyPort);
        creator->RegisterInputPort("WaveAmplitudes", numberOfWaves, &amplitudePort);
        creator->RegisterInputPort("WaveDirections", numberOfWaves, &directionPort);
        creator->RegisterInputPort("PhaseAngles", numberOfWaves, &phasePort);
    }
}

// The engine runs StateUpdate serially, between derivative evaluations, so the current field
// and the wave kinematics that the evaluations read are replaced while nothing reads them.
void DynamicDeepSeaGravityWaves::StateUpdate(double T, const double* X, IStateUpdater*) {
    if (T < startTimeForUpdate)
        return;
    const double* speeds = currentVelocityPort->GetValues(T, X);
    const double* headings = currentDirectionPort->GetValues(T, X);
    bool currentChanged = false;
    for (std::size_t k = 0; k < currentSpeeds.size(); ++k)
        if (Differ(speeds[k], currentSpeeds[k]) || Differ(headings[k], currentDirections[k])) {
            // One differing level is enough to replace the whole field, but the loop runs on so
            // that all held levels are up to date before the field is built from them.
            currentSpeeds[k] = speeds[k];
            currentDirections[k] = headings[k];
            currentChanged = true;
        }
    // The assignment destroys the previous field, so a pointer to it must not be kept across
    // updates.
    if (currentChanged)
        currentField = std::make_unique<DepthVaryingCurrentField>(
            currentSpeeds, currentDirections, levelDepths, static_cast<int>(levelDepths.size()));

    wavesChanged = false;
    if (seaStateMode == "Spectrum") {
        const double hs = waveHeightPort->GetValues(T, X)[0];
        const double direction = waveDirectionPort->GetValues(T, X)[0];
        const double period = wavePeriodPort->GetValues(T, X)[0];
        if (Differ(hs, significantWaveHeight) || Differ(period, meanWavePeriod) ||
            Differ(direction, mainWaveDirection)) {
            // All three values are checked before any is stored, so a bad period cannot leave a
            // new wave height behind.
            CheckWaveInput("SignificantWaveHeight", hs, false, true);
            CheckWaveInput("MainWaveDirectionRad", direction, false, false);
            CheckWaveInput("MeanWavePeriod", period, true, false);
            // RebuildWaves takes the spectrum's inputs from these members, so they are set before
            // the call; the four empty lists are filled there by the generator.
            significantWaveHeight = hs;
            mainWaveDirection = direction;
            meanWavePeriod = period;
            wavesChanged = true;
            RebuildWaves({}, {}, {}, {});
        }
    } else {
        const double* w = frequencyPort->GetValues(T, X);
        const double* a = amplitudePort->GetValues(T, X);
        const double* d = directionPort->GetValues(T, X);
        const double* p = phasePort->GetValues(T, X);
        // The bound keeps the index inside both the ports, which are numberOfWaves wide, and the
        // component lists. Components beyond it keep their values.
        const std::size_t given = static_cast<std::size_t>(std::min(numberOfWaves, componentCount));
        auto changed = [&](std::size_t i) {
            return Differ(w[i], frequencies[i]) || Differ(a[i], amplitudes[i]) ||
                   Differ(d[i], directions[i]) || Differ(p[i], phases[i]);
        };
        // Stops at the first difference, so the lists are copied only when a rebuild is due.
        for (std::size_t i = 0; i < given && !wavesChanged; ++i)
            wavesChanged = changed(i);
        if (wavesChanged) {
            // The edits go into copies: if a check below throws at the third component, the first
            // two have not altered the running sea.
            std::vector<double> newFrequencies = frequencies, newAmplitudes = amplitudes,
                                newDirections = directions, newPhases = phases;
            for (std::size_t i = 0; i < given; ++i) {
                if (!changed(i))
                    continue;
                CheckWaveInput("WaveFrequencies", w[i], true, false);
                CheckWaveInput("WaveAmplitudes", a[i], false, true);
                CheckWaveInput("WaveDirections", d[i], false, false);
                CheckWaveInput("PhaseAngles", p[i], false, false);
                newFrequencies[i] = w[i];
                newAmplitudes[i] = a[i];
                newDirections[i] = d[i];
                newPhases[i] = p[i];
            }
            RebuildWaves(std::move(newFrequencies), std::move(newAmplitudes),
                         std::move(newDirections), std::move(newPhases));
        }
    }

    if (printUpdatedParameters) {
        if (currentChanged)
            PrintCurrent(T);
        if (wavesChanged)
            PrintWaves(T);
    }
}

// Installs a new set of components, or throws and keeps the old one. Outside "Spectrum" mode the
// lists must be complete, including the components that no port drives, because they replace the
// members whole.
void DynamicDeepSeaGravityWaves::RebuildWaves(std::vector<double> newFrequencies,
                                              std::vector<double> newAmplitudes,
                                              std::vector<double> newDirections,
                                              std::vector<double> newPhases) {
    if (seaStateMode == "Spectrum") {
        // The held seed gives the same draws at every rebuild.
        const SpectrumInput in = {
            significantWaveHeight, meanWavePeriod, mainWaveDirection, longCrestedPower,
            isLongCrested,         lowerLimit,     upperLimit};
        // Any name other than "JONSWAP" selects ISSC.
        const int type = waveSpecter == "JONSWAP" ? WaveSpectrumGenerator::kJonswap
                                                  : WaveSpectrumGenerator::kIssc;
        const WaveSpectrumGenerator generator(type, in, componentCount,
                                              static_cast<std::uint32_t>(randomSeed));
        newFrequencies = generator.GetFrequencies();
        newAmplitudes = generator.GetAmplitudes();
        newDirections = generator.GetDirections();
        newPhases = generator.GetPhases();
    }
    // The new kinematics are built before the old go, so a refused set leaves the sea as it
    // was.
    frequencies.swap(newFrequencies);
    // After the four swaps the members hold the new set, which MakeWaveTheory and
    // ComponentOverflowText work from, and the parameters hold the old set for the way back.
    amplitudes.swap(newAmplitudes);
    directions.swap(newDirections);
    phases.swap(newPhases);
    std::unique_ptr<LinearWaveTheory> theory;
    try {
        bool frequencyFault = false;
        // Finite inputs can still overflow in the derived values: a frequency of 1e200 passes
        // CheckWaveInput, but its square, needed for the wave number, exceeds the range of a
        // double. The result is -1 when all components are usable.
        const int k = FirstOverflowingComponent(frequencies, amplitudes, frequencyFault);
        if (k >= 0)
            throw CExceptions("The wave inputs give " + ComponentOverflowText(k));
        theory = MakeWaveTheory(nullptr);
    } catch (const CExceptions& e) {
        // The second swap restores the old lists, which still match the wave theory in place,
        // since SetWaveTheory has not been reached.
        frequencies.swap(newFrequencies);
        amplitudes.swap(newAmplitudes);
        directions.swap(newDirections);
        phases.swap(newPhases);
        throw CExceptions("Simobject <" + GetName() + ">: " + e.what());
    }
    // The cutoff is set on the theory object itself, so it has to be applied to each new one
    // before it is installed.
    theory->SetHarmonicCutoff(cutoff);
    SetWaveTheory(std::move(theory));
}

// Throws unless the value is finite and meets the requested sign rule. The finiteness test comes
// first because NaN < 0.0 is false and would slip past the last test. Zero passes nonNegative but
// not positive: a wave height of 0 is accepted, a period of 0 is not.
void DynamicDeepSeaGravityWaves::CheckWaveInput(const char* port, double value, bool positive,
                                                bool nonNegative) const {
    if (!std::isfinite(value))
        throw CExceptions("Simobject <" + GetName() + ">: Input port <" + port + "> gives " +
                          DoubleToString(value, 6) + ", which makes no sea: it must be finite.");
    if (positive && !(value > 0.0))
        throw CExceptions("Simobject <" + GetName() + ">: Input port <" + port + "> gives " +
                          DoubleToString(value, 6) +
                          ", which makes no sea: it must be greater than zero.");
    if (nonNegative && value < 0.0)
        throw CExceptions("Simobject <" + GetName() + ">: Input port <" + port + "> gives " +
                          DoubleToString(value, 6) +
                          ", which makes no sea: it must not be negative.");
}

void DynamicDeepSeaGravityWaves::PrintCurrent(double T) const {
    std::cout << "Time [s]: " << T << "\n";
    PrintList("Depth layers [m]:", levelDepths.data(), levelDepths.size());
    PrintList("Current velocities [m/s]:", currentSpeeds.data(), currentSpeeds.size());
    PrintList("Current directions [rad]:", currentDirections.data(), currentDirections.size());
}

// Called after the rebuild, so it prints the values now in force: the three inputs in "Spectrum"
// mode, not the components generated from them, and otherwise the components that the ports drive.
void DynamicDeepSeaGravityWaves::PrintWaves(double T) const {
    std::cout << "Time [s]: " << T << "\n";
    if (seaStateMode == "Spectrum") {
        std::cout << "New Spectrum parameters are set:\n"
                  << "Hs [m]: " << significantWaveHeight << "\n"
                  << "Tp [s]: " << meanWavePeriod << "\n"
                  << "MeanWaveDirection [rad]: " << mainWaveDirection << "\n";
        return;
    }
    const std::size_t n = static_cast<std::size_t>(std::min(numberOfWaves, componentCount));
    PrintList("WaveFrequency:", frequencies.data(), n);
    PrintList("WaveDirection [rad]:", directions.data(), n);
    PrintList("WaveAmplitude [m]:", amplitudes.data(), n);
    PrintList("PhaseAngle [rad]:", phases.data(), n);
}

void DynamicDeepSeaGravityWaves::RenderUpdate(double T, const double* X) {
    if (!visualize)
        return;
    DeepSeaGravityWaves::RenderUpdate(T, X);
    // Repeated at every drawn frame, whether or not the waves changed, so the drawn surface
    // follows a rebuild without any signal from StateUpdate.
    UploadWaveShaderParameters();
}
