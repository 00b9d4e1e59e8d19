#pragma once

#include "SimObject.h"
#include "TcpExchange.h"

#include <string>

namespace Interface {

// TCP server: in FinalSetup it listens on "ServerIPAddress":"ServerPortNumber", accepts one
// client (blocking the set-up until it arrives) and stops listening. At each exchange it
// sends "MessagesToSend" and receives the block that "MessagesReceived" then gives. Meant
// for trusted local peers: the default address is the loopback one.
class CTCP : public SimObject {
public:
    CTCP(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double, const double*, double*, ISimObjectCreator*) override {}
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    bool Connect(const std::string& address, int port);
    bool Send(double T, const double* X) { return exchange.Send(T, X); }
    bool Receive() { return exchange.Receive(); }
    bool ReceiveInRounds() { return exchange.ReceiveInRounds(); }
    const double* GetMessagesReceived(double T, const double* X);

private:
    TcpExchange exchange;
};

} // namespace Interface
