#include "TcpExchange.h"

#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <sys/time.h>

// The wire carries doubles as they lie in memory, which is the little-endian order on every
// platform this library is built for; a big-endian build would need byte swapping.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the TCP exchange sends doubles in little-endian order");
static_assert(sizeof(double) == 8, "the TCP exchange sends 8-byte doubles");

namespace Interface {

namespace {

// Values of one exchange: a million doubles is an 8 MB block, far beyond any coupling.
constexpr int kMaxMessages = 1000000;

int ReadCount(ISimObjectCreator* creator, const char* parameter) {
    int count = 1;
    creator->GetIntDefault(parameter, &count, 1);
    RequireNonNegativeCount(*creator, parameter, count, kMaxMessages);
    return count;
}

} // namespace

TcpExchange::TcpExchange(Side side_, const std::string& objectName, ISimObjectCreator* creator)
    : side(side_), name(objectName) {
    creator->GetStringDefault("ServerIPAddress", &address, "127.0.0.1");
    creator->GetIntDefault("ServerPortNumber", &port, 5000);
    // Name resolution takes the port as text and keeps its low 16 bits, so 70000 would
    // quietly become 4464.
    RequireCount(*creator, "ServerPortNumber", port, 0, 65535);
    N = ReadCount(creator, "NumberOfMessagesToSend");
    sendValues.assign(static_cast<size_t>(N), 0.0);
    M = ReadCount(creator, "NumberOfMessagesToReceive");
    received.assign(static_cast<size_t>(M), 0.0);
    receiveBytes.assign(8 * static_cast<size_t>(M), 0);
    bool setInitial = false;
    creator->GetBoolDefault("SetInitialMessagesToReceive", &setInitial, false);
    if (setInitial && M > 0)
        creator->GetDoubleArray("InitialMessagesToReceive", received.data(), M, nullptr);
    creator->GetBoolDefault("ShowTCPResultOnScreen", &show, false);
    creator->GetBoolDefault("ReceiveInMultipleRounds", &rounds, false);
    creator->GetDoubleDefault("CommunicationInterval", &interval, 1.0);
    creator->GetDoubleDefault("CommunicationStartingTime", &nextTime, interval);
    creator->GetDoubleDefault("ReceiveTimeout", &receiveTimeout, 60.0);
    if (!(receiveTimeout >= 0) || !std::isfinite(receiveTimeout))
        creator->RaiseParameterError("ReceiveTimeout",
                                     "must be 0 (wait for ever) or a finite number of seconds "
                                     "above 0, got " +
                                         DoubleToString(receiveTimeout, 6));
}

void TcpExchange::Attach(TcpSocket connected_) {
    data = std::move(connected_);
    if (receiveTimeout > 0) {
        timeval limit{};
        limit.tv_sec = static_cast<time_t>(receiveTimeout);
        limit.tv_usec = static_cast<suseconds_t>((receiveTimeout - double(limit.tv_sec)) * 1e6);
        if (limit.tv_sec == 0 && limit.tv_usec == 0)
            limit.tv_usec = 1; // a zero timeval would wait for ever
        ::setsockopt(data.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
}

void TcpExchange::Log(const std::string& message) const {
    if (logger != nullptr)
        logger->Print(message, LogLevel::kWarning);
}

void TcpExchange::Exchange(double T, const double* X, bool flag) {
    if (!connected || !flag || T < nextTime)
        return;
    if (show) {
        Log(name);
        Log("Time sent: " + FormatDouble("%f", T));
    }
    const bool sent = Send(T, X);
    const bool got = rounds ? ReceiveInRounds() : Receive();
    connected = sent && got;
    nextTime += interval;
}

bool TcpExchange::Send(double T, const double* X) {
    if (N > 0) {
        const double* values = sendPort->GetValues(T, X);
        std::memcpy(sendValues.data(), values, sizeof(double) * static_cast<size_t>(N));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sendValues.data());
    const size_t total = sizeof(double) * static_cast<size_t>(N);
    size_t done = 0;
    while (done < total) {
        // MSG_NOSIGNAL: a peer that has gone gives an error here, not SIGPIPE for the host.
        const ssize_t n = ::send(data.Get(), bytes + done, total - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            Log(std::string(side == Side::Server ? "Send failed with error : "
                                                 : "Send failed with error: ") +
                IntToString(code));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    lastSent = static_cast<int>(done);
    if (show)
        Log("Bytes sent: " + IntToString(lastSent));
    return true;
}

bool TcpExchange::ReceiveBytes(unsigned char* out, size_t count, int& bytes) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(data.Get(), out + done, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            if (code == EAGAIN || code == EWOULDBLOCK)
                Log("Received failed: the peer sent nothing for " +
                    DoubleToString(receiveTimeout, 6) + " seconds (\"ReceiveTimeout\")");
            else
                Log(std::string(side == Side::Server ? "Received failed with error : "
                                                     : "Received failed with error: ") +
                    IntToString(code));
            bytes = static_cast<int>(done);
            return false;
        }
        if (n == 0) {
            Log("Connection closed");
            bytes = static_cast<int>(done);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bytes = static_cast<int>(done);
    return true;
}

bool TcpExchange::Receive() {
    if (M == 0)
        return true;
    if (!ReceiveBytes(receiveBytes.data(), receiveBytes.size(), lastReceived))
        return false;
    std::memcpy(received.data(), receiveBytes.data(), receiveBytes.size());
    WarnIfNotFinite(0, M);
    if (show) {
        Log("First received: " + FormatDouble("%f", received[0]));
        Log("Bytes received: " + IntToString(lastReceived));
    }
    return true;
}

bool TcpExchange::ReceiveInRounds() {
    for (int i = 0; i < M; ++i) {
        unsigned char value[8];
        value[0] = 0;
        if (!ReceiveBytes(value, sizeof value, lastReceived))
            return false;
        std::memcpy(&received[static_cast<size_t>(i)], value, sizeof value);
        WarnIfNotFinite(i, 1);
        if (!show)
            continue;
        if (i == 0) {
            Log("First received: " + FormatDouble("%f", received[0]));
            Log("Bytes received: " + IntToString(lastReceived));
        } else if (side == Side::Server) {
            std::cout << " + " << lastReceived << std::flush;
        } else {
            std::cout << "+ " << lastReceived << std::flush;
        }
    }
    return true;
}

void TcpExchange::WarnIfNotFinite(int first, int count) const {
    for (int i = first; i < first + count; ++i) {
        const double value = received[static_cast<size_t>(i)];
        if (!std::isfinite(value))
            Log("The TCP SimObject '" + name + "' received value " + IntToString(i) +
                " that is not a finite number (" + FormatDouble("%g", value) +
                "); it is passed on unchanged");
    }
}

} // namespace Interface
