// Membrane finite elements: the derivative of a constant-strain-triangle cylinder against the
// bare per-triangle products it cannot avoid.
#include "BenchSupport.h"
#include "CExceptions.h"
#include "CKvSim.h"
#include "ISimObjectCreator.h"
#include "ModelStructure.h"
#include "membrane/MembraneMesh.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A closed cylinder of diameter 20 m and depth 10 m on a 1 m mesh in a 0.5 m/s current:
// J = 60 columns, 10 wall rows and a bottom of g = 15: 1200 + 900 = 2100 triangles.
constexpr int kColumns = 60;
constexpr int kTriangles = 2100;

std::string ClosedCylinder() {
    std::string objects =
        "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
        "Seadepth=\"100\" CurrentVelocity=\"0.5,0,0\"/>"
        "<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/ConstantStrainTriangle\" "
        "Name=\"M\" Shape=\"Cylinder\" Bottom=\"1\" Bottom_D=\"3\" "
        "NED_TS=\"-10,0,0\" NED_TE=\"10,0,0\" NED_BS=\"-10,0,10\" MeshSize_R=\"1\" "
        "MeshSize_C=\"1\" Thickness=\"0.002\" Density=\"1140\" Youngs=\"1e7\" "
        "Poissons=\"0.3\" Damping=\"10,10,10\" Initial_DT=\"1\"/>";
    std::string connections =
        "<Connection M.Force=\"0,0,0\" M.Force_B=\"0,0,0\" M.BotInForceM=\"0,0,0\"";
    for (int j = 1; j <= kColumns; ++j)
        connections += " M.TopInPos" + std::to_string(j) + "=\"0,0,0\" M.TopInVel" +
                       std::to_string(j) + "=\"0,0,0\"";
    return Model("STEPSIZE=\"0.001\" FILEOUTPUT=\"object.M:port.Drag\"", objects,
                 connections + "/>", "");
}

// The mesh generator's errors, which these fixed meshes never raise.
class ThrowingLogger : public ISimObjectLogger {
public:
    [[noreturn]] void RaiseError(std::string message) override { throw CExceptions(message); }
    [[noreturn]] void RaiseParameterError(std::string parameter, std::string message) override {
        throw CExceptions(parameter + ": " + message);
    }
    void Info(std::string) override {}
    void ParameterInfo(std::string, std::string) override {}
    void Debug(std::string) override {}
    void ParameterDebug(std::string, std::string) override {}
};

// The whole derivative, loads included, past the start-up so that every load acts, on the
// mesh with a small stretch so that every triangle carries a strain.
void BM_ConstantStrainTriangleOdeFcn(benchmark::State& state) {
    BenchFolder folder("membrane");
    auto sim =
        std::make_unique<CKvSim>(ClosedCylinder(), true, "results.txt", "bench.log", 0, -1, 0);
    ModelStructure* model = sim->GetModelStructure();
    ThrowingLogger logger;
    const membrane::MembraneMesh mesh = membrane::BuildCylinderMesh(
        {-10, 0, 0}, {10, 0, 0}, {-10, 0, 10}, 1, 1, 0, 360, true, 3, logger);
    if (mesh.TriangleCount() != kTriangles || model->GetNumStates() != 6 * mesh.NodeCount()) {
        state.SkipWithError("unexpected mesh");
        return;
    }
    std::vector<double> x(size_t(model->GetNumStates()), 0.0), dx(x.size(), 0.0);
    for (size_t i = 0; i < mesh.nodes.size(); ++i)
        for (int k = 0; k < 3; ++k)
            x[3 * i + size_t(k)] = mesh.nodes[i][k] * (1.0 + 1e-3 * (k == 2));
    for (auto _ : state) {
        model->OdeFcn(2.5, x.data(), dx.data(), false);
        benchmark::DoNotOptimize(dx.data());
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    state.counters["time_per_triangle"] =
        benchmark::Counter(double(state.iterations() * kTriangles),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the two 6 x 6 products per triangle that any consistent-mass membrane derivative
// needs: the elastic forces K u and the inertia coupling M a.
void BM_TriangleProductsOnly(benchmark::State& state) {
    typedef Eigen::Matrix<double, 6, 6> M66;
    typedef Eigen::Matrix<double, 6, 1> V6;
    std::vector<M66> K(kTriangles, M66::Random()), M(kTriangles, M66::Random());
    std::vector<V6> u(kTriangles, V6::Random()), a(kTriangles, V6::Random()), f(kTriangles);
    for (auto _ : state) {
        for (size_t e = 0; e < size_t(kTriangles); ++e)
            f[e] = K[e] * u[e] + M[e] * a[e];
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    state.counters["time_per_triangle"] =
        benchmark::Counter(double(state.iterations() * kTriangles),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ConstantStrainTriangleOdeFcn);
BENCHMARK(BM_TriangleProductsOnly);
BENCHMARK_MAIN();
