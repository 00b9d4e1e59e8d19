/*
 * Holds one controlled current speed per depth layer and reports the resulting horizontal current
 * at a position. OdeFcn feeds each layer's error through the PID law, whose result is the rate of
 * change of that layer's speed state. StateUpdate publishes the layers' directions and limits the
 * speeds by rewriting the states. GetCurrent and FillOutputs combine the published directions with
 * the speed states, the first interpolated over depth for a position, the second layer by layer
 * for the output ports.
 */
#include "VirtualCurrentInDir.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "IStateUpdater.h"
#include "StringUtils.h"
#include "VirtualCurrent.h"
#include "system/SeaEnvironment.h"

#include <cmath>
#include <string>

VirtualCurrentInDir::VirtualCurrentInDir(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    pid.Read(creator, PidLaw::Tau::TimeConstant);
    // The list's length sets the number of layers. Despite the parameter's name, its values are
    // used as depths and not as thicknesses.
    L = creator->GetParameterSize("DepthLayerThickness");
    depths.assign(static_cast<size_t>(L > 0 ? L : 1), 0.0);
    // An absent list asks for zero elements, which the creator refuses.
    creator->GetDoubleArray("DepthLayerThickness", depths.data(), L, nullptr);
    // The depth interpolation divides by the distance between neighbouring layers.
    for (int i = 1; i < L; ++i)
        if (!(depths[i] > depths[i - 1]))
            creator->RaiseParameterError(
                "DepthLayerThickness",
                "the layer depths must increase strictly, but depth " + IntToString(i + 1) + " (" +
                    DoubleToString(depths[i], 6) + ") does not lie below depth " + IntToString(i) +
                    " (" + DoubleToString(depths[i - 1], 6) + ")");
    // A negative limit means no limit, which also holds for the two optional limits below.
    creator->GetDoubleDefault("MaximumCurrent", &maxCurrent, -1.0);

    const size_t n = static_cast<size_t>(L);
    // Three values per layer, with layer i starting at 3 · i.
    output.assign(3 * n, 0.0);
    // Two complete sets of directions, one published and one spare; StateUpdate swaps their roles.
    theta[0].assign(n, 0.0);
    theta[1].assign(n, 0.0);
    // A factor of 1 leaves the limits unscaled.
    factor.assign(n, 1.0);
    tolerance.assign(n, 0.5);
    errorPorts.assign(n, nullptr);
    directionPorts.assign(n, nullptr);
    velocityPorts.assign(n, nullptr);
    resultantPorts.assign(n, nullptr);
    currentIndex.resize(n);
    integralIndex.resize(n);
    filterIndex.resize(n);
    for (int i = 0; i < L; ++i) {
        const std::string layer = IntToString(i + 1);
        creator->RegisterInputPort("VerticalError_L" + layer, 1, &errorPorts[i]);
        creator->RegisterInputPort("PlanarDirection_L" + layer, 1, &directionPorts[i]);
        // Each layer has three states, and the indices kept here are the only way to find them in
        // X and dXdT.
        currentIndex[i] = creator->RegisterState("Current_L" + layer, 1, nullptr);
        integralIndex[i] = creator->RegisterState("IntegralError_L" + layer, 1, nullptr);
        filterIndex[i] = creator->RegisterState("ErrorDerivative_L" + layer, 1, nullptr);
        creator->RegisterIndexedOutputPort(
            "PlanarCurrent_L" + layer, 3, AsIndexedOutputFn(&VirtualCurrentInDir::GetPlanarCurrent),
            i);
    }
    creator->GetDoubleDefault("MaximumCurrentRelative", &maxRelative, -1.0);
    // Without this limit the ports stay null, so every reader of velocityPorts has to test
    // maxRelative >= 0 first.
    if (maxRelative >= 0.0)
        for (int i = 0; i < L; ++i)
            creator->RegisterInputPort("PlanarVelocity_L" + IntToString(i + 1), 1,
                                       &velocityPorts[i]);
    creator->GetDoubleDefault("MinimumResultantCurrent", &minResultant, -1.0);
    // The same rule ties resultantPorts to minResultant.
    if (minResultant >= 0.0)
        for (int i = 0; i < L; ++i)
            creator->RegisterInputPort("ResultantVelocity_L" + IntToString(i + 1), 1,
                                       &resultantPorts[i]);
    creator->GetBoolDefault("AdaptiveMaximum", &adaptive, false);
    if (adaptive)
        creator->GetDoubleArray("AdaptiveTolerance", tolerance.data(), L, nullptr);
    creator->RegisterCommonComputation(AsCommonFn(&VirtualCurrentInDir::FillOutputs), &computation);
}

VirtualCurrentInDir::~VirtualCurrentInDir() = default;

void VirtualCurrentInDir::OdeFcn(double T, const double* X, double* dXdT, bool) {
    for (int i = 0; i < L; ++i) {
        double e = errorPorts[i]->GetValues(T, X)[0];
        // The default relative limit of -1 switches the error off.
        if (maxRelative < 1e-8 || maxCurrent == 1e-8)
            e = 0.0;
        double dI, dD;
        double dC = pid.Evaluate(e, X[integralIndex[i]], X[filterIndex[i]], dI, dD);
        // While the resultant velocity is under its minimum, the current may grow but not fall.
        // With a minimum of 0.2 and a resultant of 0.15, a rate of -0.03 becomes 0 and one of 0.03
        // stays. The first test also keeps a null port from being read.
        if (minResultant >= 0.0 && dC < 0.0 && resultantPorts[i]->GetValues(T, X)[0] < minResultant)
            dC = 0.0;
        dXdT[filterIndex[i]] = dD;
        dXdT[integralIndex[i]] = dI;
        dXdT[currentIndex[i]] = dC;
    }
}

// Only states still NaN in X0 are set to 0; a state that already has a value keeps it.
void VirtualCurrentInDir::InitialConditionSetup(double, const double* X0, double* values,
                                                ISimObjectCreator*) {
    for (int i = 0; i < L; ++i)
        for (int k : {currentIndex[i], integralIndex[i], filterIndex[i]})
            if (std::isnan(X0[k]))
                values[k] = 0.0;
}

void VirtualCurrentInDir::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    // A current that no environment reports would change nothing and say nothing.
    environment = System::RequireSeaEnvironment(creator);
    environment->AddCurrentField(this);
}

// Fills the spare set of directions, publishes it, and then limits the speeds. With set 0
// published, set 1 is written and becomes the published one. The relaxed load is enough because no
// other function stores the index.
void VirtualCurrentInDir::StateUpdate(double T, const double* X, IStateUpdater* updater) {
    // Only this function writes the directions, between the evaluations; readers take the
    // published set.
    const int spare = 1 - published.load(std::memory_order_relaxed);
    for (int i = 0; i < L; ++i)
        theta[spare][i] = directionPorts[i]->GetValues(T, X)[0];
    // The release pairs with the acquire in the readers: whoever sees the new index also sees the
    // directions written before it. Publishing any earlier would expose a half-filled set.
    published.store(spare, std::memory_order_release);
    if (adaptive)
        for (int i = 0; i < L; ++i) {
            const double a = std::fabs(errorPorts[i]->GetValues(T, X)[0]);
            // An error of 0.1 against a tolerance of 0.5 gives a factor of 0.2. The test also
            // keeps the divisor above zero, as a is not negative.
            if (tolerance[i] > a)
                factor[i] = a / tolerance[i];
        }
    // Stands after the publication, because the directions have to be refreshed even when no limit
    // applies.
    if (maxCurrent < 0.0 && maxRelative < 0.0)
        return;
    for (int i = 0; i < L; ++i) {
        const int k = currentIndex[i];
        double C = X[k];
        // The speed is compared with the limit itself; only the value written is scaled.
        if (maxCurrent >= 0.0) {
            // With a limit of 2 and a factor of 0.25, a speed of 2.4 is written as 0.5, while 1.5
            // stays as it is.
            if (C < -maxCurrent)
                C = -maxCurrent * factor[i];
            else if (C > maxCurrent)
                C = maxCurrent * factor[i];
        }
        if (maxRelative >= 0.0) {
            // Here the factor scales the limit before the comparison. A relative limit of 0.1, a
            // velocity of 1.5 and a factor of 1 give 0.15, so -0.4 becomes -0.15. It works on the
            // C left by the absolute limit, so both apply.
            const double limit = maxRelative * velocityPorts[i]->GetValues(T, X)[0] * factor[i];
            if (C < -limit)
                C = -limit;
            else if (C > limit)
                C = limit;
        }
        // C began as a copy of the state, so the exact comparison tells whether a limit changed
        // it; untouched states are not rewritten.
        if (C != X[k])
            updater->SetStates(k, &C, 1);
    }
}

// Interpolates linearly between the two layers around pos.z and holds the end layers' currents
// beyond them. With a single layer, its current holds at every depth.
void VirtualCurrentInDir::GetCurrent(double, const double* X, const Vec3& pos, Vec3& out) {
    // The index is loaded once, so all directions of one call come from the same set.
    const double* th = theta[published.load(std::memory_order_acquire)].data();
    const double z = pos.z;
    out.z = 0.0;
    int below = L - 1; // the layer whose current holds at and beyond the last depth
    if (z <= depths[0]) {
        below = 0;
    } else {
        for (int j = 0; j + 1 < L; ++j)
            if (depths[j] < z && z <= depths[j + 1]) {
                // The constructor's check for strictly increasing depths keeps this divisor
                // positive. Depths 10 and 30 with z = 15 give w = 0.25, so the upper layer counts
                // for three quarters.
                const double w = (z - depths[j]) / (depths[j + 1] - depths[j]);
                const double a = X[currentIndex[j]];
                const double b = X[currentIndex[j + 1]];
                // The components are blended, not the angles, so equal speeds at 0.1 and 2 pi -
                // 0.1 meet near direction 0 and not near pi.
                out.x = (1.0 - w) * std::cos(th[j]) * a + w * std::cos(th[j + 1]) * b;
                out.y = (1.0 - w) * std::sin(th[j]) * a + w * std::sin(th[j + 1]) * b;
                return;
            }
    }
    const double C = X[currentIndex[below]];
    out.x = std::cos(th[below]) * C;
    out.y = std::sin(th[below]) * C;
}

const double* VirtualCurrentInDir::GetPlanarCurrent(double T, const double* X, int layer) {
    computation->Compute(T, X);
    return output.data() + 3 * layer;
}

// Writes each layer's x and y components, followed by the signed speed itself and not a vertical
// component. A speed of 0.5 in direction pi/2 gives about (0, 0.5, 0.5).
void VirtualCurrentInDir::FillOutputs(double, const double* X) {
    const double* th = theta[published.load(std::memory_order_acquire)].data();
    for (int i = 0; i < L; ++i) {
        const double C = X[currentIndex[i]];
        output[3 * i] = std::cos(th[i]) * C;
        output[3 * i + 1] = std::sin(th[i]) * C;
        output[3 * i + 2] = C;
    }
}
