#include "CSmoothTrajectory.h"

#include "BlockParameters.h"
#include "NumericHelpers.h"
#include "PhysicalConstants.h"

#include <algorithm>
#include <cmath>

namespace {

// The first min(count, PortWidth) signals take the given values, the others keep theirs.
// A list longer than the port is the getter's element-count error, an absent one its
// error on a request for 0 elements.
void ReadSignals(ISimObjectCreator* creator, const char* parameter, std::vector<double>& target) {
    const int width = static_cast<int>(target.size());
    const int m = std::min(creator->GetParameterSize(parameter), width);
    creator->GetDoubleArray(parameter, target.data(), m, nullptr);
}

} // namespace

CSmoothTrajectory::CSmoothTrajectory(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    const size_t width = static_cast<size_t>(PortWidth);
    out.assign(width, 0.0);
    Start.assign(width, 0.0);
    Stop.assign(width, 1.0);
    Amplitude.assign(width, 1.0);
    Bias.assign(width, 0.0);
    Phase.assign(width, 0.0);
    Period.assign(width, 10.0);
    ReadSignals(creator, "Start", Start);
    ReadSignals(creator, "Stop", Stop);
    ReadSignals(creator, "Amplitude", Amplitude);
    ReadSignals(creator, "Bias", Bias);
    ReadSignals(creator, "Phase", Phase);
    ReadSignals(creator, "Period", Period);
    for (double period : Period)
        if (period == 0.0)
            creator->RaiseParameterError("Period", "Must not be zero");
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSmoothTrajectory::Out));
}

const double* CSmoothTrajectory::Out(double T, const double*) {
    for (int i = 0; i < PortWidth; ++i) {
        const double a = ClampValue(T, Start[i], Stop[i]);
        const double s = std::sin(kTwoPi * (a - Start[i]) / Period[i] + Phase[i]);
        out[i] = Amplitude[i] * s * s * s + Bias[i];
    }
    return out.data();
}
