/*
 * Opens loopback TCP sockets and moves whole blocks of doubles over them as raw bytes in the
 * machine's own layout. A test either takes a listener from Listen and passes it to Accept, or
 * calls ConnectWithRetry, then hands the descriptor to ReadBlock and WriteBlock. Setup failures
 * come back as a default-constructed socket, and broken transfers as false. No state is kept
 * between calls.
 */
#include "TcpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tcppeer {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Set before listen or connect: the window is agreed when the connection opens.
void SetReceiveBuffer(const Interface::TcpSocket& s, int bytes) {
    if (bytes > 0)
        ::setsockopt(s.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace

int FreePort() {
    // Port 0 lets the system choose. The returned listener is a temporary that ends with the
    // statement, so only the number is kept.
    int port = 0;
    Listen(port);
    return port;
}

Interface::TcpSocket Listen(int& port, int receiveBuffer) {
    Interface::TcpSocket s(::socket(AF_INET, SOCK_STREAM, 0));
    SetReceiveBuffer(s, receiveBuffer);
    sockaddr_in a = Loopback(port);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.Get(), 4))
        return Interface::TcpSocket();
    // Bind leaves the chosen port in the kernel, not in a, so it has to be read back. On the
    // failure path above, port keeps the caller's value.
    socklen_t length = sizeof a;
    ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

Interface::TcpSocket Accept(const Interface::TcpSocket& listener) {
    return Interface::TcpSocket(::accept(listener.Get(), nullptr, nullptr));
}

Interface::TcpSocket ConnectWithRetry(int port, double seconds, int receiveBuffer) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // A fresh socket for each attempt, since POSIX leaves a socket's state unspecified after a
        // failed connect. With seconds at 0 or below no attempt is made.
        Interface::TcpSocket s(::socket(AF_INET, SOCK_STREAM, 0));
        SetReceiveBuffer(s, receiveBuffer);
        const sockaddr_in a = Loopback(port);
        if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Interface::TcpSocket();
}

bool ReadBlock(int fd, std::vector<double>& values, int n) {
    values.assign(static_cast<size_t>(n), 0.0);
    auto* bytes = reinterpret_cast<char*>(values.data());
    size_t done = 0;
    const size_t total = sizeof(double) * values.size();
    // TCP keeps no block boundaries, so a block may arrive in pieces: for n = 3 the total is 24
    // bytes, and after a first piece of 10 the next call asks for 14.
    while (done < total) {
        const ssize_t r = ::recv(fd, bytes + done, total - done, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed its side. The values not yet received stay 0.0.
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool WriteBlock(int fd, const std::vector<double>& values) {
    const auto* bytes = reinterpret_cast<const char*>(values.data());
    const size_t total = sizeof(double) * values.size();
    size_t done = 0;
    while (done < total) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the test process. True means the kernel took the bytes, not
        // that the peer read them.
        const ssize_t r = ::send(fd, bytes + done, total - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

void Reset(Interface::TcpSocket& socket) {
    // Linger switched on with a time of 0 makes close drop unsent data and send a reset, so it
    // must be set before Close.
    const linger hard{1, 0};
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket.Close();
}

} // namespace tcppeer
