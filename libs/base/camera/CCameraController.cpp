#include "CCameraController.h"

#include "CKvCamera.h"
#include "ISignalPort.h"
#include "NumericHelpers.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "WaypointTimes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegToRad = 0.017453292519943295;

} // namespace

CCameraController::CCameraController(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    n = creator->GetParameterSize("Times");
    ReadWaypointList(creator, "Times", times);
    ReadWaypointList(creator, "Distance", distances);
    ReadWaypointList(creator, "Azimuth", azimuths);
    ReadWaypointList(creator, "Elevation", elevations);
    RequireIncreasingTimes(creator, "Times", times);
    points.assign(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i)
        creator->RegisterInputPort("Pos" + IntToString(i + 1), 3, &points[static_cast<size_t>(i)]);
    creator->GetDoubleDefault("PositionFilterTime", &positionFilterTime, 1.0);
    for (int i = 0; i < n; ++i) {
        azimuths[static_cast<size_t>(i)] *= kDegToRad;
        elevations[static_cast<size_t>(i)] *= kDegToRad;
    }
    // Each azimuth within pi of the one before, so the camera turns the short way round
    // (350 then 10 degrees is a turn of +20). Single precision as the camera keeps angles.
    for (size_t i = 0; i < azimuths.size(); ++i)
        if (!std::isfinite(azimuths[i]))
            creator->RaiseParameterError("Azimuth",
                                         "must be a finite angle, got " +
                                             FormatDouble("%g", azimuths[i] / kDegToRad));
    for (size_t i = 1; i < azimuths.size(); ++i) {
        double a = static_cast<float>(azimuths[i]);
        const double previous = static_cast<float>(azimuths[i - 1]);
        // Whole turns at once first, so that a large angle takes no long loop.
        if (std::abs(a - previous) > kPi)
            a -= 2.0 * kPi * std::round((a - previous) / (2.0 * kPi));
        while (a - previous > kPi)
            a -= 2.0 * kPi;
        while (a - previous < -kPi)
            a += 2.0 * kPi;
        azimuths[i] = a;
    }
}

void CCameraController::ReadWaypointList(ISimObjectCreator* creator, const char* parameter,
                                         std::vector<double>& values) {
    values.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
    const int given = creator->GetParameterSize(parameter);
    // An absent or empty list is asked for in full (one value at least), so the creator
    // names what is missing; a list longer than "Times" is asked for with n values and
    // refused.
    const int read = given == 0 ? std::max(n, 1) : std::min(given, n);
    creator->GetDoubleArray(parameter, values.data(), read, nullptr);
    for (int i = read; i < n; ++i)
        values[static_cast<size_t>(i)] = values[static_cast<size_t>(read - 1)];
    values.resize(static_cast<size_t>(n));
}

void CCameraController::RenderInit(Ogre::Root*, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    camera = creator->FindSharedResource<CKvCamera>("CKvCamera");
    segment = 0;
}

void CCameraController::ReadPoint(int waypoint, double T, const double* X, double out[3]) {
    const double* p = points[static_cast<size_t>(waypoint)]->GetValues(T, X);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

void CCameraController::RenderUpdate(double T, const double* X) {
    if (camera == nullptr)
        return;
    const int last = n - 1;
    // One segment per frame at most: after a long frame the path catches up over the next.
    if (segment < last && T > times[static_cast<size_t>(segment + 1)])
        ++segment;
    const int i0 = ClampValue(segment, 0, last);
    const int i1 = ClampValue(segment + 1, 0, last);
    ReadPoint(i1, T, X, lookAt);
    const double t0 = times[static_cast<size_t>(i0)];
    if (i0 != i1 && T <= t0 + positionFilterTime) {
        double from[3];
        ReadPoint(i0, T, X, from);
        const double glide =
            ClampValue(positionFilterTime, 0.001, times[static_cast<size_t>(i1)] - t0);
        const double s =
            0.5 * std::sin(kPi * (T - times[static_cast<size_t>(segment)]) / glide - kPi / 2) + 0.5;
        for (int k = 0; k < 3; ++k)
            lookAt[k] = (1.0 - s) * from[k] + s * lookAt[k];
    }
    if (i0 == i1) {
        // A single waypoint holds its values; the segment never runs past the lists.
        if (n == 1 || T < times[static_cast<size_t>(last)])
            drawGuard.Check(T,
                            camera->SetDistAndBearing(lookAt[0], lookAt[1], lookAt[2],
                                                      distances[i0], azimuths[i0], elevations[i0]));
        return;
    }
    // From the last waypoint time on the camera stays where the last frame left it.
    if (T >= times[static_cast<size_t>(last)])
        return;
    const size_t a = static_cast<size_t>(segment);
    const double u = (T - times[a]) / (times[a + 1] - times[a]);
    auto lerp = [u, a](const std::vector<double>& v) { return v[a] + u * (v[a + 1] - v[a]); };
    drawGuard.Check(T, camera->SetDistAndBearing(lookAt[0], lookAt[1], lookAt[2], lerp(distances),
                                                 lerp(azimuths), lerp(elevations)));
}
