/*
 * Supplies uniformly scaled random values between a minimum and a maximum per signal. The
 * constructor seeds the generator and draws a first set, which ConstRandom keeps for good. With
 * VariableRandom each state update draws a new set, and the values hold until the next one. The
 * derivative is the difference quotient between two updates, which is why the time of the last one
 * is stored.
 */
#include "CRandom.h"

#include "ISimObjectCreator.h"
#include "NumericHelpers.h"

#include <ctime>
#include <functional>

CRandom::CRandom(std::string name_, ISimObjectCreator* creator)
    : CSrcBase(std::move(name_), creator) {
    std::string type;
    creator->GetStringDefault("RandomType", &type, "VariableRandom");
    if (type == "ConstRandom")
        constant = true;
    else if (type == "VariableRandom")
        constant = false;
    else
        creator->RaiseParameterError("RandomType",
                                     "The variable must be <ConstRandom> or <VariableRandom>");
    // The calendar second alone would give two sources made in the same second the same
    // sequence; the name keeps them apart.
    const auto seconds = static_cast<uint64_t>(std::time(nullptr));
    generator.Seed(static_cast<uint32_t>(seconds ^ std::hash<std::string>()(name)));
    const std::vector<double> zeros(static_cast<size_t>(PortWidth), 0.0);
    const std::vector<double> ones(static_cast<size_t>(PortWidth), 1.0);
    minimum = zeros;
    maximum = ones;
    creator->GetDoubleArray("RandomMin", minimum.data(), PortWidth, zeros.data());
    creator->GetDoubleArray("RandomMax", maximum.data(), PortWidth, ones.data());
    samples.assign(static_cast<size_t>(PortWidth), 0.0);
    for (int i = 0; i < PortWidth; ++i) {
        // Checked before the draw, because Draw clamps to this range and needs it in order.
        if (minimum[i] > maximum[i])
            creator->RaiseParameterError("RandomMax", "RandomMax is less than RandomMin!");
        samples[i] = Draw(i);
    }
    // Gives the output valid values before the first state update.
    signal = samples;
}

void CRandom::FinalSetup(double T, const double*, ISimObjectCreator*) {
    // Reference time for the first difference quotient.
    lastTime = T;
}

double CRandom::Draw(int i) {
    // A draw of 0 gives the minimum and one of kMax the maximum.
    const double r = generator.Next();
    // Rounding may carry min + (max - min) one step past max.
    return ClampValue(minimum[i] + (maximum[i] - minimum[i]) * r / baselib::Rand15::kMax,
                      minimum[i], maximum[i]);
}

void CRandom::StateUpdate(double T, const double*, IStateUpdater*) {
    if (constant)
        return;
    for (int i = 0; i < PortWidth; ++i)
        samples[i] = Draw(i);
    for (int i = 0; i < PortWidth; ++i) {
        // Must run before signal takes the new sample, as it still needs the old one: 0.2 to 0.7
        // within 0.1 s gives 5. An update at the time already stored gives 0 instead of a division
        // by zero.
        derivative[i] = T != lastTime ? (samples[i] - signal[i]) / (T - lastTime) : 0.0;
        signal[i] = samples[i];
    }
    lastTime = T;
}
