// The TCP exchange objects against real sockets on the loopback address: a peer of the
// test (a thread with plain sockets) faces a model run through the engine, two engine
// processes face each other, and the failure paths run against ports that are missing,
// taken, closed or silent.
#include "CExceptions.h"
#include "ModelTest.h"
#include "TcpPeer.h"
#include "TestCreator.h"
#include "auxiliary/CTCP.h"
#include "auxiliary/CTCP_client.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kStep = 0.25; // [s]

std::string Integration(double end) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + std::to_string(kStep) + ":" + e + "," + e + "\" STEPSIZE=\"" +
           std::to_string(kStep) + "\" INTEGRATORMETHOD=\"2\" FILEOUTPUT=\"object.Link:ports\"";
}

// A clock feeds the object, so the peer sees the simulated time of each exchange.
std::string Model(bool server, int port, const std::string& attributes, double end = 2.0) {
    const std::string link = std::string("<Lib LibName=\"dezEvu.dll\" SimObject=\"") +
                             (server ? "Interface/TCP" : "Interface/TCPClient") +
                             "\" Name=\"Link\" ServerPortNumber=\"" + std::to_string(port) + "\" " +
                             attributes + "/>";
    return ModelXml(Integration(end),
                    "<Lib LibName=\"base\" SimObject=\"Src/Clock\" Name=\"C\"/>" + link,
                    "<Connection Link.MessagesToSend=\"C.SimTime\"/>");
}

// Serves one connection: reads blocks of one value until the object closes and answers
// each with reply(exchange number, value) unless that gives no values.
struct Peer {
    std::vector<double> times;
    long extraBytes = 0; // bytes after the last whole block
    template <class Reply>
    void Serve(Interface::TcpSocket& s, Reply reply) {
        std::vector<double> block;
        while (tcppeer::ReadBlock(s.Get(), block, 1)) {
            times.push_back(block[0]);
            const std::vector<double> out = reply(int(times.size()), block[0]);
            if (!out.empty() && !tcppeer::WriteBlock(s.Get(), out))
                break;
        }
        char rest[64];
        ssize_t n;
        while ((n = ::recv(s.Get(), rest, sizeof rest, 0)) > 0)
            extraBytes += n;
    }
};

// Runs the model with a peer thread on the other side: a client for a server object, a
// server for a client object.
template <class Reply>
Peer RunAgainstPeer(ModelTest& test, bool server, const std::string& attributes, Reply reply,
                    double end = 2.0) {
    Peer peer;
    int port = 0;
    Interface::TcpSocket listener;
    if (server)
        port = tcppeer::FreePort();
    else
        listener = tcppeer::Listen(port);
    std::thread other([&] {
        Interface::TcpSocket s =
            server ? tcppeer::ConnectWithRetry(port) : tcppeer::Accept(listener);
        peer.Serve(s, reply);
    });
    const int result = test.Run(Model(server, port, attributes, end));
    other.join();
    EXPECT_EQ(result, 3) << test.Log();
    return peer;
}

// The exchange rule: at flagged evaluations (step starts k·h) once T reaches the next time,
// which then grows by one interval.
std::vector<double> ExpectedTimes(double start, double interval, double lastFlagged) {
    std::vector<double> times;
    double next = start;
    for (int k = 0; k * kStep <= lastFlagged + 1e-12; ++k)
        if (k * kStep >= next) {
            times.push_back(k * kStep);
            next += interval;
        }
    return times;
}

struct ExchangeCase {
    const char* label;
    bool server;
    bool rounds;
    int received; // M
};

const ExchangeCase kExchanges[] = {
    {"server, one receive call", true, false, 2},
    {"server, one value per call", true, true, 2},
    {"client, one receive call", false, false, 2},
    {"client, one value per call", false, true, 2},
    {"server, nothing to receive", true, false, 0},
    {"client, nothing to receive", false, false, 0},
    {"client, nothing to receive, one value per call", false, true, 0},
};

TEST(TcpExchange, BlocksAtFlaggedEvaluationsAndTheOutputHoldsTheLastReply) {
    for (const ExchangeCase& c : kExchanges) {
        SCOPED_TRACE(c.label);
        ModelTest test("tcp_exchange");
        const std::string attributes =
            "NumberOfMessagesToSend=\"1\" NumberOfMessagesToReceive=\"" +
            std::to_string(c.received) + "\"" +
            (c.received > 0 ? " SetInitialMessagesToReceive=\"1\" InitialMessagesToReceive=\"7,8\""
                            : "") +
            " CommunicationInterval=\"0.3\" ReceiveInMultipleRounds=\"" +
            std::to_string(int(c.rounds)) + "\"";
        const int m = c.received;
        const Peer peer = RunAgainstPeer(test, c.server, attributes, [m](int k, double t) {
            return m == 0 ? std::vector<double>{} : std::vector<double>{double(k), 10 * t};
        });
        // Stage times of the Runge-Kutta steps are not multiples of the step: they never
        // exchange, and no evaluation exchanges twice.
        const std::vector<double> expected = ExpectedTimes(0.3, 0.3, peer.times.back());
        EXPECT_EQ(peer.times, expected);
        EXPECT_GE(peer.times.back(), 2.0 - kStep);
        EXPECT_EQ(peer.extraBytes, 0);
        const auto results = test.Results();
        // Every output time has its row, also where the output has no value to show.
        EXPECT_EQ(results.times, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2}));
        if (m == 0)
            continue;
        const auto first = results.Column("Link", "MessagesReceived_0");
        const auto second = results.Column("Link", "MessagesReceived_1");
        for (size_t r = 0; r < results.times.size(); ++r) {
            const double t = results.times[r];
            // A row is written when the step that ends at its time is accepted, before the
            // flagged evaluation at that time: it shows the exchanges made before it.
            int k = 0;
            while (size_t(k) < expected.size() && expected[size_t(k)] < t - 1e-12)
                ++k;
            SCOPED_TRACE(t);
            EXPECT_EQ(first[r], k == 0 ? 7 : k);
            EXPECT_EQ(second[r], k == 0 ? 8 : 10 * expected[size_t(k - 1)]);
        }
    }
}

// The progress lines of every exchange: logged at the warning level, and in the one value
// per call receive the later byte counts on standard output.
TEST(TcpExchange, ShowsEachExchange) {
    struct Case {
        bool server;
        const char* laterCounts;
    };
    for (const Case& c : {Case{true, " + 8 + 8"}, Case{false, "+ 8+ 8"}}) {
        SCOPED_TRACE(c.server ? "server" : "client");
        ModelTest test("tcp_show");
        testsupport::CoutCapture out;
        RunAgainstPeer(
            test, c.server,
            "NumberOfMessagesToReceive=\"3\" ShowTCPResultOnScreen=\"1\" "
            "ReceiveInMultipleRounds=\"1\" CommunicationInterval=\"0.5\"",
            [](int k, double t) {
                return std::vector<double>{0.25 * k, t, 0};
            },
            1.0);
        const std::string log = test.Log();
        for (const char* line :
             {"Warning!     Link\n", "Warning!     Time sent: 0.500000\n",
              "Warning!     Bytes sent: 8\n", "Warning!     First received: 0.250000\n",
              "Warning!     Bytes received: 8\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        EXPECT_NE(out.Text().find(c.laterCounts), std::string::npos) << out.Text();
    }
}

// The server names the client that connected; an address other than the loopback one is
// reachable from other hosts and gets a warning.
TEST(TcpExchange, ServerNamesItsClientAndWarnsOffLoopback) {
    ModelTest test("tcp_any_address");
    RunAgainstPeer(
        test, true, "ServerIPAddress=\"0.0.0.0\"",
        [](int, double t) { return std::vector<double>{t}; }, 1.0);
    const std::string log = test.Log();
    EXPECT_NE(log.find("listens on 0.0.0.0, which is not a loopback address"), std::string::npos)
        << log;
    const size_t connected = log.find("Warning!     Connected ...\n");
    ASSERT_NE(connected, std::string::npos) << log;
    EXPECT_EQ(log.find("Warning!     Client 127.0.0.1 port "), connected + 27) << log;
}

// The example pair, one server process and one client process run by the host program,
// facing each other with N = 2 one way and M = 3 the other: each side's output holds what
// the other sent at the last exchange (every 0.5 s, which steps of 1/8 s meet exactly)
// before the row.
TEST(TcpExchange, TwoEngineProcessesExchange) {
    testsupport::ScratchDir dir("tcp_processes");
    const std::string bin = testsupport::BinDir();
    const std::string port = "ServerPortNumber=\"" + std::to_string(tcppeer::FreePort()) + "\"";
    for (const char* side : {"server", "client"}) {
        std::string xml =
            testsupport::ReadFile(testsupport::SourceDir() + "/examples/bio/tcp_" + side + ".xml");
        xml.replace(xml.find("ServerPortNumber=\"5000\""), 23, port);
        testsupport::WriteFile(dir.File(std::string(side) + ".xml"), xml);
    }
    const std::string libraries =
        "ln -sfn " + bin + "/SimObjectLibraries " + dir.Path() + "/SimObjectLibraries";
    ASSERT_EQ(std::system(libraries.c_str()), 0);
    const std::string run = "cd " + dir.Path() + " && timeout 60 " + bin +
                            "/korvo-run --headless --quiet --print-level 0 --engine " + bin + " ";
    FILE* server = popen((run + "-o server.txt -l server.log server.xml").c_str(), "r");
    ASSERT_NE(server, nullptr);
    // The client tries once; until the server listens it fails and is started again.
    int client = -1;
    for (int attempt = 0; attempt < 400 && client != 0; ++attempt) {
        client = std::system((run + "-o client.txt -l client.log client.xml").c_str());
        if (client != 0)
            usleep(20000);
    }
    EXPECT_EQ(client, 0);
    EXPECT_EQ(pclose(server), 0);
    using Values = std::vector<double>;
    struct Side {
        const char* results;
        Values initial;
        std::function<Values(double)> sent; // what the other side sent at time t
    };
    const double pi = std::acos(-1.0);
    const Side sides[] = {
        {"server.txt",
         {0, 0, 0},
         [](double) {
             return Values{10, 20, 30};
         }},
        {"client.txt",
         {0, 0},
         [pi](double t) {
             return Values{t, std::sin(2 * pi * 0.25 * t)};
         }},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.results);
        const auto table = testsupport::ParseResults(testsupport::ReadFile(dir.File(side.results)));
        ASSERT_EQ(table.rows.size(), 9u);
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const double t = table.times[r];
            const Values expected = t <= 0.5 ? side.initial : side.sent(t - 0.5);
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(table.rows[r][i], expected[i], 1e-6) << "t = " << t;
        }
    }
}

// Set-up failures end the model's set-up with the connect step's message first.
TEST(TcpExchange, FailedConnectionsEndTheSetUp) {
    int heldPort = 0;
    const Interface::TcpSocket holder = tcppeer::Listen(heldPort);
    struct Case {
        const char* label;
        bool server;
        int port;
        std::string says;
    };
    const Case cases[] = {
        {"client, nothing listening", false, tcppeer::FreePort(), "Unable to connect to server!"},
        {"server, port taken", true, heldPort,
         "Bind failed with error : " + std::to_string(EADDRINUSE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("tcp_setup_failure");
        std::string error;
        try {
            test.Build(Model(c.server, c.port, ""));
        } catch (const CExceptions& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("Simobject <Link>: TCP server setup failed."), std::string::npos)
            << error;
        const std::string log = test.Log();
        const size_t says = log.find("Warning!     " + c.says + "\n");
        ASSERT_NE(says, std::string::npos) << log;
        EXPECT_LT(says, log.find("TCP server setup failed."));
    }
}

// A peer that closes, resets or falls silent ends the exchanges; the run goes on and the
// output keeps the last values, a NaN among them passed on with a warning.
TEST(TcpExchange, LostPeerStopsTheExchangesOnly) {
    struct Case {
        const char* label;
        bool server;
        const char* attributes;
        int ending; // 0 orderly close, 1 reset, 2 silent
        std::string says;
    };
    const Case cases[] = {
        {"server, peer closes", true, "", 0, "Connection closed"},
        {"client, peer closes, one value per call", false, "ReceiveInMultipleRounds=\"1\"", 0,
         "Connection closed"},
        {"client, peer resets", false, "", 1,
         "Received failed with error: " + std::to_string(ECONNRESET)},
        {"server, peer silent", true, "ReceiveTimeout=\"0.2\"", 2,
         "Received failed: the peer sent nothing for 0.2 seconds (\"ReceiveTimeout\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("tcp_lost_peer");
        int port = 0;
        Interface::TcpSocket listener;
        if (c.server)
            port = tcppeer::FreePort();
        else
            listener = tcppeer::Listen(port);
        std::vector<double> times;
        std::thread other([&] {
            Interface::TcpSocket s =
                c.server ? tcppeer::ConnectWithRetry(port) : tcppeer::Accept(listener);
            std::vector<double> block;
            tcppeer::ReadBlock(s.Get(), block, 1);
            times.push_back(block[0]);
            tcppeer::WriteBlock(s.Get(), {std::nan(""), -3.5});
            if (!tcppeer::ReadBlock(s.Get(), block, 1))
                return;
            times.push_back(block[0]);
            if (c.ending == 1)
                tcppeer::Reset(s);
            else if (c.ending == 0)
                s.Close();
            else
                while (tcppeer::ReadBlock(s.Get(), block, 1))
                    times.push_back(block[0]);
        });
        const int result = test.Run(
            Model(c.server, port, std::string("NumberOfMessagesToReceive=\"2\" ") + c.attributes));
        other.join();
        EXPECT_EQ(result, 3);
        EXPECT_EQ(times, (std::vector<double>{1.0, 2.0}));
        const std::string log = test.Log();
        EXPECT_NE(log.find("Warning!     " + c.says + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find("The TCP SimObject 'Link' received value 0 that is not a finite "
                           "number (nan)"),
                  std::string::npos)
            << log;
        const auto results = test.Results();
        EXPECT_TRUE(std::isnan(results.Column("Link", "MessagesReceived_0").back()));
        EXPECT_EQ(results.Column("Link", "MessagesReceived_1").back(), -3.5);
    }
}

// "ReceiveTimeout" is a deadline for the whole exchange: a peer that reads nothing (its
// window full, so the send finds no room) and a peer that trickles its reply one byte at a
// time both end the exchanges at that deadline, and the run goes on to its end.
TEST(TcpExchange, StalledPeersEndTheExchangeAtItsDeadline) {
    using std::chrono::steady_clock;
    const double timeout = 1.0; // [s]
    // Values sent to the peer that reads nothing: 8 MB per exchange, more than the socket
    // buffers of both ends take (about 4 MB on Linux).
    const int wide = 1000000;
    const double trickleGap = 0.25; // [s] between the trickling peer's bytes
    const int trickled = 16;        // values of the trickled reply: 128 bytes, 32 s at that pace
    struct Case {
        const char* label;
        bool server;
        bool reads; // the peer reads the object's block and trickles its reply
        const char* says;
    };
    const Case cases[] = {
        {"server, peer reads nothing", true, false, "Send failed: the peer took only "},
        {"client, peer reads nothing", false, false, "Send failed: the peer took only "},
        {"server, peer trickles", true, true, "Received failed: the peer sent only "},
        {"client, peer trickles", false, true, "Received failed: the peer sent only "},
    };
    std::string zeros = "0";
    for (int i = 1; i < wide; ++i)
        zeros += ",0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("tcp_stalled_peer");
        const int smallWindow = c.reads ? 0 : 4096; // [bytes]
        int port = 0;
        Interface::TcpSocket listener;
        if (c.server)
            port = tcppeer::FreePort();
        else
            listener = tcppeer::Listen(port, smallWindow);
        std::atomic<bool> runEnded{false};
        std::thread other([&] {
            Interface::TcpSocket s = c.server ? tcppeer::ConnectWithRetry(port, 20, smallWindow)
                                              : tcppeer::Accept(listener);
            std::vector<double> block;
            // The peer that reads nothing answers every exchange ahead of time, so only the
            // send can hold an exchange up.
            if (!c.reads)
                tcppeer::WriteBlock(s.Get(), std::vector<double>(20, 2.0));
            if (c.reads && tcppeer::ReadBlock(s.Get(), block, 1)) {
                const std::vector<double> reply(size_t(trickled), 1.0);
                const auto* bytes = reinterpret_cast<const char*>(reply.data());
                for (size_t i = 0; i < 8 * reply.size() && !runEnded; ++i) {
                    if (::send(s.Get(), bytes + i, 1, MSG_NOSIGNAL) != 1)
                        break;
                    std::this_thread::sleep_for(std::chrono::duration<double>(trickleGap));
                }
            }
            while (!runEnded)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        const std::string link =
            std::string("<Lib LibName=\"dezEvu.dll\" SimObject=\"") +
            (c.server ? "Interface/TCP" : "Interface/TCPClient") +
            "\" Name=\"Link\" ServerPortNumber=\"" + std::to_string(port) +
            "\" NumberOfMessagesToSend=\"" + (c.reads ? "1" : std::to_string(wide)) +
            "\" NumberOfMessagesToReceive=\"" + std::to_string(c.reads ? trickled : 1) +
            "\" CommunicationInterval=\"0.5\" ReceiveTimeout=\"" + std::to_string(timeout) + "\"/>";
        const std::string values = c.reads ? "1" : zeros;
        const auto start = steady_clock::now();
        const int result = test.Run(
            ModelXml(Integration(3.0),
                     "<Lib LibName=\"base\" SimObject=\"Src/Constant\" Name=\"V\" Value=\"" +
                         values + "\"/>" + link,
                     "<Connection Link.MessagesToSend=\"V.Out\"/>"));
        const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
        runEnded = true;
        other.join();
        EXPECT_EQ(result, 3) << test.Log();
        const std::string log = test.Log();
        EXPECT_NE(log.find(std::string("Warning!     ") + c.says), std::string::npos) << log;
        EXPECT_NE(log.find(" within the 1 seconds of \"ReceiveTimeout\""), std::string::npos)
            << log;
        // One exchange at t = 1 s held up to its deadline, then none: far below the 32 s that
        // a timeout per receive call would let the trickle take, or a send without one. The
        // bound leaves room for building the model of a million values under a sanitizer.
        EXPECT_LT(seconds, 2 * timeout + 10);
        const auto results = test.Results();
        ASSERT_FALSE(results.times.empty());
        EXPECT_EQ(results.times.back(), 3.0);
        EXPECT_EQ(results.Column("Link", "MessagesReceived_0").back(), c.reads ? 0.0 : 2.0);
    }
}

// Binds the socket to a free port of the IPv6 loopback and listens; gives the port (and the
// address in bound), or an empty text where the host has no IPv6 loopback.
std::string ListenOnIpv6Loopback(const Interface::TcpSocket& listener,
                                 sockaddr_in6* bound = nullptr) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (!listener.IsOpen() || ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) ||
        ::listen(listener.Get(), 2))
        return "";
    socklen_t length = sizeof a;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    if (bound != nullptr)
        *bound = a;
    return std::to_string(ntohs(a.sin6_port));
}

// The client resolves any address family: written either way, the IPv6 loopback address
// reaches a server listening there. (Skipped where the host has no IPv6 loopback.)
TEST(TcpExchange, ClientReachesAServerOnTheIpv6Loopback) {
    Interface::TcpSocket listener(::socket(AF_INET6, SOCK_STREAM, 0));
    const std::string port = ListenOnIpv6Loopback(listener);
    if (port.empty())
        GTEST_SKIP() << "no IPv6 loopback";
    for (const char* address : {"::1", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(address);
        basetest::TestCreator creator("Link",
                                      {{"ServerIPAddress", address}, {"ServerPortNumber", port}});
        Interface::CTCP_client link("Link", &creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(4.5);
        link.FinalSetup(0, nullptr, &creator);
        Interface::TcpSocket peer = tcppeer::Accept(listener);
        ASSERT_TRUE(link.Send(0, nullptr));
        std::vector<double> block;
        ASSERT_TRUE(tcppeer::ReadBlock(peer.Get(), block, 1));
        EXPECT_EQ(block[0], 4.5);
    }
}

// The same through a model file: the reader passes the addresses as written, and the
// client's exchange with a server on the IPv6 loopback gives the run the server's reply.
TEST(TcpExchange, ModelClientReachesAServerOnTheIpv6Loopback) {
    Interface::TcpSocket listener(::socket(AF_INET6, SOCK_STREAM, 0));
    sockaddr_in6 a{};
    const std::string port = ListenOnIpv6Loopback(listener, &a);
    if (port.empty())
        GTEST_SKIP() << "no IPv6 loopback";
    for (const char* address : {"::1", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(address);
        std::atomic<bool> runEnded{false};
        std::vector<double> sent;
        std::thread server([&] {
            Interface::TcpSocket peer = tcppeer::Accept(listener);
            std::vector<double> block;
            while (!runEnded && tcppeer::ReadBlock(peer.Get(), block, 1)) {
                sent.push_back(block[0]);
                tcppeer::WriteBlock(peer.Get(), std::vector<double>(1, 7.0));
            }
        });
        ModelTest test("tcp_ipv6_client");
        const int result = test.Run(
            ModelXml(Integration(2.0),
                     "<Lib LibName=\"base\" SimObject=\"Src/Constant\" Name=\"V\" Value=\"4.5\"/>"
                     "<Lib LibName=\"dezEvu.dll\" SimObject=\"Interface/TCPClient\" Name=\"Link\" "
                     "ServerIPAddress=\"" +
                         std::string(address) + "\" ServerPortNumber=\"" + port +
                         "\" NumberOfMessagesToSend=\"1\" NumberOfMessagesToReceive=\"1\" "
                         "CommunicationInterval=\"0.5\" ReceiveTimeout=\"5\"/>",
                     "<Connection Link.MessagesToSend=\"V.Out\"/>"));
        runEnded = true;
        // A client that never connected leaves the server in accept: a connection of our own
        // ends that wait.
        Interface::TcpSocket wake(::socket(AF_INET6, SOCK_STREAM, 0));
        if (result != 3)
            ::connect(wake.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        wake = Interface::TcpSocket();
        server.join();
        ASSERT_EQ(result, 3) << test.Log();
        ASSERT_FALSE(sent.empty());
        for (double v : sent)
            EXPECT_EQ(v, 4.5);
        EXPECT_EQ(test.Results().Column("Link", "MessagesReceived_0").back(), 7.0);
    }
}

// A send to a peer that has reset the connection fails with an error instead of ending the
// process with SIGPIPE. The second send after the reset is the one that would raise it; the
// child process shows whether the host survives.
TEST(TcpExchange, SendToAClosedPeerRaisesNoSignal) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int port = 0;
        Interface::TcpSocket listener = tcppeer::Listen(port);
        basetest::TestCreator creator("Link", {{"ServerPortNumber", std::to_string(port)}});
        Interface::CTCP_client link("Link", &creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(1.0);
        link.FinalSetup(0, nullptr, &creator);
        Interface::TcpSocket peer = tcppeer::Accept(listener);
        tcppeer::Reset(peer);
        usleep(50000);
        const bool first = link.Send(0, nullptr);
        const bool second = link.Send(0, nullptr);
        _exit(first || second ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A stop request while the server waits for its client ends korvo-run with its documented
// status 253, not by the signal itself.
TEST(TcpExchange, StopRequestsEndTheWaitForAClientWith253) {
    testsupport::ScratchDir dir("tcp_wait_stopped");
    const std::string bin = testsupport::BinDir();
    std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/bio/tcp_server.xml");
    xml.replace(xml.find("ServerPortNumber=\"5000\""), 23,
                "ServerPortNumber=\"" + std::to_string(tcppeer::FreePort()) + "\"");
    testsupport::WriteFile(dir.File("server.xml"), xml);
    const std::string libraries =
        "ln -sfn " + bin + "/SimObjectLibraries " + dir.Path() + "/SimObjectLibraries";
    ASSERT_EQ(std::system(libraries.c_str()), 0);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::remove(dir.File("server.log").c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.Path().c_str()) != 0)
                _exit(120);
            const std::string run = bin + "/korvo-run";
            execl(run.c_str(), run.c_str(), "--headless", "--quiet", "--print-level", "0",
                  "--engine", bin.c_str(), "-o", "server.txt", "-l", "server.log", "server.xml",
                  static_cast<char*>(nullptr));
            _exit(121);
        }
        // Until the log says that the server waits.
        bool waiting = false;
        for (int i = 0; i < 1000 && !waiting; ++i) {
            std::ifstream log(dir.File("server.log"));
            const std::string text((std::istreambuf_iterator<char>(log)),
                                   std::istreambuf_iterator<char>());
            waiting = text.find("is waiting for a client") != std::string::npos;
            if (!waiting)
                usleep(10000);
        }
        EXPECT_TRUE(waiting);
        usleep(50000); // into accept
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 253);
    }
}

// A signal that a host handles and returns from ends the server's wait for a client: the
// set-up fails with the reason instead of waiting on. (In a child process: the test's own
// signal handling stays as it was.)
TEST(TcpExchange, AHandledSignalEndsTheWaitForAClient) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr); // no SA_RESTART: accept returns EINTR
        basetest::TestCreator creator("Link",
                                      {{"ServerPortNumber", std::to_string(tcppeer::FreePort())}});
        Interface::CTCP link("Link", &creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(1.0);
        ualarm(200000, 0);
        try {
            link.FinalSetup(0, nullptr, &creator);
        } catch (const CExceptions& e) {
            _exit(std::string(e.what()).find("TCP server setup failed.") != std::string::npos ? 0
                                                                                              : 2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TcpExchange, NegativeCountsAreParameterErrors) {
    for (const char* parameter : {"NumberOfMessagesToSend", "NumberOfMessagesToReceive"}) {
        basetest::TestCreator creator("Link", {{parameter, "-2"}});
        try {
            Interface::CTCP_client link("Link", &creator);
            ADD_FAILURE() << parameter;
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Simobject <Link>, Parameter <") +
                                                 parameter + ">: must be 0 or more, got -2");
        }
    }
}

} // namespace
