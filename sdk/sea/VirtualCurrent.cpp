/*
 * Integrates one planar current per depth layer, driven by a PID law on that layer's two-component
 * error input. Each layer holds three state pairs: the current, the error integral and the
 * filtered error. OdeFcn fills their derivatives, and StateUpdate limits the currents before a
 * step. The currents leave as one output port per layer, through a shared buffer, and as a field
 * of the sea environment, which GetCurrent interpolates over depth straight from the state vector.
 */
#include "VirtualCurrent.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "IStateUpdater.h"

#include <algorithm>
#include <cmath>
#include <string>

VirtualCurrent::VirtualCurrent(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    pid.Read(creator, PidLaw::Tau::TimeConstant);
    N = creator->GetParameterSize("DepthLayerThickness");
    // Holds at least one element, so data() points at storage even when the list is absent.
    depths.assign(static_cast<size_t>(std::max(N, 1)), 0.0);
    // An absent list asks for zero elements, which the creator refuses.
    creator->GetDoubleArray("DepthLayerThickness", depths.data(), N, nullptr);
    creator->GetDoubleDefault("MaximumCurrent", &maxCurrent, -1.0);

    const size_t n = static_cast<size_t>(N);
    output.assign(2 * n, 0.0);
    // The creator receives the addresses of these slots below, so the vector must keep its size
    // from here on.
    errorPorts.assign(n, nullptr);
    currentIndex.resize(n);
    integralIndex.resize(n);
    filterIndex.resize(n);
    for (int i = 0; i < N; ++i) {
        const std::string layer = std::to_string(i + 1);
        creator->RegisterInputPort("PlanarError_L" + layer, 2, &errorPorts[i]);
        currentIndex[i] = creator->RegisterState("Current_L" + layer, 2, nullptr);
        integralIndex[i] = creator->RegisterState("IntegralError_L" + layer, 2, nullptr);
        filterIndex[i] = creator->RegisterState("ErrorDerivative_L" + layer, 2, nullptr);
        creator->RegisterIndexedOutputPort("PlanarCurrent_L" + layer, 2,
                                           AsIndexedOutputFn(&VirtualCurrent::GetPlanarCurrent), i);
    }
    creator->RegisterCommonComputation(AsCommonFn(&VirtualCurrent::CopyCurrentStates),
                                       &computation);
}

VirtualCurrent::~VirtualCurrent() = default;

void VirtualCurrent::OdeFcn(double T, const double* X, double* dXdT, bool) {
    for (int i = 0; i < N; ++i) {
        const double* e = errorPorts[i]->GetValues(T, X);
        const double* I = X + integralIndex[i];
        const double* F = X + filterIndex[i];
        // Evaluate returns the derivative of the current and writes those of the integral and
        // filter states through its last two arguments.
        for (int c = 0; c < 2; ++c)
            dXdT[currentIndex[i] + c] = pid.Evaluate(e[c], I[c], F[c], dXdT[integralIndex[i] + c],
                                                     dXdT[filterIndex[i] + c]);
    }
}

void VirtualCurrent::InitialConditionSetup(double, const double* X0, double* values,
                                           ISimObjectCreator*) {
    // The first element of each pair decides for both: NaN there sets the two to zero, while a
    // pair with a given start keeps it.
    for (int i = 0; i < N; ++i)
        for (int first : {currentIndex[i], integralIndex[i], filterIndex[i]})
            if (std::isnan(X0[first]))
                values[first] = values[first + 1] = 0.0;
}

CEnvironment* VirtualCurrent::AddToSeaEnvironment(ICurrentField* field,
                                                  ISimObjectCreator* creator) {
    auto* sea = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
    if (sea != nullptr)
        sea->AddCurrentField(field);
    return sea;
}

void VirtualCurrent::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment = AddToSeaEnvironment(this, creator);
}

void VirtualCurrent::StateUpdate(double, const double* X, IStateUpdater* updater) {
    // The default of -1 turns the limit off, as do zero and NaN.
    if (!(maxCurrent > 0.0))
        return;
    for (int i = 0; i < N; ++i)
        for (int c = 0; c < 2; ++c) {
            // Each component is limited alone: with a maximum of 1, the pair (1.5, -2) becomes (1,
            // -1).
            const int k = currentIndex[i] + c;
            if (X[k] < -maxCurrent) {
                const double v = -maxCurrent;
                updater->SetStates(k, &v, 1);
            } else if (X[k] > maxCurrent) {
                updater->SetStates(k, &maxCurrent, 1);
            }
        }
}

void VirtualCurrent::GetCurrent(double, const double* X, const Vec3& pos, Vec3& out) {
    const double z = pos.z;
    out.z = 0.0;
    const double* C = X + currentIndex[N - 1];
    if (z <= depths[0]) {
        C = X + currentIndex[0];
    } else {
        // With depths 10 and 30, z = 15 gives s = 0.25: three quarters of the upper layer's
        // current and one quarter of the lower's. Equal neighbouring depths match no z, so the
        // division never sees a zero gap. Below the last depth, C keeps the last layer.
        for (int j = 0; j + 1 < N; ++j)
            if (depths[j] < z && z <= depths[j + 1]) {
                const double s = (z - depths[j]) / (depths[j + 1] - depths[j]);
                const double* a = X + currentIndex[j];
                const double* b = X + currentIndex[j + 1];
                out.x = (1.0 - s) * a[0] + s * b[0];
                out.y = (1.0 - s) * a[1] + s * b[1];
                return;
            }
    }
    out.x = C[0];
    out.y = C[1];
}

const double* VirtualCurrent::GetPlanarCurrent(double T, const double* X, int layer) {
    // Runs CopyCurrentStates at most once per evaluation, so all layers' ports share one refresh
    // of the buffer.
    computation->Compute(T, X);
    return output.data() + 2 * layer;
}

void VirtualCurrent::CopyCurrentStates(double, const double* X) {
    for (int i = 0; i < N; ++i) {
        output[2 * i] = X[currentIndex[i]];
        output[2 * i + 1] = X[currentIndex[i] + 1];
    }
}
