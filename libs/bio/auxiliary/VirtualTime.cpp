/*
 * Converts a time stamp to calendar fields, tracks the deviation from an outside clock and reports
 * on the sea environment. The constructor registers ports according to the options, and FinalSetup
 * then finds the environment, which the file writer and FlowVel share. Flagged calls of OdeFcn
 * move the stamp, the calendar and the deviation on. The output methods return pointers to
 * members, and those for the adapted time and the shifted stamp add the latest deviation to the
 * time of the read.
 */
#include "VirtualTime.h"

#include "CEnvironment.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "RunFiles.h"
#include "VectorHelpers.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <locale>
#include <sstream>

namespace {

// The order must match the elements of calendar, because a port's index here is the field number
// that Calendar receives.
const char* const kCalendarPorts[6] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};

// Name="v1, v2, ..." in the stream's default formatting of six significant digits; an empty
// list gives Name="".
void WriteList(std::ostream& out, const char* name, const std::vector<double>& values) {
    out << name << "=\"";
    for (size_t i = 0; i < values.size(); ++i)
        out << (i == 0 ? "" : ", ") << values[i];
    out << "\"\n";
}

} // namespace

VirtualTime::VirtualTime(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterInputPort("InTimeStamp", 1, &stampPort);
    for (int i = 0; i < 6; ++i)
        creator->RegisterIndexedOutputPort(kCalendarPorts[i], 1,
                                           AsIndexedOutputFn(&VirtualTime::Calendar), i);
    creator->RegisterOutputPort("TimeKvSim", 1, AsOutputFn(&VirtualTime::TimeKvSim));
    creator->GetBoolDefault("AdaptiveTime", &adaptiveTime, false);
    // The duration port exists only with this option, so OdeFcn tests the same flag before it
    // reads it. The shifted stamp needs both this option and "CalTimeVeuze".
    if (adaptiveTime) {
        creator->RegisterInputPort("InTimeDuration", 1, &durationPort);
        creator->RegisterOutputPort("TimeAdapted", 1, AsOutputFn(&VirtualTime::TimeAdapted));
        creator->RegisterOutputPort("TimeDeviation", 1, AsOutputFn(&VirtualTime::TimeDeviation));
        creator->GetBoolDefault("CalTimeVeuze", &calTimeVeuze, false);
        if (calTimeVeuze) {
            creator->GetDoubleDefault("DeviationVeusz", &deviationVeusz, 0.0);
            creator->RegisterOutputPort("TimeStampVeusz", 1,
                                        AsOutputFn(&VirtualTime::TimeStampVeusz));
        }
    }
    creator->GetBoolDefault("OutputSeaEnvironment", &outputSea, false);
    if (outputSea) {
        creator->GetString("OutputFileName", &fileName);
        ClaimOutputFile(creator, name, "OutputFileName", fileName);
        creator->GetInt("OutputDepthLayerNum", &layerCount);
        // No layers (M < 1) leaves one depth, the surface.
        if (layerCount < 0)
            layerCount = 0;
        RequireCount(*creator, "OutputDepthLayerNum", layerCount, 0, kMaxLayers);
        thickness.assign(static_cast<size_t>(layerCount), 0.0);
        if (layerCount > 0)
            creator->GetDoubleArray("OutputDepthLayer", thickness.data(), layerCount, nullptr);
    }
    creator->GetBoolDefault("OutputFlowVelocity", &outputFlow, false);
    if (outputFlow) {
        creator->RegisterInputPort("InFlowPos", 3, &flowPosition);
        creator->RegisterOutputPort("FlowVel", 1, AsOutputFn(&VirtualTime::FlowVel));
    }
}

void VirtualTime::FinalSetup(double T, const double* X0, ISimObjectCreator* creator) {
    // The pointer stays null when the model has no sea environment; the file is then skipped and
    // FlowVel keeps its initial zero.
    environment = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
    log.Attach(name, creator);
    if (outputSea && environment == nullptr)
        log.Warning("without a sea environment the sea-environment file " + fileName +
                    " is not written");
    if (outputSea && environment != nullptr)
        WriteSeaEnvironment(T, X0);
}

// Takes the wave components as the environment gives them and samples the current at each layer
// boundary at x = y = 0, then writes both as name and value lists. If the file can't be created, a
// warning is logged and the run goes on.
void VirtualTime::WriteSeaEnvironment(double T, const double* X) {
    environment->GetWaveFrequencies(frequencies);
    environment->GetWaveAmplitudes(amplitudes);
    environment->GetWavePhases(phases);
    environment->GetWaveDirections(directions);
    waveCount = static_cast<int>(frequencies.size());
    std::ofstream file(fileName);
    if (!file) {
        log.Warning("could not create the sea-environment file " + fileName);
        return;
    }
    // M layers have M + 1 boundaries: thicknesses of 10 and 20 give depths of 0, 10 and 30.
    std::vector<double> depths(static_cast<size_t>(layerCount) + 1, 0.0);
    for (int j = 0; j < layerCount; ++j)
        depths[j + 1] = depths[j] + thickness[j];
    // The environment has no current at the surface and the bed themselves: sample just
    // inside the water at both ends.
    std::vector<double> speeds, headings;
    // The small offset goes into z alone, so the file lists the unshifted depths. With no layers,
    // the single depth takes the first branch and is sampled just below the surface.
    for (int j = 0; j <= layerCount; ++j) {
        double z = depths[j];
        if (j == 0)
            z += 1e-8;
        else if (j == layerCount)
            z -= 1e-8;
        Vec3 v{0.0, 0.0, 0.0};
        environment->GetCurrentVelocity(T, X, Vec3{0.0, 0.0, z}, v);
        speeds.push_back(Length(v));
        // The heading is measured from x towards y and ignores the vertical component, which the
        // speed includes: v = (0, 0.5, 0) gives a speed of 0.5 and a heading of about 1.571.
        headings.push_back(std::atan2(v.y, v.x));
    }
    std::ostringstream text;
    // The classic locale fixes the decimal point; a locale with decimal commas would make the
    // numbers run into the list separators.
    text.imbue(std::locale::classic());
    WriteList(text, "DepthLayer", depths);
    text << "\n";
    WriteList(text, "DepthLayerThickness", thickness);
    WriteList(text, "CurrentVelocity", speeds);
    WriteList(text, "CurrentDirectionRads", headings);
    text << "\n";
    text << "Spectrum=\"Component\"\n";
    text << "NumberOfWaves=\"" << waveCount << "\"\n";
    WriteList(text, "WaveFrequency", frequencies);
    WriteList(text, "WaveAmplitude", amplitudes);
    WriteList(text, "WaveDirection", directions);
    WriteList(text, "PhaseAngle", phases);
    file << text.str();
}

void VirtualTime::OdeFcn(double T, const double* X, double*, bool flag) {
    // The deviation below is corrected in increments, so calls without the flag must not reach it.
    if (!flag)
        return;
    bool haveStamp = true;
    // Before T = -2 the stamp comes from the machine's clock and the port is not read.
    if (T < -2.0) {
        stamp = static_cast<int64_t>(std::time(nullptr));
    } else {
        // Whole seconds toward zero; a value beyond what a calendar can hold keeps the
        // calendar outputs as they were.
        const double value = std::trunc(stampPort->GetValues(T, X)[0]);
        // The bound lies just below 2^63, about 9.22e18, beyond which the conversion to int64_t is
        // undefined. NaN fails the comparison too.
        haveStamp = std::fabs(value) < 9.2e18;
        if (haveStamp)
            stamp = static_cast<int64_t>(value);
    }
    std::tm local{};
    const std::time_t when = static_cast<std::time_t>(stamp);
    // localtime_r returns null when the year does not fit, and the calendar then keeps its
    // previous fields.
    if (haveStamp && localtime_r(&when, &local) != nullptr) {
        // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become 2025 and 1.
        calendar[0] = local.tm_year + 1900.0;
        calendar[1] = local.tm_mon + 1.0;
        calendar[2] = local.tm_mday;
        calendar[3] = local.tm_hour;
        calendar[4] = local.tm_min;
        calendar[5] = local.tm_sec;
    }
    if (adaptiveTime && T > -2.0) {
        const double d = durationPort->GetValues(T, X)[0];
        // Only a changed duration corrects the deviation; between changes the adapted time runs on
        // with T. Here adapted still holds the previous step's value: if that was 10 at T = 10 and
        // d becomes 12 at T = 10.1, the deviation becomes 2 and the adapted time 12.1.
        if (std::fabs(d - lastDuration) > 1e-6) {
            deviation += d - adapted;
            lastDuration = d;
        }
    }
    // This must follow the correction, since the next change of duration is measured against it.
    adapted = T + deviation;
}

const double* VirtualTime::Calendar(double, const double*, int field) {
    return &calendar[field];
}

const double* VirtualTime::TimeKvSim(double T, const double*) {
    simTime = T;
    return &simTime;
}

const double* VirtualTime::TimeAdapted(double T, const double*) {
    // The result goes to a member of its own, so a read between steps does not disturb the value
    // that OdeFcn compares with the next duration.
    adaptedOut = T + deviation;
    return &adaptedOut;
}

const double* VirtualTime::TimeDeviation(double, const double*) {
    return &deviation;
}

const double* VirtualTime::TimeStampVeusz(double T, const double*) {
    // The constant offset comes on top of the running deviation: T = 100, a deviation of 2 and an
    // offset of 50 give 152.
    shiftedStamp = T + deviation + deviationVeusz;
    return &shiftedStamp;
}

const double* VirtualTime::FlowVel(double T, const double* X) {
    if (outputFlow && environment != nullptr) {
        const double* p = flowPosition->GetValues(T, X);
        Vec3 v{0.0, 0.0, 0.0};
        environment->GetCurrentVelocity(T, X, Vec3{p[0], p[1], p[2]}, v);
        flowSpeed = Length(v);
    }
    return &flowSpeed;
}
