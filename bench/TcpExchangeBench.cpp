// Exchanges per second of one TCP server object stepped through the engine against a peer
// on the loopback address, and a plain socket ping-pong of the same block in this binary:
// the difference is what the engine, the ports and the object add to each round trip.
#include "BenchSupport.h"
#include "CKvSim.h"
#include "TcpPeer.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Echoes blocks of n values until the other side closes.
void Echo(Interface::TcpSocket socket, int n) {
    std::vector<double> block;
    while (tcppeer::ReadBlock(socket.Get(), block, n) && tcppeer::WriteBlock(socket.Get(), block))
        ;
}

std::string Values(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? "," : "") + std::to_string(i + 1);
    return text;
}

// One Euler step per iteration, each with one flagged evaluation and so one exchange.
void BM_EngineExchange(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BenchFolder folder("tcp_exchange");
    const int port = tcppeer::FreePort();
    const std::string count = std::to_string(n);
    const std::string xml =
        Model("TOUTPUT=\"0,0:1000:1000000,1000000\" STEPSIZE=\"0.001\" INTEGRATORMETHOD=\"0\" "
              "FILEOUTPUT=\"object.Link:ports\"",
              Lib("Src/Constant", "K", "Value=\"" + Values(n) + "\"") +
                  "<Lib LibName=\"dezEvu.dll\" SimObject=\"Interface/TCP\" Name=\"Link\" "
                  "ServerPortNumber=\"" +
                  std::to_string(port) + "\" NumberOfMessagesToSend=\"" + count +
                  "\" NumberOfMessagesToReceive=\"" + count +
                  "\" CommunicationInterval=\"0.001\" CommunicationStartingTime=\"0\"/>",
              "<Connection Link.MessagesToSend=\"K.Out\"/>", "");
    std::thread peer([port, n] { Echo(tcppeer::ConnectWithRetry(port), n); });
    {
        auto sim = std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
        for (auto _ : state)
            sim->PerformSingleStep();
    }
    peer.join();
    state.counters["exchanges/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainPingPong(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int port = 0;
    Interface::TcpSocket listener = tcppeer::Listen(port);
    std::thread peer([&listener, n] { Echo(tcppeer::Accept(listener), n); });
    {
        Interface::TcpSocket socket = tcppeer::ConnectWithRetry(port);
        std::vector<double> block(static_cast<size_t>(n), 1.0), reply;
        for (auto _ : state) {
            tcppeer::WriteBlock(socket.Get(), block);
            tcppeer::ReadBlock(socket.Get(), reply, n);
            benchmark::DoNotOptimize(reply.data());
        }
    }
    peer.join();
    state.counters["exchanges/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineExchange)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_PlainPingPong)->Arg(1)->Arg(64)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
