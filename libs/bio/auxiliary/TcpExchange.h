#pragma once

#include "ISimObjectCreator.h"
#include "TcpSocket.h"

#include <chrono>
#include <string>
#include <vector>

class CPrintDuringExec;
class ISignalPort;

namespace Interface {

// What the TCP server and client objects share once a connection stands: the parameters,
// the value buffers and the exchange itself. At each exchange the object sends the N values
// of its input as one block of 8·N bytes and then receives one block of 8·M bytes; a block
// is IEEE-754 doubles in the host's (little-endian) order, back to back, with no header. The
// connection is trusted: nothing is authenticated and the values travel in clear text.
class TcpExchange {
public:
    enum class Side { Server, Client };

    // Reads the parameters shared by both objects through the creator of the owner's
    // constructor; the owner registers the ports on the buffers.
    TcpExchange(Side side_, const std::string& objectName, ISimObjectCreator* creator);

    // The ports "MessagesToSend" (N values) and "MessagesReceived" (M values, the owner's
    // GetMessagesReceived), registered from the owner's constructor.
    template <class Owner>
    void RegisterPorts(ISimObjectCreator* creator) {
        creator->RegisterInputPort("MessagesToSend", N, &sendPort);
        creator->RegisterOutputPort("MessagesReceived", M, AsOutputFn(&Owner::GetMessagesReceived));
    }

    // The owner's FinalSetup: fetches the engine's logger and connects; a failed connection
    // ends the model's set-up.
    template <class Connect>
    void Open(ISimObjectCreator* creator, Connect&& connect) {
        SetLogger(creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec"));
        connected = connect(address, port);
        if (!connected)
            creator->RaiseError("TCP server setup failed.");
    }

    // Takes over the connected data socket.
    void Attach(TcpSocket connected);
    void SetLogger(CPrintDuringExec* logger_) { logger = logger_; }
    // A message at the warning level, the level of every message of the exchange.
    void Log(const std::string& message) const;

    // One exchange when connected, at a flagged evaluation, once T has reached the time of
    // the next exchange. Afterwards the next time grows by one interval whatever T is, so a
    // run that is ahead catches up by one exchange per flagged evaluation. "ReceiveTimeout"
    // bounds the whole exchange, send and receive together: a peer that reads nothing, sends
    // nothing or trickles its block ends the exchanges at that deadline, and the run goes on.
    void Exchange(double T, const double* X, bool flag);
    // Called alone, each of these has a deadline of its own.
    bool Send(double T, const double* X);
    bool Receive();
    bool ReceiveInRounds();

    const double* Received() const { return received.data(); }
    int SendCount() const { return N; }
    int ReceiveCount() const { return M; }
    bool IsConnected() const { return connected; }
    const std::string& Name() const { return name; }

    ISignalPort* sendPort = nullptr; // slot of the input port "MessagesToSend"
    std::string address;             // server: local address; client: server host
    int port = 5000;                 // TCP port

private:
    using Clock = std::chrono::steady_clock;
    // Sets the deadline of an exchange unless one runs already, and clears what it set.
    class DeadlineScope;
    // Waits until the data socket is ready for events (POLLIN or POLLOUT) or the deadline
    // passes; false at the deadline or on an error of the wait (errno tells which).
    bool WaitReady(short events) const;
    // Moves exactly count bytes; false with the message logged on an error, the deadline or
    // a peer that closed.
    bool SendBytes(const unsigned char* in, size_t count);
    bool ReceiveBytes(unsigned char* out, size_t count, int& bytes);
    void WarnIfNotFinite(int first, int count) const;

    Side side;
    CPrintDuringExec* logger = nullptr; // borrowed, the engine's
    int N = 1;                          // values sent per exchange
    std::vector<double> sendValues;
    int M = 1; // values received per exchange
    std::vector<double> received;
    std::vector<unsigned char> receiveBytes; // 8·M
    std::string name;
    TcpSocket data; // the connection: the server's accepted socket, the client's socket
    bool connected = false;
    int lastReceived = 0;       // bytes of the last receive
    int lastSent = 0;           // bytes of the last send
    bool rounds = false;        // one value per receive call
    bool show = false;          // progress messages at every exchange
    double interval = 1.0;      // simulated time between exchanges [s]
    double nextTime = 1.0;      // simulated time of the next exchange [s]
    double receiveTimeout = 60; // [s]; 0 waits for ever
    bool deadlineSet = false;   // an exchange (or a lone send or receive) is under way
    Clock::time_point deadline; // its end when receiveTimeout > 0
};

} // namespace Interface
