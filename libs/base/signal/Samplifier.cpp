/*
 * Keeps the elements of all ports end to end in flat tables, which the constructor fills from the
 * parameters. In a flagged evaluation OdeFcn takes the samples that are due, spoils them, queues
 * them in the element's ring with their release time, and then moves ring fronts that are due into
 * held. SampledOutput has the common computation copy held to output and returns a pointer into
 * output. Before FinalSetup it overwrites both tables with the inputs instead, so the outputs
 * start from the last values passed through.
 */
#include "Samplifier.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

Samplifier::Samplifier(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetInt("PortWidth", &N);
    if (N < 1)
        creator->RaiseParameterError("PortWidth", "Must be at least 1.");
    // The number of ports, each "SamplingPeriod<i>" elements wide.
    RequireCountAtMost(*creator, "PortWidth", N, kMaxPortCount);
    std::vector<std::string> tags;
    if (creator->GetParameterSize("Tags") > 0) {
        creator->GetStringArray("Tags", &tags);
        if (static_cast<int>(tags.size()) != N)
            creator->RaiseParameterError("Tags", "Must hold one name per port (PortWidth names).");
    }
    if (creator->GetParameterSize("NoiseSeed") > 0) {
        int given = 0;
        creator->GetInt("NoiseSeed", &given);
        // A negative seed is accepted and wraps: -1 becomes 4294967295.
        seed = static_cast<uint32_t>(given);
    } else {
        seed = static_cast<uint32_t>(std::time(nullptr));
    }

    // Registration below takes the address of each element, so the vector gets its final size
    // first and must not be resized afterwards.
    inputs.assign(static_cast<size_t>(N), nullptr);
    widths.resize(static_cast<size_t>(N));
    offsets.resize(static_cast<size_t>(N));
    int total = 0;
    for (int i = 0; i < N; ++i) {
        const std::string n = IntToString(i + 1);
        const int w = creator->GetParameterSize("SamplingPeriod" + n);
        widths[i] = w;
        offsets[i] = total;
        creator->RegisterInputPort("In" + n, w, &inputs[i]);
        if (!tags.empty())
            creator->RegisterIndexedOutputPort(tags[i], w,
                                               AsIndexedOutputFn(&Samplifier::SampledOutput), i);
        creator->RegisterIndexedOutputPort("Out" + n, w,
                                           AsIndexedOutputFn(&Samplifier::SampledOutput), i);
        // The tables grow port by port, and resizing keeps what earlier ports stored. With widths
        // 3 and 2 the offsets are 0 and 3, and the second element of the second port lies at index
        // 4.
        const size_t size = static_cast<size_t>(total + (w > 0 ? w : 0));
        for (auto* table : {&noiseBias, &noiseStdDev, &samplingPeriod, &firstSampleTime,
                            &outlierProbability, &lossProbability, &timeDelay})
            table->resize(size);
        avgLostSamples.resize(size);
        auto doubles = [&](const std::string& parameter, std::vector<double>& table,
                           const double* defaults) {
            creator->GetDoubleArray(parameter + n, table.data() + total, w, defaults);
        };
        const std::vector<double> zeros(size, 0.0);
        // Used as the default first sample time: minus infinity lies before every T, so such an
        // element is sampled at the first flagged evaluation.
        const std::vector<double> never(size, -std::numeric_limits<double>::infinity());
        doubles("SamplingPeriod", samplingPeriod, nullptr);
        doubles("FirstSampleTime", firstSampleTime, never.data());
        doubles("TimeDelay", timeDelay, zeros.data());
        doubles("OutlierProbability", outlierProbability, zeros.data());
        doubles("LossProbability", lossProbability, zeros.data());
        const std::vector<int> noLosses(size, 0);
        creator->GetIntArray("AvgLostSamples" + n, avgLostSamples.data() + total, w,
                             noLosses.data());
        doubles("NoiseBias", noiseBias, zeros.data());
        doubles("NoiseStdDev", noiseStdDev, zeros.data());
        total += w;
    }

    const size_t elements = static_cast<size_t>(total);
    lossCountdown.assign(elements, 0);
    nextSampleTime = firstSampleTime;
    held.assign(elements, std::numeric_limits<double>::quiet_NaN());
    output = held;
    normals.resize(elements);
    buffers = std::make_unique<MeasurementBuffer[]>(elements);
    for (int j = 0; j < N; ++j)
        for (int k = 0; k < widths[j]; ++k) {
            const int e = offsets[j] + k;
            normals[e] = Normal{noiseBias[e], noiseStdDev[e], false, 0.0};
            // Samples wait for their release one per period: the ring must hold
            // delay / period + 1. A zero period samples every step and has no bound.
            const double periods = timeDelay[e] / samplingPeriod[e];
            if (!std::isfinite(periods))
                continue;
            // A delay of 0.25 s at a period of 0.1 s gives 2.5 periods, rounded up to 3, plus 1: a
            // capacity of 4.
            const double capacity = std::ceil(periods) + 1.0;
            if (capacity > static_cast<double>(MeasurementBuffer::kCapacity))
                creator->RaiseError("Required measurement buffer capacity exceeds 1024, which is "
                                    "unsupported. This occurs for Port " +
                                    IntToString(j) + ", " + IntToString(k) +
                                    ", which needs a capacity of " +
                                    std::to_string(static_cast<long long>(capacity)));
        }
    creator->RegisterCommonComputation(AsCommonFn(&Samplifier::CopyHeldToOutputs), &computation);
    // The state carries no information: its derivative is set to zero in OdeFcn, and
    // InitialConditionSetup fills it in only to signal that the inputs are complete.
    stateIndex = creator->RegisterState("SamplifierDummy", 1, nullptr);
    generator.seed(seed);
}

Samplifier::~Samplifier() = default;

double Samplifier::Uniform() {
    // Two statements fix which draw becomes the low word. Inside one expression the order of the
    // calls would be unspecified, and a seeded run could differ between compilers.
    const double x1 = static_cast<double>(generator());
    const double x2 = static_cast<double>(generator());
    return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
}

double Samplifier::NoiseSample(int port, int element) {
    if (port < 0 || port >= N || element < 0 || element >= widths[port])
        return 0.0;
    Normal& normal = normals[offsets[port] + element];
    if (normal.deviation == 0.0)
        return normal.mean;
    // The polar method yields two deviates at a time, so every second call for an element uses up
    // the stored one and draws nothing.
    if (normal.cached) {
        normal.cached = false;
        return normal.mean + normal.deviation * normal.cachedDeviate;
    }
    double a, b, q;
    do {
        a = 2.0 * Uniform() - 1.0;
        b = 2.0 * Uniform() - 1.0;
        // Points outside the unit circle are rejected, and so are zero coordinates, which also
        // keeps q = 0 out of the logarithm and the division. For a = b = 0.5, q is 0.5, f about
        // 1.665 and both deviates about 0.833.
        q = a * a + b * b;
    } while (!(q < 1.0 && a != 0.0 && b != 0.0));
    const double f = std::sqrt(-2.0 * std::log(q) / q);
    normal.cachedDeviate = b * f;
    normal.cached = true;
    return normal.mean + normal.deviation * a * f;
}

void Samplifier::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    for (int i = 0; i < N; ++i) {
        const double* in = inputs[i]->GetValues(T, X);
        for (int k = 0; k < widths[i]; ++k) {
            const int e = offsets[i] + k;
            // The next due time counts from the actual T, not from the ideal grid. With a period
            // of 0.1 s, steps of 0.03 s and a first sample at 0, the next ones fall at 0.12 and
            // 0.24.
            if (!(T >= nextSampleTime[e] && flag))
                continue;
            // The grid follows the evaluation times: one sample per element per step.
            nextSampleTime[e] = T + samplingPeriod[e];
            const double noise = NoiseSample(i, k);
            double value = in[k] + noise;
            const double u = Uniform();
            // The number u is drawn even at probability zero, which keeps the draw order
            // independent of the setting. The second condition is needed because u may be exactly
            // 0 and would then pass the first.
            if (outlierProbability[e] >= u && outlierProbability[e] > 0.0) {
                const double sign = Uniform() < 0.5 ? -1.0 : 1.0;
                // An outlier scales with the noise, bias included: input 5 with noise 0.1 becomes
                // 25.1 or -14.9. Without noise it scales with the signal, so 5 becomes 55 or -45,
                // while an input of 0 stays 0.
                value += sign * (noise != 0.0 ? 200.0 * noise : 10.0 * in[k]);
            }
            // A running burst replaces the value without drawing for a new loss. Lost samples are
            // still queued as NaN, so the gap reaches the output after the same delay as a good
            // sample. With an average of 3 and a draw of 0.7, 4.2 is cut to 4 further losses.
            if (lossCountdown[e] > 0) {
                --lossCountdown[e];
                value = std::numeric_limits<double>::quiet_NaN();
            } else {
                const double v = Uniform();
                if (lossProbability[e] >= v && lossProbability[e] > 0.0) {
                    // The burst loses this sample and then 0 ... 2 avg - 1 further ones.
                    lossCountdown[e] = static_cast<int>(Uniform() * 2.0 * avgLostSamples[e]);
                    value = std::numeric_limits<double>::quiet_NaN();
                }
            }
            // The delay of an element is constant, so while T does not go back the ring stays
            // sorted by release time and checking its front is enough.
            buffers[e].Push(T + timeDelay[e], value);
        }
    }
    {
        std::lock_guard<std::mutex> guard(valueMutex);
        for (size_t e = 0; e < held.size(); ++e) {
            MeasurementBuffer& buffer = buffers[e];
            // This runs after the sampling loop, so a sample without delay is released in the same
            // evaluation. One release per step keeps up because at most one sample per element is
            // pushed per step. The size is tested first since the front of an empty ring must not
            // be read.
            if (buffer.Size() != 0 && T >= buffer.FrontTime() && flag) {
                held[e] = buffer.FrontValue();
                buffer.Pop();
            }
        }
    }
    dXdT[stateIndex] = 0.0;
}

void Samplifier::InitialConditionSetup(double T, const double* X0, double* values,
                                       ISimObjectCreator* creator) {
    bool complete = true;
    std::lock_guard<std::mutex> guard(valueMutex);
    for (int i = 0; i < N; ++i) {
        const double* in = inputs[i]->GetValues(T, X0);
        double sum = 0.0;
        for (int k = 0; k < widths[i]; ++k) {
            held[offsets[i] + k] = in[k];
            // NaN survives addition, so one test of the sum covers the whole port.
            sum += in[k];
        }
        if (std::isnan(sum)) {
            creator->ReportUnfinishedOutputPort("Out" + IntToString(i + 1));
            complete = false;
        }
    }
    if (complete)
        values[stateIndex] = 0.0;
}

void Samplifier::FinalSetup(double, const double*, ISimObjectCreator*) {
    passThrough = false;
}

// Consumers read output, not held, so a release in OdeFcn shows only after the next copy. The
// mutex keeps that copy from mixing with a release in progress.
void Samplifier::CopyHeldToOutputs(double, const double*) {
    std::lock_guard<std::mutex> guard(valueMutex);
    output = held;
}

const double* Samplifier::SampledOutput(double T, const double* X, int port) {
    // Must run before valueMutex is taken: CopyHeldToOutputs locks the same mutex, which is not
    // recursive.
    computation->Compute(T, X);
    const int first = offsets[port];
    if (passThrough) {
        std::lock_guard<std::mutex> guard(valueMutex);
        const double* in = inputs[port]->GetValues(T, X);
        for (int k = 0; k < widths[port]; ++k)
            output[first + k] = held[first + k] = in[k];
    }
    // The pointer leads into the object's own table, whose contents change with later copies. A
    // caller that needs the values longer must copy them.
    return output.data() + first;
}
