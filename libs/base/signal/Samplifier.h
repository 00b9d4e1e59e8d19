#pragma once

#include "MeasurementBuffer.h"
#include "SimObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

class ICommonComputation;
class ISignalPort;

// Turns clean signals into what an instrument delivers: every element of every input port
// "In<i>" is sampled with its own period from its own first sample time, offset by Gaussian
// noise with a bias, now and then by an outlier or lost in a burst (NaN), and released to
// "Out<i>" (and to the port of its tag) after its own delay; between releases an output
// holds the value last released. Sampling and release happen only in the evaluation that
// carries the step flag, so the outputs stay put through the solver's stages. Until
// FinalSetup the inputs pass straight through, so that objects downstream can derive their
// initial conditions. One mt19937 per object, seeded from "NoiseSeed" or the clock, feeds
// every draw in a fixed order: a run with a fixed seed and the same steps repeats exactly.
class Samplifier : public SimObject {
public:
    Samplifier(std::string name_, ISimObjectCreator* creator);
    ~Samplifier() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // Copies the inputs to the held values and reports the ports whose inputs are not yet
    // all numbers; sets the one dummy state once all are.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    // Ends the pass-through.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* /*root*/, ISimObjectCreator* /*creator*/) override {}
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

    const double* SampledOutput(double T, const double* X, int port);

private:
    struct Normal {
        double mean;
        double deviation;
        bool cached;
        double cachedDeviate;
    };

    void CopyHeldToOutputs(double T, const double* X);
    // A uniform deviate in [0, 1) from two 32-bit outputs x1, x2: (x1 + x2 2^32) / 2^64.
    double Uniform();
    // Bias plus Gaussian noise of the element, by the polar method with its second deviate
    // cached; the bias alone, drawing nothing, without deviation.
    double NoiseSample(int port, int element);

    std::vector<ISignalPort*> inputs;
    ICommonComputation* computation = nullptr;
    bool passThrough = true;
    int N = 0; // ports
    uint32_t seed = 0;
    int stateIndex = 0;
    std::vector<int> widths, offsets; // per port; element k of port i at offsets[i] + k
    // Per element.
    std::vector<double> noiseBias, noiseStdDev;
    std::vector<double> samplingPeriod, nextSampleTime, firstSampleTime; // [s]
    std::vector<double> outlierProbability, lossProbability;
    std::vector<int> lossCountdown, avgLostSamples;
    std::vector<double> timeDelay; // [s]
    std::vector<double> held, output;
    std::mutex valueMutex; // guards held and output
    std::unique_ptr<MeasurementBuffer[]> buffers;
    std::mt19937 generator;
    std::vector<Normal> normals;
};
