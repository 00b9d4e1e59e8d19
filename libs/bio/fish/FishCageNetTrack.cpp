// The inspection of the net: the tracked point, the panels and their marking.
#include "FishCageNetTrack.h"

#include "CPrintDuringExec.h"
#include "CageFile.h"
#include "DynamicColouredMesh.h"
#include "FishCageDisplay.h"
#include "FishCageGeometry.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "IStateUpdater.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

namespace Fish {

namespace {

// Keeps a tracked point moving along the inside of a net cage and records which net panels it has
// inspected. ReadPanelFile fills the panel table once the net's node counts are known. After that,
// UpdatePoint refreshes the tracked point with each derivative, StateUpdate corrects its states
// before a step, and RenderPanels runs a timed pass that marks, colours and draws the panels. The
// pass works from NetTrackPointCopy, which trails NetTrackPoint by limited moves and carries over
// to the next pass. Panel statuses also persist between passes, whereas the inspected area is
// summed afresh in each.
const int kMaxPanels = 1000000;

} // namespace

void FishCageNetTrack::ReadPanelFile(ISimObjectCreator* creator, const std::string& name) {
    CageFile file(creator, "NetPanelInputFile " + name, name);
    if (!file.IsOpen())
        creator->RaiseError("Indicated NetPanelInputFile not found: " + ShownPath(name));
    PanelCount = file.Int("expected the panel count");
    // Panels cover the net's triangles: more than a million are no net of 65536 nodes.
    if (PanelCount < 1 || PanelCount > kMaxPanels)
        file.Fail("the panel count must be from 1 to " + IntToString(kMaxPanels) + ", got " +
                  IntToString(PanelCount));
    Panels.assign(9 * static_cast<size_t>(PanelCount), 0);
    // Corners of N or more name top point index - N.
    const int corners = net.NodeCount + net.TopNodeCount;
    for (int p = 0; p < PanelCount; ++p) {
        const std::string what = "expected the eight numbers of panel " + IntToString(p) + " of " +
                                 IntToString(PanelCount);
        int* panel = &Panels[9 * static_cast<size_t>(p)];
        panel[0] = -1;
        for (int k = 0; k < 8; ++k) {
            if (k > 0)
                file.Separator(what);
            panel[1 + k] = file.Int(what);
        }
        for (int k = 1; k <= 4; ++k)
            if (panel[k] < 0 || panel[k] >= corners)
                file.Fail("panel " + IntToString(p) + " names corner " + IntToString(panel[k]) +
                          ", not below " + IntToString(corners));
        // InspectedCell divides by both counts, so zero must be refused here.
        if (panel[6] < 1 || panel[8] < 1)
            file.Fail("panel " + IntToString(p) + " must have at least one row and one column");
    }
    PanelsPerRow = file.Int("expected the number of panels per row");
    if (PanelsPerRow < 1)
        file.Fail("the number of panels per row must be at least 1, got " +
                  IntToString(PanelsPerRow));
    // Integer division drops an incomplete last row: 10 panels at 4 per row give 2 rows.
    PanelRows = PanelCount / PanelsPerRow;
    PanelArea.resize(static_cast<size_t>(PanelCount));
    for (int p = 0; p < PanelCount; ++p)
        PanelArea[static_cast<size_t>(p)] = file.Double(
            "expected the area of panel " + IntToString(p) + " of " + IntToString(PanelCount));
    InspectedArea = 0.0;
}

// With a non-negative third initial time, the point sits on a circle inside the net until the
// second time and then follows its integrated states. With a negative one, the input gives x and y
// directly. Before the first time the copy is reset as well, so the render passes start from the
// same place. On the early return dX is left untouched.
void FishCageNetTrack::UpdatePoint(double t, const double* X, double* dX) {
    if (!NetTrack || !NetTrackHeadingToPosition)
        return;
    const double t0 = NetTrackInitialTime[0], t1 = NetTrackInitialTime[1],
                 t2 = NetTrackInitialTime[2];
    // h[0] is the heading, h[1] and h[2] the velocity in the heading's frame, h[3] the depth, h[4]
    // the angle around the cage and h[5] the distance kept inside the net. h[6] and h[7] are read
    // only when the third initial time is negative.
    const double* h = NetTrackHeading->GetValues(t, X);
    const double o = CageOrientation, psi = h[0] - o;
    if (t2 >= 0.0) {
        if (t < t1) {
            // With a cage radius of 25 m, h[5] = 2 and h[4] equal to the cage orientation, the
            // point lies 23 m from the top centre along x.
            NetTrackPoint[0] =
                std::cos(h[4] - o) * (net.CageRadius - h[5]) + net.InitialPosition[0];
            NetTrackPoint[1] =
                std::sin(h[4] - o) * (net.CageRadius - h[5]) + net.InitialPosition[1];
            if (t < t0) {
                const double copy[6] = {NetTrackPoint[0], NetTrackPoint[1], h[3], 0.0, 0.0, psi};
                std::copy(copy, copy + 6, NetTrackPointCopy);
            }
        } else {
            NetTrackPoint[0] = X[NetTrackStateIndex];
            NetTrackPoint[1] = X[NetTrackStateIndex + 1];
        }
    } else {
        NetTrackPoint[0] = h[6];
        NetTrackPoint[1] = h[7];
        if (t < t0) {
            const double copy[6] = {h[6], h[7], h[3], 0.0, 0.0, psi};
            std::copy(copy, copy + 6, NetTrackPointCopy);
        }
    }
    NetTrackPoint[2] = h[3];
    NetTrackPoint[3] = NetTrackPoint[4] = 0.0;
    NetTrackPoint[5] = psi;
    // The heading turns the tracked point's velocity about z.
    V3 velocity;
    if (UseQuaternion)
        velocity = Eigen::Quaterniond(Eigen::AngleAxisd(psi, V3::UnitZ())) * V3(h[1], h[2], 0.0);
    else
        velocity = V3(std::cos(psi) * h[1] - std::sin(psi) * h[2],
                      std::sin(psi) * h[1] + std::cos(psi) * h[2], 0.0);
    // Overwritten at every derivative, so FollowPanel sees the latest distance and angles, not
    // those of the start.
    std::copy(h, h + 6, NetTrackHeadingInitial);
    // The shift of the top centre since the previous call must be taken before the old centre is
    // overwritten below; StateUpdate adds it to the states.
    NetTrackCentre[2] = net.InitialPosition[0] - NetTrackCentre[0];
    NetTrackCentre[3] = net.InitialPosition[1] - NetTrackCentre[1];
    NetTrackCentre[0] = net.InitialPosition[0];
    NetTrackCentre[1] = net.InitialPosition[1];
    for (int k = 0; k < 3; ++k)
        dX[NetTrackStateIndex + k] = velocity[k];
}

// Zeroes the three derivatives so that the states stay put; an index of -1 means there are none to
// write.
void FishCageNetTrack::HoldState(double* dX) const {
    if (NetTrackStateIndex >= 0)
        std::fill(dX + NetTrackStateIndex, dX + NetTrackStateIndex + 3, 0.0);
}

// Only x and y are set, because the depth comes from the heading input. It relies on the point and
// the centre shift left by the latest UpdatePoint, and does nothing from the third initial time
// onwards.
void FishCageNetTrack::StateUpdate(double t, const double* X, IStateUpdater* updater) const {
    if (!NetTrack || !NetTrackHeadingToPosition || !(t < NetTrackInitialTime[2]))
        return;
    double values[2];
    if (t < NetTrackInitialTime[0]) {
        // Held on its start position.
        values[0] = NetTrackPoint[0];
        values[1] = NetTrackPoint[1];
    } else {
        // Carried along with the cage's top centre.
        values[0] = X[NetTrackStateIndex] + NetTrackCentre[2];
        values[1] = X[NetTrackStateIndex + 1] + NetTrackCentre[3];
    }
    updater->SetStates(NetTrackStateIndex, &values[0], 1);
    updater->SetStates(NetTrackStateIndex + 1, &values[1], 1);
}

// The count rises by one per pass, so a count that lags behind the time gives a pass on each call
// until it catches up. With an interval of 2 s and a count of 0, the calls at and just after 2 s
// both run a pass, and the next waits for 4 s.
void FishCageNetTrack::RenderPanels(double t, const double* X, DynamicColouredMesh& surface,
                                    bool marking) {
    if (t < NetTrackTimeInterval) {
        // Out of sight, 1000 m deep.
        const V3 A(1, 1, 1000), B(1, 0, 1000), Cc(0, 0, 1000), D(0, 1, 1000);
        // Each panel owns 12 consecutive vertices from 12 k: two triangles, each with two sides.
        // The inner call returns where the second triangle starts.
        for (int k = 0; k < PanelCount; ++k)
            BothSides(surface, BothSides(surface, 12 * k, A, B, Cc), A, Cc, D);
    } else if (t >= NetTrackCount * NetTrackTimeInterval) {
        TrackPanels(t, X, surface, marking);
        ++NetTrackCount;
    }
}

// Statuses 200, 300 and 1000 have fixed opaque colours. The others run from the configured colour
// at 0 through blue at 50, green at 70 and yellow at 90 to red at 100, with the configured alpha;
// the pieces meet at their ends. A status of 60 gives half green and half blue.
void FishCageNetTrack::PanelColour(int s, float rgba[4]) const {
    const double* c = NetTrackColor;
    double r, g, b, a = c[3];
    if (s == 200) {
        r = 1, g = 1, b = 0, a = 1;
    } else if (s == 300) {
        r = 1, g = 0, b = 0, a = 1;
    } else if (s == 1000) {
        r = g = b = 0, a = 1;
    } else {
        // Statuses above 100 take the colour of 100.
        const double v = std::min(100, std::max(0, s));
        if (v <= 50) {
            const double f = v / 50.0;
            r = c[0] * (1 - f), g = c[1] * (1 - f), b = c[2] + (1 - c[2]) * f;
        } else if (v <= 70) {
            r = 0, g = (v - 50) / 20, b = 1 - (v - 50) / 20;
        } else if (v <= 90) {
            r = (v - 70) / 20, g = 1, b = 0;
        } else {
            r = 1, g = 1 - (v - 90) / 10, b = 0;
        }
    }
    rgba[0] = static_cast<float>(r);
    rgba[1] = static_cast<float>(g);
    rgba[2] = static_cast<float>(b);
    rgba[3] = static_cast<float>(a);
}

void FishCageNetTrack::TrackPanels(double t, const double* X, DynamicColouredMesh& surface,
                                   bool marking) {
    // Must come before the copy is read into c, since with the position input this call overwrites
    // the copy too.
    const V3 p = TrackedPoint(t, X);
    const int identity =
        NetIdentify ? static_cast<int>(std::trunc(NetIdentifyNum->GetValues(t, X)[0])) : 0;
    InspectedArea = 0.0;
    double best = 1e8;
    Cell nearest;
    nearest.centre = V3::Zero();
    const V3 c(NetTrackPointCopy[0], NetTrackPointCopy[1], NetTrackPointCopy[2]);
    for (int k = 0; k < PanelCount; ++k) {
        int* panel = &Panels[9 * static_cast<size_t>(k)];
        const Cell cell = InspectedCell(panel, t, X);
        const V3& M = cell.centre;
        const double distance = (M - (k == 0 ? p : c)).norm();
        if (distance < best) {
            best = distance;
            nearest = cell;
        }
        // Marking comes before drawing, so a panel inspected in this pass is drawn and counted in
        // the area at once.
        if (marking)
            MarkPanel(panel, (M - c).norm(), identity);
        if (panel[0] >= 0)
            DrawPanel(surface, k, cell);
    }
    // With the position input, TrackedPoint has already set the copy, so there is nothing to
    // steer.
    if (!NetTrackHeadingToPosition || PanelCount == 0)
        return;
    FollowPanel(p, c, nearest);
}

V3 FishCageNetTrack::TrackedPoint(double t, const double* X) {
    if (NetTrackHeadingToPosition)
        return V3(NetTrackPoint[0], NetTrackPoint[1], NetTrackPoint[2]);
    // The port's point turned into the cage's frame.
    const double* in = NetTrackPosition->GetValues(t, X);
    V3 turned;
    if (UseQuaternion) {
        // Eigen's constructor takes the scalar part first, which is the order of the stored array.
        const Eigen::Quaterniond q(OrientationQuaternion[0], OrientationQuaternion[1],
                                   OrientationQuaternion[2], OrientationQuaternion[3]);
        turned = q * V3(in[0], in[1], in[2]);
    } else {
        const double* m = OrientationMatrix; // by column
        turned = V3(m[0] * in[0] + m[3] * in[1] + m[6] * in[2],
                    m[1] * in[0] + m[4] * in[1] + m[7] * in[2],
                    m[2] * in[0] + m[5] * in[1] + m[8] * in[2]);
    }
    const double point[6] = {turned.x(), turned.y(), turned.z(),
                             in[3],      in[4],      in[5] - CageOrientation};
    std::copy(point, point + 6, NetTrackPoint);
    std::copy(point, point + 6, NetTrackPointCopy);
    return turned;
}

// ReadPanelFile has bounded the corners, so i - N is a valid top point index.
V3 FishCageNetTrack::PanelCorner(int i, double t, const double* X) const {
    const int N = net.NodeCount;
    if (i < N)
        return net.NodePositions[static_cast<size_t>(i)];
    double point[3];
    net.TopConnectionPoint(i - N, t, X, point);
    return V3(point[0], point[1], point[2]);
}

// Interpolates bilinearly between the panel's four corners: f runs from P1 to P4 over the columns,
// g from P1 to P2 over the rows. Row 1 of 4 and column 0 of 2 give g from 0.25 to 0.5 and f from 0
// to 0.5.
FishCageNetTrack::Cell FishCageNetTrack::InspectedCell(const int* panel, double t,
                                                       const double* X) const {
    const V3 P1 = PanelCorner(panel[1], t, X), P2 = PanelCorner(panel[2], t, X),
             P3 = PanelCorner(panel[3], t, X), P4 = PanelCorner(panel[4], t, X);
    const double rows = panel[6], columns = panel[8];
    const auto S = [&](double f, double g) {
        const V3 E1 = P1 + f * (P4 - P1), E2 = P2 + f * (P3 - P2);
        // Building a V3 forces the evaluation here; a returned Eigen expression would refer to the
        // local E1 and E2 after they are gone.
        return V3(E1 + g * (E2 - E1));
    };
    const double f0 = panel[7] / columns, f1 = (panel[7] + 1) / columns;
    const double g0 = panel[5] / rows, g1 = (panel[5] + 1) / rows;
    Cell cell;
    // The corners go round the perimeter; DrawPanel's split along a diagonal and FollowPanel's fan
    // of triangles both depend on it.
    cell.corners[0] = S(f0, g0);
    cell.corners[1] = S(f0, g1);
    cell.corners[2] = S(f1, g1);
    cell.corners[3] = S(f1, g0);
    cell.centre = (cell.corners[0] + cell.corners[1] + cell.corners[2] + cell.corners[3]) / 4.0;
    return cell;
}

// The distance to the net divided by the cosine is the reach along the cone's edge: at -2 m and a
// cosine of 0.8 it is 2.5 m, so a centre 2.4 m away is marked and one 2.6 m away is not. Only
// status -1 can be marked inspected, so the first identity stays, but a touch replaces any status.
// The default cosine of -1 marks nothing as inspected.
void FishCageNetTrack::MarkPanel(int* panel, double delta, int identity) const {
    if (panel[0] == -1 && delta < NetTrackDistance && ObstacleNetDistance < 0.0 &&
        std::abs(ObstacleNetDistance) / NetTrackCosHalfAngle > delta)
        panel[0] = NetIdentify ? identity : 0;
    if (ObstacleNetDistance >= 0.0 && delta <= 0.45)
        panel[0] = 1000; // touched
}

void FishCageNetTrack::DrawPanel(DynamicColouredMesh& surface, int k, const Cell& cell) {
    const int* panel = &Panels[9 * static_cast<size_t>(k)];
    InspectedArea += PanelArea[static_cast<size_t>(k)];
    float rgba[4];
    PanelColour(panel[0], rgba);
    const Ogre::ColourValue colour(rgba[0], rgba[1], rgba[2], rgba[3]);
    const V3 &A = cell.corners[0], &B = cell.corners[1], &Cc = cell.corners[2],
             &D = cell.corners[3];
    int at = BothSides(surface, 12 * k, A, B, Cc, colour);
    BothSides(surface, at, A, Cc, D, colour);
}

// Projects p onto the vertical plane through the panel's centre, then backs off against the normal
// by the wanted distance. With n = (1, 0, 0), M = (25, 0, 5), p = (22, 1, 5) and 2 m wanted, the
// target is (23, 1, 5); from c = p and a limit of 0.1 m the copy becomes (22.1, 1, 5).
void FishCageNetTrack::FollowPanel(const V3& p, const V3& c, const Cell& nearest) {
    // Along the nearest panel at the wanted distance, at most NetTrackMaxMove per pass.
    const V3& M = nearest.centre;
    const V3* bestCorners = nearest.corners;
    V3 n = V3::Zero();
    for (int k = 0; k < 4; ++k) {
        // Triangles without area have no direction and are left out of the sum.
        const V3 face = (bestCorners[k] - M).cross(bestCorners[(k + 1) % 4] - M);
        if (face.norm() > 0.0)
            n += face.normalized();
    }
    n /= 4.0;
    // Dropping the vertical part keeps the offset horizontal, so a sloping panel does not change
    // the depth. For a horizontal panel n becomes zero and the target is p itself.
    n.z() = 0.0;
    if (n.norm() > 0.0)
        n.normalize();
    const V3 target = p - ((p - M).dot(n)) * n - NetTrackHeadingInitial[5] * n;
    V3 step = target - c;
    if (step.norm() > NetTrackMaxMove)
        step *= NetTrackMaxMove / step.norm();
    for (int k = 0; k < 3; ++k)
        NetTrackPointCopy[k] = c[k] + step[k];
    // The normal's angle plus the input's offset between its heading h[0] and its angle around the
    // cage h[4].
    double heading =
        std::atan2(n.y(), n.x()) + NetTrackHeadingInitial[0] - NetTrackHeadingInitial[4];
    if (heading < 0.0)
        heading += 2.0 * kPi;
    NetTrackPointCopy[5] = heading;
    NetTrackPointCopy[3] = NetTrackPoint[3];
    NetTrackPointCopy[4] = NetTrackPoint[4];
}

} // namespace Fish
