/*
 * Forwards the simulation engine's calls to the shared TCP exchange and resolves addresses for the
 * two sides of a connection. The constructor registers the ports, FinalSetup runs the derived
 * class's Connect through exchange.Open, and OdeFcn then offers each evaluation to the exchange.
 */
#include "TcpObject.h"

#include "StringUtils.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Interface {

TcpObject::TcpObject(std::string name_, TcpExchange::Side side, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), exchange(side, name, creator) {
    exchange.RegisterPorts<TcpObject>(creator);
}

void TcpObject::OdeFcn(double T, const double* X, double*, bool flag) {
    exchange.Exchange(T, X, flag);
}

void TcpObject::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    exchange.Open(creator, [this](const std::string& a, int p) { return Connect(a, p); });
}

const double* TcpObject::GetMessagesReceived(double, const double*) {
    return exchange.Received();
}

TcpObject::AddressList TcpObject::Resolve(const std::string& address, int port, int family,
                                          int flags) const {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(address.c_str(), IntToString(port).c_str(), &hints, &found);
    if (rc != 0) {
        exchange.Log("Getaddrinfo failed with error : " + IntToString(rc));
        // A function-pointer deleter has to be given even here; unique_ptr does not call it on
        // null.
        return AddressList(nullptr, &::freeaddrinfo);
    }
    return AddressList(found, &::freeaddrinfo);
}

} // namespace Interface
