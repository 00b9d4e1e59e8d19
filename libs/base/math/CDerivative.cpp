/*
 * Estimates a signal's slope from remembered samples. StateUpdate is the only writer of the
 * memory; Out only reads it, so Out may be called any number of times and at any T between
 * updates.
 */
#include "CDerivative.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

#include <limits>

CDerivative::CDerivative(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      sample{std::vector<double>(static_cast<size_t>(PortWidth), 0.0),
             std::vector<double>(static_cast<size_t>(PortWidth), 0.0)},
      sampleTime{-std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()},
      out(static_cast<size_t>(PortWidth)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CDerivative::Out));
}

void CDerivative::StateUpdate(double T, const double* X, IStateUpdater*) {
    const double* x = in->GetValues(T, X);
    // A repeated T takes neither branch and just refreshes the newest sample.
    if (T > sampleTime[1]) {
        sample[0].swap(sample[1]);
        sampleTime[0] = sampleTime[1];
    } else if (T < sampleTime[1]) {
        // The run went back (a state read anew): the older memory no longer applies.
        sampleTime[0] = -std::numeric_limits<double>::infinity();
    }
    sample[1].assign(x, x + PortWidth);
    sampleTime[1] = T;
}

const double* CDerivative::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    // With samples 1 at 0 s and 1.5 at 0.1 s, an input of 1.8 at 0.15 s uses k = 1 and gives 0.3 /
    // 0.05 = 6. At 0.1 s itself k = 0 avoids a zero divisor. An unfilled slot's time makes the
    // divisor infinite, so a finite input gives 0.
    const int k = T > sampleTime[1] ? 1 : (T > sampleTime[0] ? 0 : -1);
    for (int i = 0; i < PortWidth; ++i)
        out[i] = k < 0 ? 0.0 : (x[i] - sample[k][static_cast<size_t>(i)]) / (T - sampleTime[k]);
    return out.data();
}
