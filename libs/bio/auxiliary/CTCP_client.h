#pragma once

#include "SimObject.h"
#include "TcpExchange.h"

#include <string>

namespace Interface {

// TCP client: in FinalSetup it connects once to the server "ServerIPAddress":
// "ServerPortNumber", trying each resolved address in turn; the exchange is the server's.
class CTCP_client : public SimObject {
public:
    CTCP_client(std::string name_, ISimObjectCreator* creator);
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
