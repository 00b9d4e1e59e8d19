/*
 * Opens the client side of a TCP exchange: it resolves the server's address, tries the results in
 * order until one connects, and hands that socket to the exchange. The exchange stays untouched
 * when the attempt fails.
 */
#include "CTCP_client.h"

#include "StringUtils.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Interface {

CTCP_client::CTCP_client(std::string name_, ISimObjectCreator* creator)
    : TcpObject(std::move(name_), TcpExchange::Side::Client, creator) {}

bool CTCP_client::Connect(const std::string& address, int port) {
    TcpSocket connected;
    exchange.Log("Initializing socket ...");
    exchange.Log("The TCP_Client SimObject '" + name +
                 "' is connecting to the server (IP address: " + address +
                 "; Port number: " + IntToString(port) + ")");
    // AF_UNSPEC admits IPv4 and IPv6 results alike, so the loop creates each socket from its
    // entry's own family.
    const AddressList list = Resolve(address, port, AF_UNSPEC, 0);
    if (!list)
        return false;
    // One attempt per address, no retry: a server that is not listening fails the set-up.
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        TcpSocket candidate(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (!candidate.IsOpen()) {
            exchange.Log("socket failed with error : " + IntToString(errno));
            return false;
        }
        // A failed connect drops the candidate with its scope; the next address gets a fresh
        // socket, since reusing one after a failed connect is not portable.
        if (::connect(candidate.Get(), a->ai_addr, a->ai_addrlen) == 0) {
            connected = std::move(candidate);
            break;
        }
    }
    if (!connected.IsOpen()) {
        exchange.Log("Unable to connect to server!");
        return false;
    }
    exchange.Log("Connected ...");
    exchange.Attach(std::move(connected));
    return true;
}

} // namespace Interface
