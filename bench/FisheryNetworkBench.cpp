// One derivative evaluation of a branched cable network ("Seine/Cable") of three cables
// meeting at a free junction, for 20 and 80 elements per cable: the cost should grow with
// the element count and no faster.
#include "FisheryTestSupport.h"
#include "IBasicBottom.h"
#include "ICurrentVel.h"
#include "TestCreator.h"
#include "cables/CCableBranched.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers GetOrganizerString with the folder that net.xml is written to, since the File parameter
// gives only the bare name.
class FolderCreator : public basetest::TestCreator {
public:
    FolderCreator(std::string folder_, std::map<std::string, std::string> params)
        : TestCreator("Net", std::move(params)), folder(std::move(folder_)) {}
    std::string GetOrganizerString() override { return folder; }
    std::string folder;
};

void NetworkEvaluation(benchmark::State& state) {
    const int elements = static_cast<int>(state.range(0));
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("korvo_bench_net_" + std::to_string(elements)))
            .string();
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the file, and so flushes it, before the network is constructed.
        std::ofstream file(folder + "/net.xml");
        file << "<BranchedCable><General NumNodes=\"4\" NumCables=\"3\" "
                "NumExternalConnections=\"3\"/><CableElements>";
        // Node 3 is the end all three cables share; nodes 0 to 2 are the outer ends. The third
        // cable is listed from the junction outwards, the other two towards it.
        const char* ends[3] = {"0,3", "1,3", "3,2"};
        for (int j = 0; j < 3; ++j)
            file << "<El" << j + 1 << " NodeConnections=\"" << ends[j] << "\" NumElements=\""
                 << elements << "\" E=\"5e7\" D=\"0.02\"/>";
        file << "</CableElements></BranchedCable>";
    }
    FolderCreator creator(folder, {{"File", "net.xml"}, {"AttractorName", "None"}});
    CCableBranchedAttractor net("Net", &creator);
    creator.EndConstruction();
    const auto computations = fisherytest::InstallComputations(creator, net);
    fisherytest::FixedCurrent current;
    // Each resource is published as the address of a pointer, so both slots must outlive the
    // network's use of them. The null bottom slot means that no bottom is supplied.
    ICurrentVel* currentSlot = &current;
    IBasicBottom* bottomSlot = nullptr;
    creator.publishedResources["ICurrentVel"] = &currentSlot;
    creator.publishedResources["IBasicBottom"] = &bottomSlot;
    creator.ConnectAllConstant(0.0);
    // Ports are connected by address, so the vector must not grow afterwards. Points 1 and 3 lie
    // sqrt(1009), about 31.8, apart while Length1 and Length3 add up to 30, so the path between
    // them through the junction has no slack.
    std::vector<basetest::TestPort> points = {
        basetest::TestPort({-10, 0, 10}), basetest::TestPort({10, 0, 10}),
        basetest::TestPort({0, 3, 40}), basetest::TestPort({14}), basetest::TestPort({16})};
    creator.Connect("Pos1", &points[0]);
    creator.Connect("Pos2", &points[1]);
    creator.Connect("Pos3", &points[2]);
    for (const char* l : {"Length1", "Length2"})
        creator.Connect(l, &points[3]);
    creator.Connect("Length3", &points[4]);
    std::vector<double> x = creator.InitialStates(), values(x.size());
    net.InitialConditionSetup(0, x.data(), values.data(), &creator);
    x = values;
    net.FinalSetup(0, x.data(), &creator);
    creator.Read(net, "Force1", 0, x.data());
    std::vector<double> dx(x.size());
    for (auto _ : state) {
        net.OdeFcn(0.0, x.data(), dx.data(), true);
        benchmark::DoNotOptimize(dx.data());
    }
    // This gives 60 and 240 elements in the two runs, so a linear cost shows as about four times
    // the time.
    state.counters["elements"] = 3.0 * elements;
    // The library may call this function several times while it settles the iteration count, so
    // each call writes the folder anew and removes it.
    std::filesystem::remove_all(folder);
}

BENCHMARK(NetworkEvaluation)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
