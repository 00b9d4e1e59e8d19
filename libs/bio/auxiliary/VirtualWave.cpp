/*
 * Corrects a wave height and period so that simulated motion approaches measured motion.
 * StateUpdate first fills one window of samples per sensor while it passes the input sea state on,
 * then slides the windows and calls Update when one is due. Update compares the spread in the
 * windows with the measured values and writes the four outputs, which Output hands out unchanged
 * until the next step.
 */
#include "VirtualWave.h"

#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>

namespace {

// These values index out and must keep the order of the port names in the constructor, whose loop
// registers each name with its position.
enum Out { kHs, kTm, kDir, kDelta };

} // namespace

void VirtualWave::Window::Slide(double z) {
    // A window that the start-up phase left empty starts filling instead.
    if (samples.empty()) {
        samples.push_back(z);
        return;
    }
    // The buffer is circular: with three samples, the overwritten positions run 0, 1, 2, 0, so the
    // order in memory is not the order in time. The mean and deviation in Update don't depend on
    // it.
    samples[oldest] = z;
    oldest = (oldest + 1) % samples.size();
}

VirtualWave::VirtualWave(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetIntDefault("InDispNum", &N, 1);
    // Measuring points, far beyond any wave adaptation; each is two input ports.
    RequireNonNegativeCount(*creator, "InDispNum", N, 100000);
    simulated.assign(static_cast<size_t>(N), nullptr);
    measuredStd.assign(static_cast<size_t>(N), nullptr);
    for (int i = 0; i < N; ++i) {
        const std::string sensor = IntToString(i + 1);
        creator->RegisterInputPort("InDispSim" + sensor, 3, &simulated[i]);
        creator->RegisterInputPort("InDispMeaStd" + sensor, 1, &measuredStd[i]);
    }
    creator->GetDouble("UpdateInterval", &updateInterval);
    creator->GetDouble("UpdateTolerance", &tolerance);
    creator->GetBoolDefault("RelativeTolerance", &relative, true);
    // The initial values go straight into the outputs and are what readers get until StateUpdate
    // takes over the inputs at T = 0.1.
    creator->GetDoubleDefault("InitialHs", &out[kHs], 0.0);
    creator->GetDoubleDefault("InitialTm", &out[kTm], 3.0);
    creator->GetDoubleDefault("InitialDirection", &out[kDir], 0.0);
    creator->RegisterInputPort("InHs", 1, &inHs);
    creator->RegisterInputPort("InTm", 1, &inTm);
    creator->RegisterInputPort("InDir", 1, &inDir);
    const char* const outputs[4] = {"OutHs", "OutTm", "OutDir", "OutDelta"};
    for (int i = 0; i < 4; ++i)
        creator->RegisterIndexedOutputPort(outputs[i], 1, AsIndexedOutputFn(&VirtualWave::Output),
                                           i);
    creator->GetBoolDefault("InputTime", &inputTime, false);
    if (inputTime)
        creator->RegisterInputPort("InTime", 1, &timePort);
    creator->GetDoubleDefault("InputInterval", &inputInterval, 1.0);
    windows.resize(static_cast<size_t>(N));
    // The start-up phase takes about U / interval samples; room for them up front.
    if (inputInterval > 0.0 && updateInterval > 0.0 && updateInterval / inputInterval < 1e6)
        for (Window& w : windows)
            w.samples.reserve(static_cast<size_t>(updateInterval / inputInterval) + 2);
}

void VirtualWave::StateUpdate(double T, const double* X, IStateUpdater*) {
    const double tu = inputTime ? timePort->GetValues(T, X)[0] : T;
    // The due time comes from the count, so rounding does not build up: with an interval of 0.5
    // and three samples taken, the next is due at 1.5. One call takes at most one sample.
    const bool sampleDue = T >= static_cast<double>(sampleCount) * inputInterval;
    if (T < updateInterval) {
        if (sampleDue) {
            for (int i = 0; i < N; ++i)
                windows[i].samples.push_back(simulated[i]->GetValues(T, X)[2]);
            ++sampleCount;
        }
        if (T >= 0.1) {
            out[kHs] = inHs->GetValues(T, X)[0];
            out[kTm] = inTm->GetValues(T, X)[0];
            out[kDir] = inDir->GetValues(T, X)[0];
        }
        return;
    }
    if (sampleDue) {
        for (int i = 0; i < N; ++i)
            windows[i].Slide(simulated[i]->GetValues(T, X)[2]);
        ++sampleCount;
    }
    // The count starts at 1, so with U = 600 updates fall due at 600, 1200 and so on, at most one
    // per call. The clock may be the "InTime" port, while the sampling and the start-up phase
    // follow T. Sampling comes first so that the update includes the newest sample.
    if (tu >= updateCount * updateInterval) {
        Update(T, X);
        ++updateCount;
    }
}

void VirtualWave::Update(double T, const double* X) {
    double sum = 0;
    for (int i = 0; i < N; ++i) {
        const std::vector<double>& s = windows[i].samples;
        if (s.empty())
            continue;
        double mean = 0;
        for (double z : s)
            mean += z;
        // Removing the mean leaves the motion alone, so a constant offset in the sensor's position
        // has no effect.
        mean /= double(s.size());
        double squares = 0;
        for (double z : s)
            squares += (z - mean) * (z - mean);
        const double sigma = std::sqrt(squares / double(s.size()));
        // A sensor that hardly moves is left out to avoid dividing by almost zero, but it still
        // counts in N: relative differences of 0.2 and none average to 0.1.
        if (sigma > 1e-8)
            sum += (measuredStd[i]->GetValues(T, X)[0] - sigma) / sigma;
    }
    const double delta = N > 0 ? sum / N : 0.0;
    const double H = inHs->GetValues(T, X)[0];
    const double P = inTm->GetValues(T, X)[0];
    const double D = inDir->GetValues(T, X)[0];
    // The scaling starts from the previous output, so corrections build up over updates, while the
    // band stays tied to the input. With an output and input of 2, delta = 0.2 and a relative
    // tolerance of 0.1, the target 2.4 is cut to 2.2 and rho is 0.1.
    const double target = out[kHs] * (1.0 + delta);
    const double upper = relative ? (1.0 + tolerance) * H : H + tolerance;
    const double lower = relative ? (1.0 - tolerance) * H : H - tolerance;
    const double hs = std::max(0.0, std::max(lower, std::min(upper, target)));
    // With almost no input height the ratio has no meaning; zero leaves the input period unscaled.
    const double rho = H > 1e-8 ? (hs - H) / H : 0.0;
    out[kHs] = hs;
    // As hs is not negative, 1 + rho = hs / H is not either, and the root is defined. An input
    // period of 8 with rho = 0.1 gives about 8.39, and the result is kept between 1 and 20
    // seconds.
    out[kTm] = std::min(20.0, std::max(1.0, std::sqrt(1.0 + rho) * P));
    out[kDir] = D;
    out[kDelta] = relative ? rho : hs - H;
}

const double* VirtualWave::Output(double, const double*, int which) {
    return &out[which];
}
