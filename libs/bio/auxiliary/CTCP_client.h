#pragma once

#include "TcpObject.h"

#include <string>

namespace Interface {

// TCP client: in FinalSetup it connects once to the server "ServerIPAddress":
// "ServerPortNumber", trying each resolved address in turn; the exchange is the server's.
class CTCP_client : public TcpObject {
public:
    CTCP_client(std::string name_, ISimObjectCreator* creator);

    bool Connect(const std::string& address, int port) override;
};

} // namespace Interface
