#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

class DynamicColouredMesh;
class ISignalPort;
class ISimObjectCreator;
class IStateUpdater;

namespace Fish {

class FishCageGeometry;

// The inspection of a net cage by a vehicle that follows the net: the tracked point, moved
// by the heading input ("NetTrackHeading", states "NetTrackState") or given by the position
// input ("NetTrackPosition"), and the net's panels of the panel file, each marked with the
// status of its inspection once the tracked point has come near enough to it, looking at it
// within the inspection cone.
class FishCageNetTrack {
public:
    explicit FishCageNetTrack(const FishCageGeometry& net_) : net(net_) {}
    FishCageNetTrack(const FishCageNetTrack&) = delete;
    FishCageNetTrack& operator=(const FishCageNetTrack&) = delete;

    // Every panel's status starts at -1 (not inspected); errors name the file.
    void ReadPanelFile(ISimObjectCreator* creator, const std::string& name);
    // The tracked point after a derivative, and the derivative of its states.
    void UpdatePoint(double t, const double* X, double* dX);
    void HoldState(double* dX) const;
    // Before each step: holds the tracked point on its start, or moves it with the top.
    void StateUpdate(double t, const double* X, IStateUpdater* updater) const;
    // One render pass of the panels: out of sight before the first tracking interval, then a
    // tracking pass once per interval; marking is whether the panels may be marked now.
    void RenderPanels(double t, const double* X, DynamicColouredMesh& surface, bool marking);
    // The colour of a panel status.
    void PanelColour(int status, float rgba[4]) const;

    bool NetTrack = false;
    double NetTrackTimeInterval = 0.0; // [s]
    int NetTrackCount = 0;
    double NetTrackDistance = 0.0; // [m]
    ISignalPort* NetTrackPosition = nullptr;
    double NetTrackCosHalfAngle = -1.0;
    bool NetIdentify = false;
    ISignalPort* NetIdentifyNum = nullptr;
    bool NetTrackHeadingToPosition = false;
    ISignalPort* NetTrackHeading = nullptr;
    int NetTrackStateIndex = -1;
    double NetTrackPoint[6] = {};
    double NetTrackPointCopy[6] = {};
    double NetTrackHeadingInitial[6] = {};
    double NetTrackMaxMove = 0.1; // [m]
    double NetTrackCentre[4] = {};
    double NetTrackInitialTime[3] = {1.0, 1.0, 1.0};
    double NetTrackColor[4] = {0.0, 0.0, 1.0, 1.0};
    // The signed distance of the population's obstacle from the net [m].
    double ObstacleNetDistance = 0.0;
    double CageOrientation = 0.0; // [rad]
    bool UseQuaternion = false;
    double OrientationQuaternion[4] = {1.0, 0.0, 0.0, 0.0};
    double OrientationMatrix[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; // by column
    int PanelCount = 0;
    int PanelsPerRow = 0;
    int PanelRows = 0;
    std::vector<int> Panels;       // 9 per panel: status, four corners, row, rows, column, columns
    std::vector<double> PanelArea; // [m^2]
    double InspectedArea = 0.0;    // [m^2]

private:
    // The inspected cell of a panel: its corners in drawing order and its centre [m].
    struct Cell {
        Eigen::Vector3d corners[4];
        Eigen::Vector3d centre;
    };

    // Marks and draws the panels and steers the tracked point along the nearest one.
    void TrackPanels(double t, const double* X, DynamicColouredMesh& surface, bool marking);
    // The steps of TrackPanels, in order.
    // The point steered to, or the position input turned into the cage's frame.
    Eigen::Vector3d TrackedPoint(double t, const double* X);
    // A net node, or past the nodes a top connection point.
    Eigen::Vector3d PanelCorner(int i, double t, const double* X) const;
    Cell InspectedCell(const int* panel, double t, const double* X) const;
    // Marks a panel inspected when the tracked point, delta from its cell's centre [m], sees
    // it within the cone, or touched when the obstacle is on the net.
    void MarkPanel(int* panel, double delta, int identity) const;
    void DrawPanel(DynamicColouredMesh& surface, int k, const Cell& cell);
    // Moves the tracked point p (its last copy c) along the nearest panel.
    void FollowPanel(const Eigen::Vector3d& p, const Eigen::Vector3d& c, const Cell& nearest);

    const FishCageGeometry& net;
};

} // namespace Fish
