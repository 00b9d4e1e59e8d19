/*
 * Swaps blocks of doubles with a peer over a TCP socket at intervals of simulation time. The
 * constructor reads the settings and sizes the buffers, Attach takes over the socket, and Exchange
 * sends N values before it receives M, as one block or value by value. The socket calls never
 * block; waiting happens in WaitReady, against a deadline shared by everything inside the
 * outermost DeadlineScope. A failed transfer clears connected, and Exchange then returns at once.
 */
#include "TcpExchange.h"

#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/socket.h>

// The wire carries doubles as they lie in memory, which is the little-endian order on every
// platform this library is built for; a big-endian build would need byte swapping.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the TCP exchange sends doubles in little-endian order");
static_assert(sizeof(double) == 8, "the TCP exchange sends 8-byte doubles");

namespace Interface {

namespace {

// Values of one exchange: a million doubles is an 8 MB block, far beyond any coupling.
constexpr int kMaxMessages = 1000000;
// A longer "ReceiveTimeout" waits as good as for ever and keeps the deadline in the clock's
// range. [s]
constexpr double kLongestTimeout = 1e9;

// A count of 0 is allowed and turns that direction off; an absent parameter means 1.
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
    // The start defaults to the interval just read, so this order matters: with an interval of 0.5
    // and no start given, the first exchange comes at 0.5, not at 0.
    creator->GetDoubleDefault("CommunicationStartingTime", &nextTime, interval);
    creator->GetDoubleDefault("ReceiveTimeout", &receiveTimeout, 60.0);
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with negative numbers.
    if (!(receiveTimeout >= 0) || !std::isfinite(receiveTimeout))
        creator->RaiseParameterError("ReceiveTimeout",
                                     "must be 0 (wait for ever) or a finite number of seconds "
                                     "above 0, got " +
                                         DoubleToString(receiveTimeout, 6));
}

// Ownership of the socket moves here; connected, which Exchange tests first, is left as it is.
void TcpExchange::Attach(TcpSocket connected_) {
    data = std::move(connected_);
}

// Starts the time limit for a transfer. Scopes nest: only the one that finds deadlineSet false
// sets the deadline and clears the flag at its end. Within Exchange, the scopes of Send and
// Receive therefore do nothing, and a 60 second limit covers both together; called on their own,
// each gets the full limit.
class TcpExchange::DeadlineScope {
public:
    explicit DeadlineScope(TcpExchange& exchange_)
        : exchange(exchange_), owner(!exchange_.deadlineSet) {
        if (!owner)
            return;
        exchange.deadlineSet = true;
        const double seconds = std::min(exchange.receiveTimeout, kLongestTimeout);
        exchange.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(seconds));
    }
    ~DeadlineScope() {
        if (owner)
            exchange.deadlineSet = false;
    }
    // A copy would also count as owner and clear the flag while the original scope still runs.
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    TcpExchange& exchange;
    bool owner;
};

// Waits until the socket reports one of the events. On false, errno holds the reason, ETIMEDOUT
// once the deadline has passed, and the callers read it from there. A receiveTimeout of 0 keeps
// the timeout at -1, so poll waits without limit.
bool TcpExchange::WaitReady(short events) const {
    for (;;) {
        int timeout = -1; // [ms]
        bool last = false;
        if (receiveTimeout > 0) {
            // Rounded up, so 0.3 ms left waits 1 ms instead of polling with 0 over and over until
            // the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            last = left <= 0;
            // A deadline already past still gets one poll with timeout 0, so data that has arrived
            // counts. Waits beyond INT_MAX milliseconds, about 24.8 days, are cut to that and
            // continued by the loop.
            timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        pollfd ready{data.Get(), events, 0};
        const int n = ::poll(&ready, 1, timeout);
        if (n > 0)
            return true; // ready, or an error or hang-up that the next call reports
        // A signal cut the wait short; the next pass works out the remaining time afresh.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (last || Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
    }
}

void TcpExchange::Log(const std::string& message) const {
    if (logger != nullptr)
        logger->Print(message, LogLevel::kWarning);
}

void TcpExchange::Exchange(double T, const double* X, bool flag) {
    if (!connected || !flag || T < nextTime)
        return;
    const DeadlineScope exchangeDeadline(*this);
    if (show) {
        Log(name);
        Log("Time sent: " + FormatDouble("%f", T));
    }
    const bool sent = Send(T, X);
    // The receive runs even after a failed send; connected stays true only if both succeed.
    const bool got = rounds ? ReceiveInRounds() : Receive();
    connected = sent && got;
    // Counted from the scheduled time, not from T, so late steps do not shift the schedule. With
    // interval 1 and nextTime 1, calls at 1.2 and 2.1 both exchange; counting from 1.2 would skip
    // the second.
    nextTime += interval;
}

bool TcpExchange::Send(double T, const double* X) {
    const DeadlineScope sendDeadline(*this);
    // With N = 0 the port is not read, and SendBytes succeeds without touching the socket.
    if (N > 0) {
        const double* values = sendPort->GetValues(T, X);
        std::memcpy(sendValues.data(), values, sizeof(double) * static_cast<size_t>(N));
    }
    if (!SendBytes(reinterpret_cast<const unsigned char*>(sendValues.data()),
                   sizeof(double) * static_cast<size_t>(N)))
        return false;
    if (show)
        Log("Bytes sent: " + IntToString(lastSent));
    return true;
}

// Sends all count bytes or fails. The kernel may take only part of a block, so each pass resumes
// at in + done; lastSent records the bytes taken in either case.
bool TcpExchange::SendBytes(const unsigned char* in, size_t count) {
    size_t done = 0;
    while (done < count) {
        // Never blocking in send: a peer that reads nothing fills the socket's buffers, and
        // the wait for room ends at the deadline. MSG_NOSIGNAL: a peer that has gone gives an
        // error here, not SIGPIPE for the host.
        const ssize_t n = ::send(data.Get(), in + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(POLLOUT)))
            continue;
        // Saved before logging, which may change errno. After a failed wait this is the code
        // WaitReady left.
        const int code = errno;
        lastSent = static_cast<int>(done);
        if (code == ETIMEDOUT)
            Log("Send failed: the peer took only " + IntToString(lastSent) + " of " +
                IntToString(static_cast<int>(count)) + " bytes within the " +
                DoubleToString(receiveTimeout, 6) + " seconds of \"ReceiveTimeout\"");
        else
            Log(std::string(side == Side::Server ? "Send failed with error : "
                                                 : "Send failed with error: ") +
                IntToString(code));
        return false;
    }
    lastSent = static_cast<int>(done);
    return true;
}

// Fills out with exactly count bytes or returns false; bytes tells how many arrived in both cases.
// TCP keeps no message borders, so one block may come in several pieces.
bool TcpExchange::ReceiveBytes(unsigned char* out, size_t count, int& bytes) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(data.Get(), out + done, count - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        bytes = static_cast<int>(done);
        // A result of 0 means the peer has closed its side, and errno says nothing about it. This
        // fails even if part of the block has arrived.
        if (n == 0) {
            Log("Connection closed");
            return false;
        }
        if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(POLLIN)))
            continue;
        const int code = errno;
        if (code == ETIMEDOUT && done == 0)
            Log("Received failed: the peer sent nothing for " + DoubleToString(receiveTimeout, 6) +
                " seconds (\"ReceiveTimeout\")");
        else if (code == ETIMEDOUT)
            Log("Received failed: the peer sent only " + IntToString(bytes) + " of " +
                IntToString(static_cast<int>(count)) + " bytes within the " +
                DoubleToString(receiveTimeout, 6) + " seconds of \"ReceiveTimeout\"");
        else
            Log(std::string(side == Side::Server ? "Received failed with error : "
                                                 : "Received failed with error: ") +
                IntToString(code));
        return false;
    }
    bytes = static_cast<int>(done);
    return true;
}

bool TcpExchange::Receive() {
    const DeadlineScope receiveDeadline(*this);
    if (M == 0)
        return true;
    // Read into a separate buffer first, so a block that breaks off leaves the previous values in
    // received untouched.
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

// Stores each value as soon as its 8 bytes are in, unlike Receive: a failure at the third value
// leaves two new values and the rest old. All rounds share one deadline, and lastReceived counts
// the latest value only.
bool TcpExchange::ReceiveInRounds() {
    const DeadlineScope receiveDeadline(*this);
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

// Checks count values from index first, counted from 0 in the message. It only logs; NaN and
// infinity stay in received and do not end the exchange.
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
