/*
 * Models a floating ring collar as N rigid segments whose constraint solver supplies the state
 * derivatives. The constructor turns tube dimensions and moduli into masses and stiffnesses, and
 * the final setup adds the load element that needs the sea environment. In an evaluation the
 * segment positions are cached first, the net, fastening and chain points are interpolated from
 * them, the line forces are read, and then the solver runs. Heave comes from the state, from the
 * waves or from measured displacements; the last two rely on values that the per-step update
 * carries over. Contact is also found in that update, and its forces are held until the next one.
 */
#include "system/SimpleFloatingCollar.h"

#include "CEnvironment.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "rigid_elements/ConstraintSolver.h"
#include "rigid_elements/Structures/RingStructure.h"
#include "system/SeaEnvironment.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>
#include <iostream>

namespace System {

namespace {

std::string Number(double value) {
    return FormatDouble("%g", value);
}

// An angle in [0, 2 pi).
double WrapAngle(double angle) {
    // fmod keeps the sign of its argument, so a negative angle gives a negative remainder and
    // needs one turn added.
    double a = std::fmod(angle, kTwoPi);
    if (a < 0.0)
        a += kTwoPi;
    // A remainder such as -1e-20 plus 2 pi rounds to 2 pi itself, which lies outside the half-open
    // range, so it becomes 0.
    return a >= kTwoPi ? 0.0 : a;
}

} // namespace

// The order of the reads matters: the derived segment sizes need N, D and d, the connections need
// those sizes, the centre and s, and the load record at the end takes values and addresses that
// must already be settled.
SimpleFloatingCollar::SimpleFloatingCollar(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetInt("NumElements", &N);
    if (N < 3)
        creator->RaiseParameterError("NumElements", "must be at least 3, got " + IntToString(N));
    // N sizes the vectors and divides the circle, so its range is checked before either happens.
    RequireCount(*creator, "NumElements", N, 3, kMaxElements);
    auto positive = [&](const char* parameter, double& value) {
        creator->GetDouble(parameter, &value);
        RequirePositive(*creator, parameter, value);
    };
    positive("TimeConstant", timeConstant);
    positive("CollarRingDiameter", D);
    positive("CollarTubeDiameter", d);
    creator->GetDouble("CollarTubeThickness", &wall);
    // Written as a negated range so that NaN is refused too. A wall of exactly d / 2 is allowed
    // and gives a solid tube with ri = 0.
    if (!(wall > 0.0 && wall <= d / 2))
        creator->RaiseParameterError("CollarTubeThickness", "must lie in (0, " + Number(d / 2) +
                                                                "] (half the tube diameter), got " +
                                                                Number(wall));
    positive("CollarTubeMassPerMeter", massPerMeter);
    // A required count has no default, while an optional one falls back to 0, meaning no
    // connections of that kind.
    auto count = [&](const char* parameter, int& value, bool required) {
        if (required)
            creator->GetInt(parameter, &value);
        else
            creator->GetIntDefault(parameter, &value, 0);
        RequireNonNegativeCount(*creator, parameter, value, kMaxConnections);
    };
    count("NumFasteningConnections", fastening.count, false);
    count("NumNetConnections", net.count, true);
    count("NumChainConnections", chain.count, false);
    bool doubleTube = false;
    creator->GetBool("isDoubleTubeCollar", &doubleTube);
    tubes = doubleTube ? 2 : 1;
    creator->GetDoubleArray("InitialPositionNED", centre.data(), 3, nullptr);
    creator->GetDoubleDefault("E-modulus", &E, 1e9);
    // E / 2.6 is the isotropic relation E / (2 (1 + nu)) at nu = 0.3; the default E of 1e9 gives G
    // = 3.85e8.
    creator->GetDoubleDefault("G-modulus", &G, E / 2.6);
    // The joints' compliances are the inverses of the stiffnesses made from these.
    RequirePositive(*creator, "E-modulus", E);
    RequirePositive(*creator, "G-modulus", G);
    creator->GetDoubleDefault("Damping", &zeta, 0.1);
    // Wave heave is switched on by a value above 0, so the default of -1 leaves the heave to the
    // state. Measurements take precedence over it.
    creator->GetDoubleDefault("InputHeaveRAO", &heaveRAO, -1.0);
    creator->GetDoubleDefault("MaximumHeaveDelta", &maxHeaveDelta, 0.5);
    creator->GetDoubleDefault("UpdateIntervalSeconds", &updateInterval, 1.0);
    creator->GetDoubleDefault("MaximumVerticalVelocity", &maxVerticalVelocity, 0.5);
    creator->GetDoubleDefault("IntegratorTimeStep", &integratorStep, 0.01);
    // The tubes are placed at -s and +s from the ring's centre line, so their centres end up 2 s
    // apart.
    if (doubleTube)
        creator->GetDoubleDefault("DistanceBetweenTubes", &s, 0.0);

    // Segment quantities are for one tube; the factor for two tubes enters later. With N = 20 and
    // D = 50, dTheta is 0.314 rad and L is 7.85 m.
    dTheta = kTwoPi / N;
    omegaC = 1.0 / (kTwoPi * timeConstant);
    L = kPi * D / N;
    me = L * massPerMeter;
    ro = d / 2;
    ri = ro - wall;
    // The volume uses the outer diameter, hence it is what a fully submerged segment displaces,
    // not the volume of its material.
    Ve = kPi / 4 * d * d * L;

    // The offset selects where a kind attaches: the net at -s on the inner tube, the fastenings at
    // +s on the outer one and the chains at 0 on the centre line.
    ReadConnections(creator, net, net.count, -s, "Net", "PosNetConnections", "IndexNetConnections",
                    AsIndexedOutputFn(&SimpleFloatingCollar::NetPos),
                    AsIndexedOutputFn(&SimpleFloatingCollar::NetVel));
    creator->GetDoubleDefault("Cd_tangential", &CdTangential, 0.01);
    creator->GetDoubleDefault("Cd_normal", &CdNormal, 1.2);
    creator->GetDoubleDefault("WaterDensity", &rho, kSeaWaterDensity);
    creator->GetDoubleDefault("AccelerationOfGravity", &g, kGravity);
    const double caDefault[3] = {1, 2, 0}, cbDefault[3] = {0.001, 0.08, 0.001};
    creator->GetDoubleArray("Ca_addedMassArray", Ca, 3, caDefault);
    creator->GetDoubleArray("Cb_potentialDampingArray", Cb, 3, cbDefault);
    ReadConnections(creator, fastening, fastening.count, s, "Fast", "PosFasteningConnections",
                    "IndexFasteningConnections", AsIndexedOutputFn(&SimpleFloatingCollar::FastPos),
                    AsIndexedOutputFn(&SimpleFloatingCollar::FastVel));
    ReadConnections(creator, chain, chain.count, 0.0, "Chain", "PosChainConnections",
                    "IndexChainConnections", AsIndexedOutputFn(&SimpleFloatingCollar::ChainPos),
                    AsIndexedOutputFn(&SimpleFloatingCollar::ChainVel));

    // Needs dTheta, because measurements are moved onto segments.
    ReadMeasurements(creator);
    creator->GetIntDefault("NumberOfContactPoints", &contactPoints, 0);
    // The given number acts as a switch: any positive value makes every segment a contact point,
    // so 1 and 100 have the same effect.
    if (contactPoints > 0) {
        contactPoints = N; // every segment is a contact point
        creator->GetDoubleDefault("ContactUpdateFrequency", &contactInterval, 0.01);
        creator->RegisterOutputPort("ContactPosition", 3,
                                    AsOutputFn(&SimpleFloatingCollar::ContactPositionOut));
        creator->RegisterOutputPort("ContactForce", 6,
                                    AsOutputFn(&SimpleFloatingCollar::ContactForceOut));
        // Due at time 0, so the first state update already evaluates the contact.
        nextContactTime = 0.0;
        contact.ReadSetup(creator);
    }
    creator->GetIntDefault("NumberOfDeteconPoints", &detectionPoints, 0);
    if (detectionPoints > 0) {
        detectionPoints = N;
        creator->RegisterOutputPort("ClosestPosition", 3,
                                    AsOutputFn(&SimpleFloatingCollar::ClosestPositionOut));
        creator->RegisterOutputPort("ClosestDistnace", 1,
                                    AsOutputFn(&SimpleFloatingCollar::ClosestDistanceOut));
    }

    // Three values per segment, in the order x, y, z, so segment i starts at 3 * i.
    positions.assign(size_t(3 * N), 0.0);
    velocities.assign(size_t(3 * N), 0.0);
    previousZ.assign(size_t(N), 0.0);
    previousZdot.assign(size_t(N), 0.0);
    startZ.assign(size_t(N), 0.0);
    startZdot.assign(size_t(N), 0.0);
    // Registered as a common computation so that the outputs, the derivative and the drawing can
    // share one result through its Compute call.
    creator->RegisterCommonComputation(AsCommonFn(&SimpleFloatingCollar::Kinematics), &kinematics);

    solver = std::make_unique<ZoZiRaVizivevo::ConstraintSolver>(omegaC);
    // Both tubes of a double-tube collar are in every mass and stiffness.
    const double nt = tubes;
    const double area = kPi * (ro * ro - ri * ri);
    const double I = kPi / 4 * (std::pow(ro, 4) - std::pow(ri, 4));
    const double J = kPi / 2 * (std::pow(ro, 4) - std::pow(ri, 4));
    ZoZiRaVizivevo::Structures::RingStructure::Parameters record;
    record.N = N;
    record.omegaC = omegaC;
    record.zetaOmegaC = zeta * omegaC;
    record.D = D;
    record.EA = nt * E * area;
    record.K1 = 4 * nt * E * I;
    // The terms in s are the tubes' shares from lying off the centre line. Their factor nt - 1 is
    // 0 for a single tube and 1 for two, so a single tube keeps just its own E I.
    record.K2 = 4 * (2 * (nt - 1) * E * area * s * s + nt * E * I);
    record.K3 = 4 * (4 * (nt - 1) * G * area * s * s + nt * G * J);
    // Added mass counts half the segment volume. With the default Ca of 1, 2 and 0, a single tube
    // gets me + rho Ve / 2, me + rho Ve and me.
    record.m1 = nt * (me + Ca[0] * rho * Ve / 2);
    record.m2 = nt * (me + Ca[1] * rho * Ve / 2);
    record.m3 = nt * (me + Ca[2] * rho * Ve / 2);
    // J1 is the moment of a thick-walled cylinder about a crosswise axis and J3 starts from the
    // one about its length. Two tubes at distance s add 2 me s^2 to J2 and J3, but nothing to J1.
    record.J1 = nt * me * (L * L + 3 * (ri * ri + ro * ro)) / 12;
    record.J2 = record.J1 + 2 * (nt - 1) * me * s * s;
    record.J3 = nt * me * (ri * ri + ro * ro) / 2 + 2 * (nt - 1) * me * s * s;
    ring = new ZoZiRaVizivevo::Structures::RingStructure(solver.get(), creator, record, "ring");

    // The connection records and the contact arrays are passed by address, so the load element
    // sees what later evaluations write there. These members must therefore stay in place as long
    // as the solver is used.
    RingCoRiBoForces::Parameters& f = forceParameters;
    f.tubes = nt;
    f.segmentMass = me;
    f.Ca = Ca;
    f.Cb = Cb;
    f.volume = Ve;
    f.wettedArea = kPi * d * L;
    f.projectedArea = d * L;
    f.outerRadius = ro;
    f.CdNormal = CdNormal;
    f.CdTangential = CdTangential;
    f.rho = rho;
    f.g = g;
    f.heaveRAO = heaveRAO;
    f.fastening = &fastening;
    f.net = &net;
    f.chain = &chain;
    // Copied by value, so this has to come after contactPoints has been raised to N.
    f.contactCount = contactPoints;
    f.contactSegment = &contactSegment;
    f.contactReaction = contactReaction;
    f.contactPosition = contactPosition;
}

SimpleFloatingCollar::~SimpleFloatingCollar() = default;

// Reads the measurement angles, moves each onto a segment, checks that they can serve as knots of
// a closed spline, and only then registers the displacement ports.
void SimpleFloatingCollar::ReadMeasurements(ISimObjectCreator* creator) {
    creator->GetIntDefault("NumAccMeas", &measurementCount, 0);
    // A negative count is taken as 0 and means no measurements, so just the upper limit can fail
    // here.
    RequireCount(*creator, "NumAccMeas", std::max(measurementCount, 0), 0, kMaxConnections);
    if (measurementCount <= 0)
        return;
    const size_t n = static_cast<size_t>(measurementCount);
    std::vector<double> given(n);
    creator->GetDoubleArray("PosAccMeas", given.data(), measurementCount, nullptr);
    measurementAngles.resize(n);
    measurementSegments.resize(n);
    for (size_t j = 0; j < n; ++j) {
        // Each measurement stands on the segment nearest to its angle.
        measurementSegments[j] = static_cast<int>(given[j] / dTheta + 0.5);
        // The knot is the segment's angle, not the given one. With N = 20 an angle of 1.0 is 3.18
        // segments, goes to segment 3 and becomes 0.942.
        measurementAngles[j] = measurementSegments[j] * dTheta;
        std::cout << "\nAcc pos #" << j << ": " << given[j] << "\n"
                  << "Corrected" << j << ": " << measurementAngles[j] << "\n";
    }
    std::cout << "\n" << std::flush;
    // Two measurements on one segment would make a zero interval of the spline, and angles
    // out of order would leave segments without a target.
    bool increasing = measurementCount >= 3;
    for (size_t j = 1; j < n && increasing; ++j)
        increasing = measurementAngles[j] > measurementAngles[j - 1];
    // The curve closes on the first knot one turn later, so the last knot must come before that
    // point. Knots at 0.5 and 6.9 are 6.4 apart, more than 2 pi, and are refused.
    if (increasing)
        increasing = measurementAngles[n - 1] < measurementAngles[0] + kTwoPi;
    if (!increasing) {
        // Both lists are shown because distinct angles can fail after the move: with N = 20, 1.0
        // and 1.05 both land on segment 3.
        std::string list, snapped;
        for (size_t j = 0; j < n; ++j) {
            list += (j ? ", " : "") + Number(given[j]);
            snapped += (j ? ", " : "") + Number(measurementAngles[j]);
        }
        creator->RaiseParameterError(
            "PosAccMeas", "needs at least 3 angles that increase strictly within one turn "
                          "from the first once placed on their segments, got " +
                              list + " (on segments at " + snapped + ")");
    }
    // Sized before the loop hands out the addresses of its elements; resizing it afterwards would
    // leave the registered ports pointing at freed memory.
    displacementPorts.assign(n, nullptr);
    for (size_t j = 0; j < n; ++j)
        creator->RegisterInputPort("Disp" + IntToString(static_cast<int>(j + 1)), 1,
                                   &displacementPorts[j]);
    spline = std::make_unique<HeaveSpline>(measurementAngles);
}

// Fills the spline's values without fitting it, so a caller that wants to evaluate the curve must
// call Fit afterwards.
void SimpleFloatingCollar::ReadDisplacements(double T, const double* X) {
    const int n = measurementCount;
    for (int j = 0; j < n; ++j)
        spline->y[size_t(j)] = displacementPorts[size_t(j)]->GetValues(T, X)[0];
    // The extra value at the end repeats the first one, which closes the curve around the ring.
    spline->y[size_t(n)] = spline->y[0];
}

// Prepares one kind of connection: its arrays, its numbered ports, the segment each connection
// loads and its starting position on the undeformed ring.
void SimpleFloatingCollar::ReadConnections(ISimObjectCreator* creator, CollarConnections& kind,
                                           int count, double offset, const std::string& word,
                                           const std::string& angles, const std::string& indices,
                                           IndexedOutputFn pos, IndexedOutputFn vel) {
    // Set before the early return, so that a kind without connections has a count of 0 and the
    // loops over it do nothing.
    kind.count = count;
    kind.offset = offset;
    if (count <= 0)
        return;
    const size_t n = static_cast<size_t>(count);
    kind.angles.assign(n, 0.0);
    kind.segments.assign(n, 0);
    // Must have its final size before the ports are registered below, since they keep the
    // addresses of its elements.
    kind.ports.assign(n, nullptr);
    kind.forces.assign(3 * n, 0.0);
    kind.positions.assign(3 * n, 0.0);
    kind.velocities.assign(3 * n, 0.0);
    creator->GetDoubleArray(angles, kind.angles.data(), count, nullptr);
    for (int j = 0; j < count; ++j) {
        // Port names count from 1, while the index given to the output functions counts from 0.
        const std::string number = IntToString(j + 1);
        creator->RegisterIndexedOutputPort(word + "ConnectPos" + number, 3, pos, j);
        creator->RegisterIndexedOutputPort(word + "ConnectVel" + number, 3, vel, j);
        creator->RegisterInputPort(word + "ConnectForce" + number, 3, &kind.ports[size_t(j)]);
    }
    // Angles are taken into one turn, and the nearest segment of an angle within half a
    // segment below 2 pi is segment 0, so that every connection loads a segment.
    std::vector<int> defaults(n);
    for (size_t j = 0; j < n; ++j) {
        kind.angles[j] = WrapAngle(kind.angles[j]);
        // With N = 20 an angle of 6.2 is 19.74 segments, rounds to 20 and wraps to segment 0.
        defaults[j] = static_cast<int>(kind.angles[j] / dTheta + 0.5) % N;
    }
    // Given indices replace the nearest segments and are therefore range-checked below; they
    // select both the loaded segment and the pair used for interpolation.
    creator->GetIntArray(indices, kind.segments.data(), count, defaults.data());
    for (int index : kind.segments)
        if (index < 0 || index >= N)
            creator->RaiseParameterError(indices, "segment index " + IntToString(index) +
                                                      " lies outside 0 to " + IntToString(N - 1));
    // Starting values on a perfect circle around the initial centre; Kinematics overwrites them
    // with points on the moving ring.
    const double r = D / 2 + offset;
    for (size_t j = 0; j < n; ++j) {
        kind.positions[3 * j] = centre.x() + r * std::cos(kind.angles[j]);
        kind.positions[3 * j + 1] = centre.y() + r * std::sin(kind.angles[j]);
        kind.positions[3 * j + 2] = centre.z();
    }
}

// At time 0 the position comes straight from the state vector. At other times it comes from the
// cache, so UpdateSegmentCaches must have run for the same T and X, and wave or measured heave is
// included.
Eigen::Vector3d SimpleFloatingCollar::SegmentPosition(int i, double T, const double* X) const {
    if (T == 0.0)
        return Eigen::Map<const Eigen::Vector3d>(X + ring->Segments()[size_t(i)]->p);
    return Eigen::Map<const Eigen::Vector3d>(&positions[size_t(3 * i)]);
}

Eigen::Vector3d SimpleFloatingCollar::SegmentVelocity(int i, double T, const double* X) const {
    if (T == 0.0)
        return Eigen::Map<const Eigen::Vector3d>(X + ring->Segments()[size_t(i)]->u);
    return Eigen::Map<const Eigen::Vector3d>(&velocities[size_t(3 * i)]);
}

// Moves segment i horizontally outwards by e, or inwards when e is negative, and keeps its height.
// The direction runs from the midpoint of its two neighbours to the segment: with the midpoint at
// (9, 0), the segment at (10, 0) and e = 0.5, the result is (10.5, 0).
Eigen::Vector3d SimpleFloatingCollar::OffsetPoint(int i, double e, double T,
                                                  const double* X) const {
    const int before = i == 0 ? N - 1 : i - 1;
    const int after = i == N - 1 ? 0 : i + 1;
    // N / 2 is integer division, so an odd ring takes the segment just short of half a turn: for N
    // = 5, segment 4 is paired with segment 1.
    const int opposite = (i + N / 2) % N;
    const Eigen::Vector3d x = SegmentPosition(i, T, X);
    const Eigen::Vector2d m =
        0.5 * (SegmentPosition(before, T, X).head<2>() + SegmentPosition(after, T, X).head<2>());
    // On a round ring this already points outwards. Where the ring is dented inwards it points to
    // the centre, and the test against the opposite segment turns it round.
    Eigen::Vector2d h = x.head<2>() - m;
    // h points away from the ring centre, i.e. away from the opposite segment.
    if ((SegmentPosition(opposite, T, X).head<2>() - m).dot(h) > 0)
        h = -h;
    const double length = h.norm();
    // A segment exactly midway between its neighbours gives no direction, so it is returned
    // without offset instead of dividing by zero. The negated test also catches NaN.
    if (!(length > 0.0))
        return x;
    return Eigen::Vector3d(x.x() + e * h.x() / length, x.y() + e * h.y() / length, x.z());
}

// Horizontal motion is taken from the state in every mode; only the heave and its velocity may be
// replaced. FinalSetup must have run first when wave heave is on, because that branch uses the
// environment.
void SimpleFloatingCollar::UpdateSegmentCaches(double T, const double* X) {
    const bool measured = measurementCount > 0;
    const bool waveHeave = heaveRAO > 0 && !measured;
    // The wave heave approaches the local elevation by at most the change limit from the
    // heave at the start of the step before, ramped in over the first 100 s.
    const double ramp = T < 100.0 ? T / 100.0 : 1.0;
    // previousZ is read but not changed here, so repeated evaluations within one step start from
    // the same reference and do not add up.
    for (int i = 0; i < N; ++i) {
        const ZoZiRaVizivevo::RigidElement& segment = *ring->Segments()[size_t(i)];
        double* p = &positions[size_t(3 * i)];
        double* v = &velocities[size_t(3 * i)];
        const double zPrevious = previousZ[size_t(i)];
        const double zdotPrevious = previousZdot[size_t(i)];
        if (measured) {
            // The measured heave follows its spline once per step (StateUpdate).
            p[2] = zPrevious;
            v[2] = zdotPrevious;
        } else {
            p[2] = X[segment.p + 2];
            v[2] = X[segment.u + 2];
        }
        for (int k = 0; k < 2; ++k) {
            p[k] = X[segment.p + k];
            v[k] = X[segment.u + k];
        }
        if (waveHeave) {
            const Vec3 at{p[0], p[1], p[2]};
            const double eta = environment->GetWaveElevation(T, X, at);
            Vec3 fluid;
            environment->GetFluidVelocity(T, X, at, fluid);
            // With an elevation of 2, a heave RAO of 1, a previous heave of 0.2 and a limit of
            // 0.5, delta is 1.8 and sigma 0.278, a change of 0.5. At T = 50 the ramp halves it, so
            // the heave becomes 0.45.
            const double delta = eta * heaveRAO - zPrevious;
            const double sigma =
                std::abs(delta) > maxHeaveDelta ? maxHeaveDelta / std::abs(delta) : 1.0;
            p[2] = zPrevious + delta * sigma * ramp;
            v[2] = zdotPrevious + (fluid.z * heaveRAO - zdotPrevious) * sigma * ramp;
        }
    }
}

// Copies the port values into the arrays that the load element reads. It is separate from
// Kinematics because whoever supplies a force may itself ask for this collar's connection
// positions.
void SimpleFloatingCollar::ReadConnectionForces(CollarConnections& kind, double T,
                                                const double* X) {
    for (int j = 0; j < kind.count; ++j) {
        const double* f = kind.ports[size_t(j)]->GetValues(T, X);
        for (int k = 0; k < 3; ++k)
            kind.forces[size_t(3 * j + k)] = f[k];
    }
}

// Interpolates each connection linearly between the two offset segment points on either side of
// its angle. The velocity is that of the segments themselves; the offset adds nothing to it.
void SimpleFloatingCollar::UpdateConnections(CollarConnections& kind, double T, const double* X) {
    for (int j = 0; j < kind.count; ++j) {
        const double alpha = kind.angles[size_t(j)];
        int kj = kind.segments[size_t(j)];
        // Segment 0 stands for angle 2 pi as well: an angle more than half a turn above its
        // segment interpolates between segment N - 1 and segment 0.
        if (alpha / dTheta - kj > N / 2.0)
            kj += N;
        // An angle below its segment's angle uses the pair that ends there. With N = 20 and an
        // angle of 6.2 on segment 0, kj becomes 20, k is 19, next is 0 and lambda is 0.74.
        int k = alpha < kj * dTheta ? kj - 1 : kj;
        k = std::max(k, 0);
        const int next = k + 1 < N ? k + 1 : 0;
        // Lies between 0 and 1 when the segment is next to the angle. An index given far from it
        // makes this an extrapolation.
        const double lambda = (alpha - k * dTheta) / dTheta;
        const Eigen::Vector3d pk = OffsetPoint(k, kind.offset, T, X);
        const Eigen::Vector3d pn = OffsetPoint(next, kind.offset, T, X);
        const Eigen::Vector3d vk = SegmentVelocity(k, T, X);
        const Eigen::Vector3d vn = SegmentVelocity(next, T, X);
        Eigen::Map<Eigen::Vector3d>(&kind.positions[size_t(3 * j)]) = pk + (pn - pk) * lambda;
        Eigen::Map<Eigen::Vector3d>(&kind.velocities[size_t(3 * j)]) = vk + (vn - vk) * lambda;
    }
}

// The caches come first, because the connection points are built from them.
void SimpleFloatingCollar::Kinematics(double T, const double* X) {
    UpdateSegmentCaches(T, X);
    UpdateConnections(fastening, T, X);
    UpdateConnections(chain, T, X);
    UpdateConnections(net, T, X);
}

// Advances what must change once per step and not in every evaluation: the heave reference and the
// contact force. The heave comes first, so that contact is judged on the updated position.
void SimpleFloatingCollar::StateUpdate(double T, const double* X, IStateUpdater*) {
    if (measurementCount > 0) {
        ReadDisplacements(T, X);
        spline->Fit();
        // A change of the first displacement by more than 1 mm restarts the follow
        // interval.
        if (std::abs(spline->y[0] - lastFirst) > 0.001) {
            lastFirst = spline->y[0];
            // With an interval of 1 s and a step of 0.01 s, tau is 1.01 at a change and 0.51 half
            // a second later. After 1 s it is one step long, so the remaining gap is closed if the
            // speed limit allows it.
            changeTime = T;
        }
        // One follow step per engine step, towards the spline at the segment's angle,
        // reaching it by the end of the interval at most at the speed limit.
        const double tau = updateInterval + changeTime - T + integratorStep;
        for (int i = 0; i < N; ++i) {
            double& z = previousZ[size_t(i)];
            double zdot = 0.0;
            // Once the interval is over tau is no longer positive; the velocity is then 0 and the
            // heave holds until the next change, which also avoids a division by zero.
            if (tau > 1e-8)
                zdot = std::clamp((spline->Evaluate(i * dTheta) - z) / tau, -maxVerticalVelocity,
                                  maxVerticalVelocity);
            previousZdot[size_t(i)] = zdot;
            // Advances by the configured step and not by the elapsed time, so IntegratorTimeStep
            // has to match the engine's step for the heave to move at zdot.
            z += zdot * integratorStep;
        }
    } else if (heaveRAO > 0) {
        // The step's evaluations approach the elevation from the heave at the start of the
        // step before; the heave at this start is the reference of the next step.
        previousZ.swap(startZ);
        // After the swaps the previous arrays hold the start of the last step, and the start
        // arrays hold old values that the loop below overwrites.
        previousZdot.swap(startZdot);
        // Called directly rather than through the common computation, so the caches are rebuilt
        // with the swapped reference even if they were already computed for this T.
        Kinematics(T, X);
        for (int i = 0; i < N; ++i) {
            startZ[size_t(i)] = positions[size_t(3 * i + 2)];
            startZdot[size_t(i)] = velocities[size_t(3 * i + 2)];
        }
    }
    if (contactPoints > 0 && T >= nextContactTime) {
        // At most once per interval, at accepted states only; between them the collar feels
        // the last contact force. A longer engine step falls behind.
        Kinematics(T, X);
        // The pose must be current before the detection and distance calls that follow.
        contact.UpdatePose(T, X);
        EvaluateContact(T, X);
        if (detectionPoints > 0)
            EvaluateClosestDistance(T, X);
        // Adding to the due time instead of to T keeps delays from accumulating: with an interval
        // of 0.01 and steps of 0.003, the updates due at 0.01 and 0.02 run at 0.012 and 0.021.
        nextContactTime += contactInterval;
    }
}

// The line forces and the contact reaction have to be in place before Solve, since the load
// element reads them from this object's members. The derivatives are written from that solution.
void SimpleFloatingCollar::OdeFcn(double T, const double* X, double* dXdT, bool) {
    solver->ComputeInertia(T, X);
    kinematics->Compute(T, X);
    ReadConnectionForces(fastening, T, X);
    ReadConnectionForces(chain, T, X);
    ReadConnectionForces(net, T, X);
    if (contactPoints <= 0) {
        for (double& v : contactForce)
            v = 0.0;
        for (double& v : contactReaction)
            v = 0.0;
        contactSegment = 0;
    }
    solver->Solve(T, X);
    solver->WriteDerivatives(X, dXdT);
}

// Applies contact at one segment, the one that penetrates deepest, with its point taken on the +s
// side. Equal depths keep the lower index because the comparison is strict.
void SimpleFloatingCollar::EvaluateContact(double T, const double* X) {
    const double r = d / 2;
    // Starts below zero so that the first detection is accepted. P, V and C are set together with
    // a new depth, so they are valid whenever deepest is above 0.
    double deepest = -1.0;
    Eigen::Vector3d P, V, C;
    for (int i = 0; i < N; ++i) {
        const Eigen::Vector3d point = OffsetPoint(i, s, T, X);
        double delta = 0.0;
        Eigen::Vector3d at;
        if (contact.Detect(point, r, delta, at) && delta > deepest) {
            deepest = delta;
            contactSegment = i;
            P = point;
            V = SegmentVelocity(i, T, X);
            C = at;
        }
    }
    if (deepest > 0.0) {
        Eigen::Vector3d F, M;
        contact.ContactForce(P, V, deepest, C, F, M);
        for (int k = 0; k < 3; ++k) {
            contactPosition[k] = P[k];
            contactForce[k] = F[k];
            contactForce[3 + k] = M[k];
            // The collar receives the opposite of the force given at the output port. The moment
            // appears at the port alone.
            contactReaction[k] = -F[k];
        }
    } else {
        // The old force has to be cleared, or it would go on acting after the bodies have
        // separated. contactSegment may keep its last value, as the reaction there is now zero.
        for (double& v : contactForce)
            v = 0.0;
        for (double& v : contactReaction)
            v = 0.0;
        contactPosition[0] = contactPosition[1] = 0.0;
        contactPosition[2] = 1000.0;
    }
}

// The reported position is the tube's centre point at the nearest segment, while the tube radius
// is handed to the distance call. If no distance is below 1e8, the position keeps its earlier
// value.
void SimpleFloatingCollar::EvaluateClosestDistance(double T, const double* X) {
    double best = 1e8;
    for (int i = 0; i < N; ++i) {
        const Eigen::Vector3d point = OffsetPoint(i, s, T, X);
        const double distance = contact.ClosestDistance(point, d / 2);
        if (distance < best) {
            best = distance;
            for (int k = 0; k < 3; ++k)
                closestPosition[k] = point[k];
        }
    }
    closestDistance = best;
}

void SimpleFloatingCollar::InitialConditionSetup(double /*T*/, const double* /*X0*/, double* values,
                                                 ISimObjectCreator* /*creator*/) {
    ring->InitialConditions(values, centre.data());
    // Passes the initial state to the segments as well, so that they do not wait for the first
    // evaluation to get their pose.
    for (ZoZiRaVizivevo::RigidElement* segment : ring->Segments())
        segment->Update(0.0, values);
}

void SimpleFloatingCollar::FinalSetup(double /*T*/, const double* /*X0*/,
                                      ISimObjectCreator* creator) {
    environment = RequireSeaEnvironment(creator);
    // Made here and not in the constructor because it needs the environment, which is looked up
    // just above.
    new RingCoRiBoForces(solver.get(), environment, ring->Segments(), forceParameters);
}

// Computing first makes the result independent of the order in which objects read each other. The
// pointer leads into the shared array, so its values change with the next evaluation; the other
// connection outputs follow the same pattern.
const double* SimpleFloatingCollar::NetPos(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &net.positions[size_t(3 * index)];
}
const double* SimpleFloatingCollar::NetVel(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &net.velocities[size_t(3 * index)];
}
const double* SimpleFloatingCollar::FastPos(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &fastening.positions[size_t(3 * index)];
}
const double* SimpleFloatingCollar::FastVel(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &fastening.velocities[size_t(3 * index)];
}
const double* SimpleFloatingCollar::ChainPos(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &chain.positions[size_t(3 * index)];
}
const double* SimpleFloatingCollar::ChainVel(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &chain.velocities[size_t(3 * index)];
}
// Ignores the time and state asked for: this and the other contact and distance outputs return
// what the last contact update stored, without computing anything.
const double* SimpleFloatingCollar::ContactPositionOut(double, const double*) {
    return contactPosition;
}
const double* SimpleFloatingCollar::ContactForceOut(double, const double*) {
    return contactForce;
}
const double* SimpleFloatingCollar::ClosestPositionOut(double, const double*) {
    return closestPosition;
}
const double* SimpleFloatingCollar::ClosestDistanceOut(double, const double*) {
    return &closestDistance;
}

void SimpleFloatingCollar::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    creator->GetStringDefault("Material", &material, "DiffuseSpecular");
    Ogre::SceneManager* scene = root->getSceneManager("main");
    Ogre::ManualObject* strips = scene->createManualObject(name);
    if (measurementCount > 0) {
        // A sphere of 0.4 d at each measurement: 32 sectors, 16 stacks.
        Ogre::ManualObject* ball = scene->createManualObject(name + "Sphere");
        const double radius = 0.4 * d;
        ball->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST);
        // Stack 16 and sector 32 are used as well; they fall on the lower pole and back on sector
        // 0, which closes the sphere.
        auto vertex = [&](int stack, int sector) {
            const double th = stack * kPi / 16, ph = sector * kTwoPi / 32;
            const Ogre::Vector3 unit(static_cast<float>(std::sin(th) * std::sin(ph)),
                                     static_cast<float>(std::sin(th) * std::cos(ph)),
                                     static_cast<float>(std::cos(th)));
            ball->position(static_cast<float>(radius) * unit);
            ball->normal(unit);
        };
        for (int l = 0; l < 16; ++l)
            for (int k = 0; k < 32; ++k) {
                vertex(l, k);
                vertex(l + 1, k + 1);
                vertex(l + 1, k);
                vertex(l, k);
                vertex(l, k + 1);
                vertex(l + 1, k + 1);
            }
        ball->end();
        // One mesh is shared by the spheres, each of which gets its own entity and node.
        ball->convertToMesh(name + "Sphere.mesh");
        for (int j = 0; j < measurementCount; ++j) {
            Ogre::SceneNode* node =
                scene->getRootSceneNode()->createChildSceneNode(name + "Sphere" + IntToString(j));
            Ogre::Entity* entity = scene->createEntity(name + "Sphere.mesh");
            entity->setMaterialName(material);
            node->attachObject(entity);
            spheres.push_back(node);
        }
    }
    // One strip per tube, as long as the tube's share of the ring per segment, along x.
    auto strip = [&](double radius, const std::string& meshName, int firstNode) {
        // The outer strip is longer than the inner one: with D = 50, s = 0.5 and N = 20 they
        // measure 8.01 and 7.70 per segment.
        const double l = radius * kTwoPi / N;
        strips->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP);
        // Fifteen sides need sixteen vertex pairs, the last of which repeats the first to close
        // the tube.
        for (int k = 0; k <= 15; ++k) {
            const double a = k * kTwoPi / 15;
            const float c = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
            const float half = static_cast<float>(d / 2);
            strips->position(static_cast<float>(l / 2), c * half, sn * half);
            strips->normal(0, c, sn);
            strips->position(static_cast<float>(-l / 2), c * half, sn * half);
            strips->normal(0, c, sn);
        }
        strips->end();
        strips->convertToMesh(name + meshName);
        // Numbering on from firstNode keeps node names unique and puts the inner tube's nodes at 0
        // to N - 1 and the outer ones at N to 2 N - 1, the order that RenderUpdate relies on.
        for (int i = firstNode; i < firstNode + N; ++i) {
            Ogre::SceneNode* node =
                scene->getRootSceneNode()->createChildSceneNode(name + "_node" + IntToString(i));
            Ogre::Entity* entity = scene->createEntity(name + meshName);
            entity->setMaterialName(material);
            node->attachObject(entity);
            nodes.push_back(node);
        }
    };
    strip(D / 2 - s, "_inner.mesh", 0);
    strips->clear(); // the outer mesh holds the outer strip only
    strip(D / 2 + s, "_outer.mesh", N);
}

void SimpleFloatingCollar::RenderUpdate(double T, const double* X) {
    if (nodes.empty())
        return;
    kinematics->Compute(T, X);
    // Refreshes the measured values for the spheres. The spline is not refitted here; StateUpdate
    // reads and fits again before it evaluates the curve.
    if (measurementCount > 0)
        ReadDisplacements(T, X);
    // Two passes: the first only checks that Ogre can take every pose of the frame.
    for (int pass = 0; pass < 2; ++pass)
        for (int tube = 0; tube < 2; ++tube) {
            const double e = tube == 0 ? -s : s;
            for (int i = 0; i < N; ++i) {
                const Eigen::Vector3d p = OffsetPoint(i, e, T, X);
                const Eigen::Vector3d q = OffsetPoint((i + 1) % N, e, T, X);
                const Eigen::Vector3d mid = 0.5 * (p + q);
                // The strip was built along x and centred on its origin, so turning x onto p - q
                // and placing it midway makes it span the two points.
                const Eigen::Quaterniond turn =
                    Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitX(), p - q);
                if (pass == 0) {
                    // Returning in the first pass leaves all nodes at their last drawn pose, so
                    // the ring is never shown half moved.
                    if (!drawGuard.Check(
                            T, {mid.x(), mid.y(), mid.z(), turn.w(), turn.x(), turn.y(), turn.z()}))
                        return;
                    continue;
                }
                Ogre::SceneNode* node = nodes[size_t(tube * N + i)];
                node->setPosition(static_cast<float>(mid.x()), static_cast<float>(mid.y()),
                                  static_cast<float>(mid.z()));
                node->setOrientation(static_cast<float>(turn.w()), static_cast<float>(turn.x()),
                                     static_cast<float>(turn.y()), static_cast<float>(turn.z()));
            }
        }
    // The spheres have their own check before any of them moves. They stand at the horizontal
    // position of their segment but at the measured height, which can differ from the collar while
    // its heave is still following.
    for (size_t j = 0; j < spheres.size(); ++j) {
        const double* p = &positions[size_t(3 * measurementSegments[j])];
        if (!drawGuard.Check(T, {p[0], p[1], spline->y[j]}))
            return;
    }
    for (size_t j = 0; j < spheres.size(); ++j) {
        const double* p = &positions[size_t(3 * measurementSegments[j])];
        spheres[j]->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]),
                                static_cast<float>(spline->y[j]));
    }
}

} // namespace System
