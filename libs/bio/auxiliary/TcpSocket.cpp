/*
 * Implements the hand-over and closing of a socket descriptor, and the text that names a connected
 * peer.
 */
#include "TcpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Interface {

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the self-check above keeps
        // it open on self-assignment.
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void TcpSocket::Close() {
    if (fd >= 0)
        ::close(fd);
    // Makes a second Close, such as the destructor's, do nothing.
    fd = -1;
}

std::string PeerAddressText(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return "";
    char host[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        // Ports travel in network order: 40210 is the bytes 9D 12, which a little-endian host
        // would read as 4765.
        port = ntohs(in->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    } else {
        return "";
    }
    return std::string(host) + " port " + std::to_string(port);
}

} // namespace Interface
