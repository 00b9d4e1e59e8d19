/*
 * Opens the server side of a TCP exchange: it resolves the address, binds, listens and blocks
 * until one client is accepted. A step that fails ends the attempt with false, and the exchange
 * receives a socket only at the very end, once the connection stands.
 */
#include "CTCP.h"

#include "StringUtils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Interface {

namespace {

// The top byte alone decides, so the whole 127 block counts as loopback, not just its usual
// address. ntohl puts that byte on top whatever the host's byte order.
bool IsLoopback(const sockaddr* address) {
    if (address->sa_family != AF_INET)
        return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
}

} // namespace

CTCP::CTCP(std::string name_, ISimObjectCreator* creator)
    : TcpObject(std::move(name_), TcpExchange::Side::Server, creator) {}

bool CTCP::Connect(const std::string& address, int port) {
    exchange.Log("The TCP SimObject '" + name +
                 "' is waiting for a client connecting to the server (IP address: " + address +
                 "; Port number: " + IntToString(port) + ")");
    // Only IPv4 is asked for, which is also the one family that IsLoopback can recognise.
    AddressList list = Resolve(address, port, AF_INET, AI_PASSIVE);
    if (!list)
        return false;
    // Only the first resolved address is used; the client, in contrast, walks the whole list.
    const addrinfo* found = list.get();
    TcpSocket listener(::socket(found->ai_family, found->ai_socktype, found->ai_protocol));
    if (!listener.IsOpen()) {
        exchange.Log("Socket failed with error : " + IntToString(errno));
        return false;
    }
    // A rerun binds at once while the last run's connection is still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.Get(), found->ai_addr, found->ai_addrlen) != 0) {
        exchange.Log("Bind failed with error : " + IntToString(errno));
        return false;
    }
    if (!IsLoopback(found->ai_addr))
        exchange.Log("The TCP SimObject '" + name + "' listens on " + address +
                     ", which is not a loopback address: any host that reaches it may connect, "
                     "and the exchange has no authentication");
    // found points into the list, so the list can be released only after bind and the loopback
    // test have read the address.
    list.reset();
    if (::listen(listener.Get(), 10) != 0) {
        exchange.Log("Listen failed with error : " + IntToString(errno));
        return false;
    }
    // A signal that the host handles and returns from ends the wait: looping on EINTR would
    // leave no way to stop a set-up that no client comes to.
    const int fd = ::accept(listener.Get(), nullptr, nullptr);
    // An interrupted wait is tested ahead of the general failure, which would otherwise report it
    // as an accept error.
    if (fd < 0 && errno == EINTR) {
        exchange.Log("The TCP SimObject '" + name +
                     "' stopped waiting for a client: the wait was interrupted by a signal");
        return false;
    }
    if (fd < 0) {
        exchange.Log("Accept failed with error : " + IntToString(errno));
        return false;
    }
    TcpSocket client(fd);
    listener.Close(); // one client only
    exchange.Log("Connected ...");
    exchange.Log("Client " + PeerAddressText(client.Get()));
    // The handover comes last because the peer's address is still read through client above.
    exchange.Attach(std::move(client));
    return true;
}

} // namespace Interface
