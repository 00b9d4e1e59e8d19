// One joint-force computation of the rigid-element cable (loads, the block-tridiagonal
// joint system and its sparse Cholesky solve) for 25, 100 and 400 elements, on a slack
// cable in a current.
#include "TestCreator.h"
#include "UniformSea.h"
#include "system/CCableRM.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

void BM_JointForces(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The cable is 120 long while its ends, set below, are 100 apart; this difference is the
    // slack. Only the element count varies between runs.
    basetest::TestCreator creator("C", {{"cableLength", "120"},
                                        {"numElements", std::to_string(n)},
                                        {"diameter", "0.05"},
                                        {"cableWeight", "4"},
                                        {"E-modulus", "1e9"},
                                        {"updateFreq", "0.05"}});
    System::CCableRM cable("C", &creator);
    creator.EndConstruction();
    basetest::TestCreator seaCreator("Sea");
    structuretest::UniformSea sea(&seaCreator);
    sea.fluid = {0.3, 0.1, 0};
    creator.publishedResources["CSeaEnvironment"] = &sea;
    const std::pair<const char*, std::vector<double>> inputs[] = {
        {"PositionA", {0, 0, 20}}, {"PositionB", {100, 0, 20}}, {"VelocityA", {0, 0, 0}},
        {"VelocityB", {0, 0, 0}},  {"RetractedLengthA", {0}},   {"RetractedLengthB", {0}},
        {"RetractedSpeedA", {0}},  {"RetractedSpeedB", {0}}};
    // Connect receives a raw pointer, so ownedPorts keeps each port alive. Growth of that list
    // moves the owning pointers but not the ports, and earlier connections stay valid.
    for (const auto& in : inputs) {
        creator.ownedPorts.push_back(std::make_unique<basetest::TestPort>(in.second));
        creator.Connect(in.first, creator.ownedPorts.back().get());
    }
    creator.BindComputations(cable);
    cable.FinalSetup(0.0, nullptr, &creator);
    std::vector<double> x = creator.InitialStates();
    // Filled with NaN so that a state which InitialConditionSetup leaves unset shows up as NaN
    // instead of passing for a plausible number.
    std::vector<double> values(x.size(), std::nan(""));
    cable.InitialConditionSetup(0.0, x.data(), values.data(), &creator);
    x = values;
    // Time and states stay fixed, so each iteration solves the same joint system from the initial
    // shape.
    for (auto _ : state) {
        cable.ComputeJointForces(1.0, x.data());
        benchmark::DoNotOptimize(cable.JointForces().data());
    }
    state.counters["elements"] = n;
}
// Each size is four times the one before, so a cost linear in the elements shows as a fourfold
// time.
BENCHMARK(BM_JointForces)->Arg(25)->Arg(100)->Arg(400);

} // namespace

BENCHMARK_MAIN();
