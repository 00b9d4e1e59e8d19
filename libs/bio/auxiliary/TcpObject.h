#pragma once

#include "SimObject.h"
#include "TcpExchange.h"

#include <memory>
#include <string>

struct addrinfo;

namespace Interface {

// The TCP server and client objects but for their side of the connection: the parameters,
// the ports "MessagesToSend" and "MessagesReceived" and the exchanges of TcpExchange, and in
// FinalSetup the side's Connect, whose failure ends the model's set-up.
class TcpObject : public SimObject {
public:
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double, const double*, double*, ISimObjectCreator*) override {}
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // Makes the connection to or from address:port, logging each step; false when none
    // stands.
    virtual bool Connect(const std::string& address, int port) = 0;
    bool Send(double T, const double* X) { return exchange.Send(T, X); }
    bool Receive() { return exchange.Receive(); }
    bool ReceiveInRounds() { return exchange.ReceiveInRounds(); }
    const double* GetMessagesReceived(double T, const double* X);

protected:
    TcpObject(std::string name_, TcpExchange::Side side, ISimObjectCreator* creator);

    using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;
    // The addresses of address:port for a TCP stream of the family given (AF_INET, AF_UNSPEC),
    // with the flags given (AI_PASSIVE for a listener); null, the failure logged, when the
    // name does not resolve.
    AddressList Resolve(const std::string& address, int port, int family, int flags) const;

    TcpExchange exchange;
};

} // namespace Interface
