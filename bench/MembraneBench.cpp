// Membrane finite elements: the derivative of a constant-strain-triangle cylinder against the
// bare per-triangle products it cannot avoid.
#include "BenchSupport.h"
#include "CExceptions.h"
#include "CKvSim.h"
#include "ISimObjectCreator.h"
#include "ModelStructure.h"
#include "membrane/MembraneMesh.h"
#include "membrane/ShellTopology.h"

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A closed cylinder of diameter 20 m and depth 10 m on a 1 m mesh in a 0.5 m/s current:
// J = 60 columns, 10 wall rows and a bottom of g = 15: 1200 + 900 = 2100 triangles.
constexpr int kColumns = 60;
// BM_TriangleProductsOnly loops over this same count, so the time_per_triangle counters of the two
// benchmarks can be compared directly. It must change together with the mesh sizes in
// ClosedCylinder, or BM_ConstantStrainTriangleOdeFcn skips itself.
constexpr int kTriangles = 2100;

// The corner points, mesh sizes and bottom settings in this text are repeated as arguments to
// BuildCylinderMesh in BM_ConstantStrainTriangleOdeFcn; change both together.
std::string ClosedCylinder() {
    std::string objects =
        "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
        "Seadepth=\"100\" CurrentVelocity=\"0.5,0,0\"/>"
        "<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/ConstantStrainTriangle\" "
        "Name=\"M\" Shape=\"Cylinder\" Bottom=\"1\" Bottom_D=\"3\" "
        "NED_TS=\"-10,0,0\" NED_TE=\"10,0,0\" NED_BS=\"-10,0,10\" MeshSize_R=\"1\" "
        "MeshSize_C=\"1\" Thickness=\"0.002\" Density=\"1140\" Youngs=\"1e7\" "
        "Poissons=\"0.3\" Damping=\"10,10,10\" Initial_DT=\"1\"/>";
    // The element is left open on purpose: the loop appends attributes to it and the "/>" is added
    // in the Model call.
    std::string connections =
        "<Connection M.Force=\"0,0,0\" M.Force_B=\"0,0,0\" M.BotInForceM=\"0,0,0\"";
    // Ports are numbered from 1, so the 60 columns give TopInPos1 to TopInPos60, each with its
    // velocity.
    for (int j = 1; j <= kColumns; ++j)
        connections += " M.TopInPos" + std::to_string(j) + "=\"0,0,0\" M.TopInVel" +
                       std::to_string(j) + "=\"0,0,0\"";
    return Model("STEPSIZE=\"0.001\" FILEOUTPUT=\"object.M:port.Drag\"", objects,
                 connections + "/>", "");
}

// The mesh generator's errors, which these fixed meshes never raise.
class ThrowingLogger : public ISimObjectLogger {
public:
    // The function is marked as never returning, so an override has to leave by an exception.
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
    // Rebuilds the cylinder outside the engine, because the node coordinates are needed to fill
    // the state vector below.
    const membrane::MembraneMesh mesh = membrane::BuildCylinderMesh(
        {-10, 0, 0}, {10, 0, 0}, {-10, 0, 10}, 1, 1, 0, 360, true, 3, logger);
    // The model must hold six states per node of this mesh. If the model text and the mesh
    // arguments drift apart, the run is reported as an error before any state is written by node
    // index.
    if (mesh.TriangleCount() != kTriangles || model->GetNumStates() != 6 * mesh.NodeCount()) {
        state.SkipWithError("unexpected mesh");
        return;
    }
    std::vector<double> x(size_t(model->GetNumStates()), 0.0), dx(x.size(), 0.0);
    // Node positions fill the first half of the states, three per node, and the second half stays
    // zero. Only the third coordinate is scaled, by 1.001: a node at depth 10 moves to 10.01,
    // while one at depth 0 stays put.
    for (size_t i = 0; i < mesh.nodes.size(); ++i)
        for (int k = 0; k < 3; ++k)
            x[3 * i + size_t(k)] = mesh.nodes[i][k] * (1.0 + 1e-3 * (k == 2));
    for (auto _ : state) {
        // Time and state are the same in every iteration, so each one repeats the same evaluation.
        // The time of 2.5 lies beyond the Initial_DT of 1 in the model text.
        model->OdeFcn(2.5, x.data(), dx.data(), false);
        benchmark::DoNotOptimize(dx.data());
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    // The inverted rate is seconds per triangle: a derivative taking 2.1 ms over 2100 triangles
    // shows as 1 us.
    state.counters["time_per_triangle"] =
        benchmark::Counter(double(state.iterations() * kTriangles),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the two 6 x 6 products per triangle that any consistent-mass membrane derivative
// needs: the elastic forces K u and the inertia coupling M a.
void BM_TriangleProductsOnly(benchmark::State& state) {
    typedef Eigen::Matrix<double, 6, 6> M66;
    typedef Eigen::Matrix<double, 6, 1> V6;
    // The random matrix is drawn once per vector and copied into every slot. The copies still
    // occupy separate memory, so the loop walks through about 1.2 MB of matrices (2 x 2100 x 288
    // bytes) as real per-triangle data would make it do.
    std::vector<M66> K(kTriangles, M66::Random()), M(kTriangles, M66::Random());
    std::vector<V6> u(kTriangles, V6::Random()), a(kTriangles, V6::Random()), f(kTriangles);
    for (auto _ : state) {
        for (size_t e = 0; e < size_t(kTriangles); ++e)
            f[e] = K[e] * u[e] + M[e] * a[e];
        // Exposing the pointer and then clobbering memory makes the compiler treat the results as
        // read; otherwise it could drop the products.
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    state.counters["time_per_triangle"] =
        benchmark::Counter(double(state.iterations() * kTriangles),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A vertical plate of nx x ny nodes (spacing 0.1 m) as a shell's node and mesh files,
// held along its top row.
int WritePlate(int nx, int ny) {
    // Both streams close when the function returns, which flushes the files, so the call has to
    // come before the simulation that reads them is built.
    std::ofstream nodes("nodes.txt");
    nodes << nx * ny << "\n";
    // Node i of row j gets index j * nx + i; the held nodes and the triangles below rely on this
    // order.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            nodes << 0.1 * i << ", 0, " << 1.0 + 0.1 * j << "\n";
    // The held nodes are 0 to nx - 1, the row j = 0 at z = 1.
    nodes << nx << "\n";
    for (int i = 0; i < nx; ++i)
        nodes << i << "\n";
    nodes << "0\n" << nx * ny - 1 << "\n";
    std::ofstream mesh("mesh.txt");
    mesh << 2 * (nx - 1) * (ny - 1) << "\n";
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            // Each cell is split along the diagonal from a to a + nx + 1, and both halves run
            // round in the same direction. With nx = 51 the first cell gives 0,1,52 and 0,52,51.
            const int a = j * nx + i;
            mesh << a << "," << a + 1 << "," << a + nx + 1 << "\n"
                 << a << "," << a + nx + 1 << "," << a + nx << "\n";
        }
    return 2 * (nx - 1) * (ny - 1);
}

// One engine step: the shell's full HHT-alpha step, which it takes in StateUpdate at the
// accepted time, then the evaluation. With no tolerance the iteration never settles, so
// every step makes exactly HHT_Iteration iterations.
void ShellStep(benchmark::State& state, bool bending) {
    // Must equal HHT_Iteration in the model text, since the reported time is divided by it.
    constexpr int kIterations = 4;
    BenchFolder folder("shell");
    // Gives 2 x 50 x 49 = 4900 elements. The 51 is also the number of top nodes connected in the
    // loop below.
    const int elements = WritePlate(51, 50);
    std::string connections = "<Connection S.Force_B=\"0,0,0\" S.BotInForceM=\"0,0,0\"/>";
    for (int i = 0; i < 51; ++i) {
        char text[160];
        // Ports count from 1 but nodes from 0: node 50 is driven by TopInPos51 at "5,0,1". Each
        // prescribed position equals the node's place in the node file, so the top row is held
        // where it starts.
        std::snprintf(text, sizeof text,
                      "<Connection S.TopInPos%d=\"%g,0,1\" S.TopInVel%d=\"0,0,0\"/>", i + 1,
                      0.1 * i, i + 1);
        connections += text;
    }
    const std::string objects =
        "<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/RFShell\" Name=\"S\" "
        "NodeFile=\"nodes.txt\" MeshFile=\"mesh.txt\" OutputFolder=\"out/\" Location=\"0,0,0\" "
        "Dimension=\"1,1,1,1\" Shape=\"Plate\" Thickness=\"0.01\" Density=\"1000\" Youngs=\"1e6\" "
        "Poissons=\"0.3\" HHT_Iteration=\"4\" HHT_RelTol=\"0\" StructuralDamping=\"0.001,0.001\" "
        "BoolBendingStiffness=\"" +
        std::string(bending ? "true" : "false") + "\"/>";
    auto sim = std::make_unique<CKvSim>(
        Model("STEPSIZE=\"0.001\" FILEOUTPUT=\"object.S:port.Drag\"", objects, connections, ""),
        true, "results.txt", "bench.log", 0, -1, 0);
    ModelStructure* model = sim->GetModelStructure();
    std::vector<double> x(size_t(model->GetNumStates()), 0.0), dx(x.size(), 0.0);
    double T = 0.0;
    for (auto _ : state) {
        // The update comes first so that the evaluation sees the step just taken. T then grows by
        // 0.001, the STEPSIZE of the model.
        model->StateUpdate(T, x.data(), nullptr);
        model->OdeFcn(T, x.data(), dx.data(), true);
        T += 0.001;
        benchmark::DoNotOptimize(dx.data());
    }
    // One step counts as 4900 x 4 = 19,600 element iterations.
    const double work = double(state.iterations()) * elements * kIterations;
    state.counters["time_per_element_iteration"] =
        benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Differs from BM_ShellStepBending only in the bending switch, so the gap between the two times is
// the cost of bending stiffness.
void BM_ShellStep(benchmark::State& state) {
    ShellStep(state, false);
}
void BM_ShellStepBending(benchmark::State& state) {
    ShellStep(state, true);
}

// The triangles of a 101 x 101 node grid: 20,000 elements.
std::vector<std::array<int, 3>> GridTriangles() {
    std::vector<std::array<int, 3>> triangles;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i) {
            // A row holds 101 nodes, so a + 101 is the node in the next row and a + 102 its
            // diagonal partner. The first cell gives {0, 1, 102} and {0, 102, 101}.
            const int a = j * 101 + i;
            triangles.push_back({a, a + 1, a + 102});
            triangles.push_back({a, a + 102, a + 101});
        }
    return triangles;
}

// The neighbour search as a scan over all elements for every edge, in index order.
std::vector<membrane::ShellPatch> ScanTopology(std::vector<std::array<int, 3>>& triangles) {
    std::vector<membrane::ShellPatch> patches(triangles.size());
    const int m = int(triangles.size());
    for (int e = 0; e < m; ++e) {
        const auto t = triangles[size_t(e)];
        // Zero is also a valid element index, so only found tells a real neighbour from a boundary
        // edge.
        int nb[3] = {0, 0, 0}, op[3] = {0, 0, 0};
        bool found[3] = {false, false, false};
        // Edge k runs from vertex k to the next one, and edge 2 closes the triangle back to vertex
        // 0.
        for (int k = 0; k < 3; ++k) {
            const int a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
            // The search stops at the first match, so the lowest-numbered other element sharing
            // the edge wins.
            for (int o = 0; o < m && !found[k]; ++o) {
                if (o == e)
                    continue;
                const auto& u = triangles[size_t(o)];
                // Vertices are matched in any order, because a neighbour may list the shared edge
                // in the other direction.
                const bool hasA = u[0] == a || u[1] == a || u[2] == a;
                const bool hasB = u[0] == b || u[1] == b || u[2] == b;
                if (hasA && hasB) {
                    found[k] = true;
                    nb[k] = o;
                    // The vertex off the shared edge is the opposite one. For element 0, {0, 1,
                    // 102}, edge 2 finds element 1, {0, 102, 101}, and takes 101.
                    for (int v : u)
                        if (v != a && v != b)
                            op[k] = v;
                }
            }
        }
        patches[size_t(e)] = membrane::PatchFromNeighbours(triangles[size_t(e)], found, nb, op);
    }
    return patches;
}

bool SamePatches(const std::vector<membrane::ShellPatch>& a,
                 const std::vector<membrane::ShellPatch>& b) {
    for (size_t e = 0; e < a.size(); ++e) {
        if (a[e].type != b[e].type)
            return false;
        // Slots of edges without a neighbour are compared too, so both builders must fill them
        // alike.
        for (int k = 0; k < 3; ++k)
            if (a[e].neighbour[k] != b[e].neighbour[k] || a[e].opposite[k] != b[e].opposite[k])
                return false;
    }
    return a.size() == b.size();
}

void BM_TopologyEdgeMap(benchmark::State& state) {
    const auto triangles = GridTriangles();
    // The scan works on its own copy, which afterwards holds the vertex order that the edge map
    // has to reproduce.
    auto reference = triangles;
    const auto expected = ScanTopology(reference);
    for (auto _ : state) {
        // A fresh copy starts each iteration from the original vertex order. Its cost is part of
        // the measured time, as in BM_TopologyScan.
        auto work = triangles;
        const auto patches = membrane::BuildShellTopology(work);
        if (!SamePatches(patches, expected) || work != reference)
            state.SkipWithError("the edge map disagrees with the scan");
        benchmark::DoNotOptimize(patches.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
}

// The baseline for BM_TopologyEdgeMap on the same grid; its work grows with the square of the
// element count.
void BM_TopologyScan(benchmark::State& state) {
    const auto triangles = GridTriangles();
    for (auto _ : state) {
        auto work = triangles;
        const auto patches = ScanTopology(work);
        benchmark::DoNotOptimize(patches.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
}

} // namespace

BENCHMARK(BM_ConstantStrainTriangleOdeFcn);
BENCHMARK(BM_TriangleProductsOnly);
BENCHMARK(BM_ShellStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellStepBending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopologyEdgeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopologyScan)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
