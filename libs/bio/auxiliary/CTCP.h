#pragma once

#include "TcpObject.h"

#include <string>

namespace Interface {

// TCP server: in FinalSetup it listens on "ServerIPAddress":"ServerPortNumber", accepts one
// client (blocking the set-up until it arrives) and stops listening. At each exchange it
// sends "MessagesToSend" and receives the block that "MessagesReceived" then gives. Meant
// for trusted local peers: the default address is the loopback one.
class CTCP : public TcpObject {
public:
    CTCP(std::string name_, ISimObjectCreator* creator);

    bool Connect(const std::string& address, int port) override;
};

} // namespace Interface
