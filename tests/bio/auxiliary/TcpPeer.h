#pragma once

#include "auxiliary/TcpSocket.h"

#include <vector>

// The outside program of the TCP exchange tests: plain blocking sockets on the loopback
// address that read and write blocks of doubles.
namespace tcppeer {

// A port that nothing listens on at the moment of asking.
int FreePort();
// Listens on 127.0.0.1; port 0 takes a free port and reports it back. A receive buffer
// above 0 [bytes] holds the window small, for a peer that reads nothing.
Interface::TcpSocket Listen(int& port, int receiveBuffer = 0);
Interface::TcpSocket Accept(const Interface::TcpSocket& listener);
// Connects to 127.0.0.1:port, trying again until the server listens or seconds pass.
Interface::TcpSocket ConnectWithRetry(int port, double seconds = 20, int receiveBuffer = 0);

// Exactly n doubles; false when the connection ends first.
bool ReadBlock(int fd, std::vector<double>& values, int n);
bool WriteBlock(int fd, const std::vector<double>& values);
// Closes with a reset instead of an orderly shutdown.
void Reset(Interface::TcpSocket& socket);

} // namespace tcppeer
