#include "TcpObject.h"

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

} // namespace Interface
