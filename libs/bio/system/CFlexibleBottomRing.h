#pragma once

#include "system/CRing.h"

#include <string>
#include <vector>

class CEnvironment;
class ISignalPort;

namespace System {

// The bottom ring of a net cage: the flexible ring with net and chain connectors and
// Morison fluid forces (drag on the relative flow along and across each element, inertia of
// the fluid acceleration across it) from the sea environment on every element.
class CFlexibleBottomRing : public CRing {
public:
    CFlexibleBottomRing(std::string name_, ISimObjectCreator* creator);
    ~CFlexibleBottomRing() override;

    // Looks up the sea environment; a model without one is refused.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    // The base's own connector force when it has one, the net and chain forces of the
    // element, and the fluid force.
    void ConnectorForce(double T, const double* X, double* force, int element) override;

    const double* NetPos(double T, const double* X, int index);
    const double* NetVel(double T, const double* X, int index);
    const double* ChainPos(double T, const double* X, int index);
    const double* ChainVel(double T, const double* X, int index);

private:
    struct Kind {
        int count = 0;
        int perConnector = 1; // elements per connector
        std::vector<ISignalPort*> ports;
        std::vector<double> positions; // 3 per connector
        std::vector<double> velocities;
    };

    void ReadKind(ISimObjectCreator* creator, Kind& kind, const std::string& word,
                  const std::string& countParameter, IndexedOutputFn pos, IndexedOutputFn vel);
    void AddKind(const Kind& kind, double T, const double* X, double* force, int element) const;
    const double* Position(Kind& kind, const double* X, int index);
    const double* Velocity(Kind& kind, const double* X, int index);

    Kind net, chain;
    double CdTangential = 0.0, CdNormal = 0.0, Cm = 0.0;
    CEnvironment* environment = nullptr;
};

} // namespace System
