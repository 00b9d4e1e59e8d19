#pragma once

#include <string>

namespace Interface {

// One POSIX socket descriptor, closed when the holder goes. -1 is the invalid socket.
class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int fd_) : fd(fd_) {}
    ~TcpSocket() { Close(); }
    TcpSocket(TcpSocket&& other) noexcept : fd(other.fd) { other.fd = -1; }
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    void Close();

private:
    int fd = -1;
};

// The address and port of a connected socket's peer, "127.0.0.1 port 40210"; empty when
// the system cannot tell.
std::string PeerAddressText(int fd);

} // namespace Interface
