// One net-cage derivative for a cage of 30 columns x 15 rings plus apex and for one of about
// 3000 nodes, split into the loads with the geometry refresh (a rigid cage, which skips the
// solve), the numeric factorisation and the solve; the assembly is what remains. Against it,
// Eigen's compute() (analysis and factorisation) as if the pattern were analysed anew.
//   build/bin/korvo_bench_fish_net
#include "CIntegratorOptions.h"
#include "FishTestSupport.h"
#include "TestCreator.h"
#include "fish/FishCage.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

namespace {

struct Cage {
    Cage(int columns, int rings, bool rigid) : creator("Net", Parameters(columns, rings, rigid)) {
        options.stepSize = 0.01;
        creator.publishedResources["CIntegratorOptions"] = &options;
        cage.SetUp(&creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(0.0);
        X = creator.InitialStates();
        dX.assign(X.size(), 0.0);
        cage.NetDerivative(0.0, X.data(), dX.data());
    }
    static std::map<std::string, std::string> Parameters(int columns, int rings, bool rigid) {
        fishtest::CageGeometry g;
        g.columns = columns;
        g.rings = rings;
        g.radius = 25.0;
        g.depth = 20.0;
        g.cone = 5.0;
        fishtest::WriteCageFiles("net_nodes.txt", "net_mesh.txt", g);
        return {{"CageNodeFile", "net_nodes.txt"},
                {"CageMeshFile", "net_mesh.txt"},
                {"CageDiameter", "50"},
                {"RigidCage", rigid ? "1" : "0"},
                {"TopConnectionLength", "-1"}};
    }
    CIntegratorOptions options;
    basetest::TestCreator creator;
    Fish::FishCage cage;
    std::vector<double> X, dX;
};

const int kShapes[2][2] = {{30, 15}, {50, 60}};

void Derivative(benchmark::State& state) {
    const int* shape = kShapes[state.range(0)];
    Cage c(shape[0], shape[1], state.range(1) != 0);
    for (auto _ : state)
        c.cage.NetDerivative(0.0, c.X.data(), c.dX.data());
    state.counters["nodes"] = c.cage.Geometry.NodeCount;
}

void Factorise(benchmark::State& state) {
    const int* shape = kShapes[state.range(0)];
    Cage c(shape[0], shape[1], false);
    for (auto _ : state)
        c.cage.Dynamics.SystemSolver.factorize(c.cage.Dynamics.SystemMatrix);
    state.counters["nodes"] = c.cage.Geometry.NodeCount;
}

void Solve(benchmark::State& state) {
    const int* shape = kShapes[state.range(0)];
    Cage c(shape[0], shape[1], false);
    Eigen::VectorXd a;
    for (auto _ : state) {
        a = c.cage.Dynamics.SystemSolver.solve(c.cage.Dynamics.Forces);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["nodes"] = c.cage.Geometry.NodeCount;
}

void ComputeEveryTime(benchmark::State& state) {
    const int* shape = kShapes[state.range(0)];
    Cage c(shape[0], shape[1], false);
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper> solver;
    for (auto _ : state)
        solver.compute(c.cage.Dynamics.SystemMatrix);
    state.counters["nodes"] = c.cage.Geometry.NodeCount;
}

// Arguments: shape (0: 30 x 15, 1: 50 x 60), then rigid (loads and geometry only).
BENCHMARK(Derivative)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(Factorise)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Solve)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ComputeEveryTime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const auto folder = std::filesystem::temp_directory_path() / "korvo_bench_fish_net";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
