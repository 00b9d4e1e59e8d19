/*
 * Steers the engine camera through timed waypoints whose position, yaw and pitch arrive on input
 * ports. The constructor sizes the per-waypoint vectors and registers three ports per waypoint.
 * RenderInit borrows the camera and rewinds the path; RenderUpdate then picks the current
 * waypoint, reads its ports, blends them with the next one's if asked and hands the result to
 * Place. Between two RenderInit calls the waypoint index only moves forward.
 */
#include "CCameraController2.h"

#include "CKvCamera.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "WaypointTimes.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

} // namespace

CCameraController2::CCameraController2(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetInt("NumInput", &n);
    creator->GetBoolDefault("Interpolate", &interpolate, false);
    creator->GetBoolDefault("UseDegrees", &useDegrees, false);
    if (interpolate && n < 2)
        creator->RaiseError("Parameter <Interpolate> is true with less than two <NumInput>, "
                            "\"Sorry, I cannot do that Trevo\"");
    if (n < 1)
        creator->RaiseParameterError("NumInput", "must be 1 or more, got " + IntToString(n));
    // Both bounds are tested before n is cast to size_t, where a negative value would turn into a
    // huge length.
    RequireCountAtMost(*creator, "NumInput", n, kMaxPortCount);
    times.assign(static_cast<size_t>(n), 0.0);
    creator->GetDoubleArray("Time", times.data(), n, nullptr);
    RequireIncreasingTimes(creator, "Time", times);
    positions.assign(static_cast<size_t>(n), nullptr);
    yaws.assign(static_cast<size_t>(n), nullptr);
    pitches.assign(static_cast<size_t>(n), nullptr);
    // Port names count from 1, so index 0 belongs to "Position1", "Yaw1" and "Pitch1". The vectors
    // get their full size before this loop because addresses of their elements are handed out;
    // growing them later would move the elements.
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const std::string number = IntToString(static_cast<int>(i + 1));
        creator->RegisterInputPort("Position" + number, 3, &positions[i]);
        creator->RegisterInputPort("Yaw" + number, 1, &yaws[i]);
        creator->RegisterInputPort("Pitch" + number, 1, &pitches[i]);
    }
}

void CCameraController2::RenderInit(Ogre::Root*, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    current = -1;
    camera = creator->RequireSharedResource<CKvCamera>(
        "CKvCamera", "Could not find shared resource \"CKvCamera\"");
}

double CCameraController2::ReadAngle(ISignalPort* port, double T, const double* X) const {
    const double value = port->GetValues(T, X)[0];
    // With "UseDegrees" an input of 90 becomes 90 / 57.29578 = 1.5708 rad.
    return useDegrees ? value / kDegreesPerRadian : value;
}

void CCameraController2::Place(double T, const double position[3], double yaw, double pitch) {
    // All or nothing: a camera placed but not turned would look somewhere unplanned.
    if (!drawGuard.Check(T, {position[0], position[1], position[2], yaw, pitch}))
        return;
    camera->SetPosition(position[0], position[1], position[2]);
    camera->SetBearing(yaw);
    camera->SetElevation(pitch);
}

void CCameraController2::RenderUpdate(double T, const double* X) {
    if (camera == nullptr)
        return;
    // One waypoint per frame at most.
    if (current < n - 1 && T > times[static_cast<size_t>(current + 1)])
        ++current;
    // Until the first waypoint time has passed the camera is left alone. The comparison above is
    // strict: with a first time of 0, the frame at T = 0 still moves nothing.
    if (current < 0)
        return;
    const size_t k = static_cast<size_t>(current);
    double position[3];
    // Without a following waypoint the last one holds its values.
    if (!interpolate || current == n - 1) {
        // The ports are read anew each frame, so a held waypoint still follows inputs that change.
        const double* p = positions[k]->GetValues(T, X);
        position[0] = p[0];
        position[1] = p[1];
        position[2] = p[2];
        const double yaw = ReadAngle(yaws[k], T, X);
        Place(T, position, yaw, ReadAngle(pitches[k], T, X));
        return;
    }
    // The weight of the next waypoint: times 2 and 6 with T = 3 give c = 0.25, so 75 % of waypoint
    // k and 25 % of k + 1. The divisor is positive because the constructor demands strictly
    // increasing times.
    const double c = (T - times[k]) / (times[k + 1] - times[k]);
    // T lies before the segment, as after a step back in time; the index does not go back, so the
    // camera keeps its pose.
    if (c < 0.0)
        return;
    // Copied before the next read: two ports may share one source buffer.
    const double* p = positions[k]->GetValues(T, X);
    for (int i = 0; i < 3; ++i)
        position[i] = (1.0 - c) * p[i];
    const double* q = positions[k + 1]->GetValues(T, X);
    for (int i = 0; i < 3; ++i)
        position[i] += c * q[i];
    const double pitch0 = ReadAngle(pitches[k], T, X);
    const double pitch1 = ReadAngle(pitches[k + 1], T, X);
    const double yaw0 = ReadAngle(yaws[k], T, X);
    const double yaw1 = ReadAngle(yaws[k + 1], T, X);
    Place(T, position, (1.0 - c) * yaw0 + c * yaw1, (1.0 - c) * pitch0 + c * pitch1);
}
