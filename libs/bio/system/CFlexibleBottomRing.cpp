/*
 * Extends the ring dynamics with net and chain connectors and with the forces of the surrounding
 * water. The constructor reads both connector groups on top of the parameters CRing has already
 * read, and FinalSetup fetches the sea environment, which has to happen before the first force
 * evaluation. During a run CRing::RingDynamics calls ConnectorForce for each element while
 * connectorsOn is set, and the result joins that element's load. The position and velocity outputs
 * go the other way: they copy element states from X into per-connector buffers and return a
 * pointer into them.
 */
#include "system/CFlexibleBottomRing.h"

#include "CEnvironment.h"
#include "ISignalPort.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "system/SeaEnvironment.h"

#include <cmath>

namespace System {

CFlexibleBottomRing::CFlexibleBottomRing(std::string name_, ISimObjectCreator* creator)
    : CRing(std::move(name_), creator) {
    creator->GetIntDefault("NumNetConnectors", &net.count, 0);
    creator->GetIntDefault("NumChainConnectors", &chain.count, 0);
    creator->GetDoubleDefault("Cd_tangential", &CdTangential, 0.01);
    creator->GetDoubleDefault("Cd_normal", &CdNormal, 1.2);
    creator->GetDoubleDefault("Cm_addedMass_diff", &Cm, 1.0);
    // The base constructor has already read n, which ReadKind needs for its divisibility check.
    ReadKind(creator, net, "Net", "NumNetConnectors",
             AsIndexedOutputFn(&CFlexibleBottomRing::NetPos),
             AsIndexedOutputFn(&CFlexibleBottomRing::NetVel));
    ReadKind(creator, chain, "Chain", "NumChainConnectors",
             AsIndexedOutputFn(&CFlexibleBottomRing::ChainPos),
             AsIndexedOutputFn(&CFlexibleBottomRing::ChainVel));
    // RingDynamics calls ConnectorForce only while this flag is set. The base constructor may have
    // set it already, so it is switched on here but not off.
    if (net.count != 0 || chain.count != 0)
        connectorsOn = true;
}

CFlexibleBottomRing::~CFlexibleBottomRing() = default;

void CFlexibleBottomRing::ReadKind(ISimObjectCreator* creator, Kind& kind, const std::string& word,
                                   const std::string& countParameter, IndexedOutputFn pos,
                                   IndexedOutputFn vel) {
    if (kind.count < 0)
        creator->RaiseParameterError(countParameter,
                                     "must be 0 or more, got " + IntToString(kind.count));
    if (kind.count == 0)
        return;
    // A count of zero has returned above, so this remainder cannot divide by zero.
    if (n % kind.count != 0)
        creator->RaiseParameterError(countParameter, "numElements must be an integer multiple of " +
                                                         countParameter + ".");
    // With 24 elements and 6 connectors this is 4, so connectors 0, 1 and 2 sit on elements 0, 4
    // and 8.
    kind.perConnector = n / kind.count;
    const size_t count = static_cast<size_t>(kind.count);
    // Sized before the loop hands out addresses of its entries; a later resize could leave those
    // addresses dangling.
    kind.ports.assign(count, nullptr);
    kind.positions.assign(3 * count, 0.0);
    kind.velocities.assign(3 * count, 0.0);
    for (int c = 0; c < kind.count; ++c) {
        // Port names count from 1, while the index given to the output functions counts from 0.
        const std::string number = IntToString(c + 1);
        creator->RegisterInputPort(word + "Force" + number, 3, &kind.ports[size_t(c)]);
        creator->RegisterIndexedOutputPort(word + "ConnectorPos" + number, 3, pos, c);
        creator->RegisterIndexedOutputPort(word + "ConnectorVel" + number, 3, vel, c);
    }
}

void CFlexibleBottomRing::FinalSetup(double /*T*/, const double* /*X0*/,
                                     ISimObjectCreator* creator) {
    environment = RequireSeaEnvironment(creator);
}

// Adds to force instead of setting it, so net and chain contributions accumulate. Only the first
// element of each group carries a connector: with perConnector 4, element 8 reads port 2 and
// element 9 gets nothing.
void CFlexibleBottomRing::AddKind(const Kind& kind, double T, const double* X, double* force,
                                  int element) const {
    if (kind.count == 0 || element % kind.perConnector != 0)
        return;
    const double* f = kind.ports[size_t(element / kind.perConnector)]->GetValues(T, X);
    for (int k = 0; k < 3; ++k)
        force[k] += f[k];
}

void CFlexibleBottomRing::ConnectorForce(double T, const double* X, double* force, int element) {
    // RingDynamics passes in an uninitialised vector and every later step adds to it, so it must
    // be cleared first.
    force[0] = force[1] = force[2] = 0.0;
    // Forces connected to the base's own connectors are not dropped.
    BaseConnectorForce(T, X, force, element);
    AddKind(net, T, X, force, element);
    AddKind(chain, T, X, force, element);

    const Element& e = elements[size_t(element)];
    const Eigen::Map<const Eigen::Vector3d> p(X + e.pos), v(X + e.vel);
    const Eigen::Quaterniond q(X[e.theta], X[e.theta + 1], X[e.theta + 2], X[e.theta + 3]);
    // The element's axis is its local z, the third column of the rotation matrix.
    const Eigen::Vector3d t = q.toRotationMatrix().col(2);
    const Vec3 at{p.x(), p.y(), p.z()};
    Vec3 fluid, acceleration;
    environment->GetFluidVelocity(T, X, at, fluid);
    environment->GetFluidAcceleration(T, X, at, acceleration);
    const Eigen::Vector3d u = Eigen::Vector3d(fluid.x, fluid.y, fluid.z) - v;
    // Splits the relative flow along and across the axis: with t = (1, 0, 0) and u = (2, 1, 0), ua
    // is (2, 0, 0) and un is (0, 1, 0).
    const Eigen::Vector3d ua = t.dot(u) * t, un = u - ua;
    const Eigen::Vector3d a(acceleration.x, acceleration.y, acceleration.z);
    const Eigen::Vector3d an = a - t.dot(a) * t;
    // Component by component, each with its own absolute value.
    for (int c = 0; c < 3; ++c)
        force[c] += kSeaWaterDensity * kPi * r * Le * CdTangential * std::abs(ua[c]) * ua[c] +
                    kSeaWaterDensity * r * Le * CdNormal * std::abs(un[c]) * un[c] +
                    kSeaWaterDensity * kPi * r * r * Le * Cm * an[c];
}

// Each connector owns three slots of the buffer, so the returned values last until the next call
// for the same connector.
const double* CFlexibleBottomRing::Position(Kind& kind, const double* X, int index) {
    const Element& e = elements[size_t(index * kind.perConnector)];
    Eigen::Vector3d p = Eigen::Map<const Eigen::Vector3d>(X + e.pos);
    if (shape == 1) { // the square's connectors sit at the element's start
        const Eigen::Quaterniond q(X[e.theta], X[e.theta + 1], X[e.theta + 2], X[e.theta + 3]);
        // This offset equals the lever arm RingDynamics uses for the connector force on a square.
        p += q.toRotationMatrix() * Eigen::Vector3d(0, 0, -Le / 2);
    }
    for (int k = 0; k < 3; ++k)
        kind.positions[size_t(3 * index + k)] = p[k];
    return &kind.positions[size_t(3 * index)];
}

// Uses a buffer separate from the positions, so both results for one connector can be held at the
// same time.
const double* CFlexibleBottomRing::Velocity(Kind& kind, const double* X, int index) {
    const Element& e = elements[size_t(index * kind.perConnector)];
    for (int k = 0; k < 3; ++k)
        kind.velocities[size_t(3 * index + k)] = X[e.vel + k];
    return &kind.velocities[size_t(3 * index)];
}

const double* CFlexibleBottomRing::NetPos(double, const double* X, int index) {
    return Position(net, X, index);
}
const double* CFlexibleBottomRing::NetVel(double, const double* X, int index) {
    return Velocity(net, X, index);
}
const double* CFlexibleBottomRing::ChainPos(double, const double* X, int index) {
    return Position(chain, X, index);
}
const double* CFlexibleBottomRing::ChainVel(double, const double* X, int index) {
    return Velocity(chain, X, index);
}

} // namespace System
