/*
 * Integrates each input value minus its running mean, with a pull towards the target states during
 * start-up and for small inputs. StateUpdate is the one place that changes the mean and the step
 * count, while OdeFcn only reads them, so repeated evaluations within a step agree. The targets
 * come from a parameter in the constructor or, with "ICFromPort", from the initial states in
 * FinalSetup.
 */
#include "IntegratorRemoveMean.h"

#include "ISignalPort.h"
#include "InitialConditionPort.h"
#include "ParameterChecks.h"

#include <cmath>

IntegratorRemoveMean::IntegratorRemoveMean(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetIntDefault("PortWidth", &n, 1);
    // Values of one port, far beyond any signal; each carries three states.
    RequireNonNegativeCount(*creator, "PortWidth", n, 1000000);
    const size_t width = static_cast<size_t>(n);
    mean.assign(width, 0.0);
    target.assign(width, 0.0);
    creator->RegisterInputPort("In", n, &in);
    creator->RegisterOutputPort("Out", n, AsOutputFn(&IntegratorRemoveMean::Out));
    creator->RegisterOutputPort("OutMean", n, AsOutputFn(&IntegratorRemoveMean::OutMean));
    bool fromPort = false;
    creator->GetBoolDefault("ICFromPort", &fromPort, false);
    if (fromPort) {
        // No initial values are given here; they come from the "IC" port during the initial
        // condition set-up.
        firstState = creator->RegisterState("State", n, nullptr);
        creator->RegisterInputPort("IC", n, &ic);
    } else {
        if (n > 0) {
            const std::vector<double> zeros(width, 0.0);
            creator->GetDoubleArray("InitialCondition", target.data(), n, zeros.data());
        }
        firstState = creator->RegisterState("State", n, target.data());
    }
    creator->GetDoubleDefault("NoiseValue", &noise, 0.0);
    creator->GetDoubleDefault("InitialTime", &initialTime, 0.0);
    creator->GetDoubleDefault("InitialRate", &initialRate, 0.0);
}

void IntegratorRemoveMean::StateUpdate(double T, const double* X, IStateUpdater*) {
    const double* u = in->GetValues(T, X);
    const double kd = static_cast<double>(k);
    // The mean is updated without storing old inputs: after two steps with mean 3, an input of 6
    // gives (2 · 3 + 6) / 3 = 4.
    for (int i = 0; i < n; ++i)
        mean[i] = (kd * mean[i] + u[i]) / (kd + 1.0);
    ++k;
}

void IntegratorRemoveMean::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* u = in->GetValues(T, X);
    for (int i = 0; i < n; ++i) {
        double r = u[i] - mean[i];
        const double pull = (target[i] - X[firstState + i]) * initialRate;
        // Through the start-up phase the input is replaced altogether, so the state moves towards
        // its target alone.
        if (T <= initialTime) {
            r = pull;
        } else if (noise > 1e-6) {
            // With noise = 0.5 and r = 0.1, d is 0.8 and the rate is 0.8 · pull + 0.02. At the
            // edge of the band d reaches 0, so the blend joins the plain input without a jump. The
            // threshold above keeps noise from being a zero divisor.
            const double d = (noise - std::fabs(r)) / noise;
            if (d > 0.0)
                r = pull * d + (1.0 - d) * r;
        }
        dXdT[firstState + i] = r;
    }
}

void IntegratorRemoveMean::InitialConditionSetup(double T, const double* X0, double* values,
                                                 ISimObjectCreator*) {
    CopyInitialConditionPort(ic, firstState, n, T, X0, values);
}

void IntegratorRemoveMean::FinalSetup(double, const double* X0, ISimObjectCreator*) {
    if (ic != nullptr)
        for (int i = 0; i < n; ++i)
            target[i] = X0[firstState + i];
}

const double* IntegratorRemoveMean::Out(double, const double* X) {
    // The n states lie side by side in X, so the output is a pointer into it and nothing is
    // copied.
    return X + firstState;
}

const double* IntegratorRemoveMean::OutMean(double, const double*) {
    return mean.data();
}
