// One update evaluation of the fish behaviour (every response, neighbours found) at 10^3,
// 10^4 and 10^5 fish, and the net cage's geometry refresh of a net of about 3000 nodes, each
// on one OpenMP thread and on two.
//   build/bin/korvo_bench_fish_behaviour
#include "CIntegratorOptions.h"
#include "FishTestSupport.h"
#include "IStateUpdater.h"
#include "TestCreator.h"
#include "fish/FishPopulation.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// SetStates writes straight into the caller's vector, held by reference, so what one StateUpdate
// changes is already in X for the next. The range is not checked: first + count must stay within
// the vector.
class Updater final : public IStateUpdater {
public:
    explicit Updater(std::vector<double>& states_) : states(states_) {}
    void SetStates(int first, const double* values, int count) override {
        std::copy(values, values + count, states.begin() + first);
    }

private:
    std::vector<double>& states;
};

// A population in a cage of 25 m radius and 20 m depth, its states set up and its neighbour
// lists found.
struct Farm {
    // Parameters runs in the initializer list, so the cage files are on disk before the population
    // is constructed. The population is declared after options and creator and is therefore
    // destroyed before them, while the pointers it was given are still valid.
    explicit Farm(int n) : creator("Fish", Parameters(n)) {
        options.stepSize = 0.1;
        creator.publishedResources["CIntegratorOptions"] = &options;
        population = std::make_unique<FishPopulation>("Fish", &creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(0.0);
        X = creator.InitialStates();
        std::vector<double> values(X.size(), std::nan(""));
        population->InitialConditionSetup(0.0, X.data(), values.data(), &creator);
        // Only a state that InitialStates left as NaN takes the computed value; one given
        // explicitly is kept. Because values also starts as NaN, a state that neither source sets
        // stays NaN instead of passing for a zero.
        for (size_t i = 0; i < X.size(); ++i)
            if (std::isnan(X[i]))
                X[i] = values[i];
        population->FinalSetup(0.0, X.data(), &creator);
        dX.assign(X.size(), 0.0);
        Updater updater(X);
        // Updates at 0, 0.1, 0.2 and 0.3 s, in step with UpdateStepSize. The neighbour search runs
        // in the background, so each update is followed by 200 ms of wall-clock time for it to
        // finish.
        for (int k = 0; k < 4; ++k) {
            population->StateUpdate(0.1 * k, X.data(), &updater);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        population->OdeFcn(100.0, X.data(), dX.data(), false);
    }
    static std::map<std::string, std::string> Parameters(int n) {
        fishtest::CageGeometry cage;
        cage.columns = 30;
        cage.rings = 8;
        cage.radius = 25.0;
        cage.depth = 20.0;
        cage.cone = 5.0;
        cage.coneRings = 3;
        fishtest::WriteStandardFiles(cage);
        auto p = fishtest::PopulationParameters(n, cage);
        p["UpdateStepSize"] = "0.1";
        return p;
    }
    CIntegratorOptions options;
    basetest::TestCreator creator;
    std::unique_ptr<FishPopulation> population;
    std::vector<double> X, dX;
};

void BehaviourLoop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    Farm farm(n);
    // Nothing is integrated between iterations: time and step stay fixed, and the pauses in Farm's
    // constructor are outside the timing.
    for (auto _ : state)
        farm.population->FishBehaviourLoop(100.0, farm.X.data(), farm.dX.data(), threads);
    state.SetItemsProcessed(state.iterations() * n);
}

void GeometryRefresh(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    fishtest::CageGeometry net;
    net.columns = 50;
    net.rings = 60;
    net.radius = 25.0;
    net.depth = 30.0;
    fishtest::WriteCageFiles("net_nodes.txt", "net_mesh.txt", net);
    basetest::TestCreator creator("Net", {{"CageNodeFile", "net_nodes.txt"},
                                          {"CageMeshFile", "net_mesh.txt"},
                                          {"CageDiameter", "50"},
                                          {"RigidCage", "1"},
                                          {"Tau", "1"}});
    Fish::FishCage cage;
    cage.SetUp(&creator);
    const std::vector<double> X = creator.InitialStates();
    for (auto _ : state) {
        cage.Geometry.CellTablesSettled = false; // walk every cell, as for a moving net
#pragma omp parallel num_threads(threads)
        // Each thread of the team makes this call; the region itself divides nothing, so sharing
        // out the cells is left to RefreshNetGeometry.
        cage.Geometry.RefreshNetGeometry(X.data());
    }
    state.counters["nodes"] = cage.Geometry.NodeCount;
}

BENCHMARK(BehaviourLoop)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(GeometryRefresh)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const auto folder = std::filesystem::temp_directory_path() / "korvo_bench_fish_behaviour";
    std::filesystem::create_directories(folder);
    // The cage files go by bare names, so this must come before any benchmark runs.
    std::filesystem::current_path(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
