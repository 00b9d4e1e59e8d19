/*
 * Sets up a net cage with its bottom ring and carries it through a simulation run. SetUp reads
 * parameters and files in a fixed order, since later steps build on the nodes, step size and Tau
 * that earlier ones leave behind. At each evaluation NetDerivative refreshes the shared Geometry
 * from the state vector, has Dynamics solve for the accelerations and write the derivatives, and
 * then updates outputs and timed node files from the same refreshed geometry. Rendering runs
 * beside this: RenderInit builds Display, and RenderUpdate does nothing until it exists.
 */
#include "FishCage.h"

#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "DynamicColouredMesh.h"
#include "FishCageDisplay.h"
#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "RunFiles.h"
#include "StringUtils.h"
#include "TimeReached.h"

#include <OgreRoot.h>
#include <algorithm>
#include <cmath>
#include <fstream>

namespace Fish {

namespace {

// Ports of one kind (connections, output points, drag bands): far beyond any cage.
const int kMaxPorts = 100000;

} // namespace

// Ring, Dynamics and Track are built on the one Geometry, and Dynamics on Ring as well. C++
// constructs members in the order of their declaration, so the class should keep Geometry ahead of
// the other three and Ring ahead of Dynamics.
FishCage::FishCage() : Ring(Geometry), Dynamics(Geometry, Ring), Track(Geometry) {}

// Defaulted here, where FishCageDisplay is a complete type, because the unique_ptr Display needs
// the full type to delete it.
FishCage::~FishCage() = default;

// The order of the calls matters. The first four reads supply flags, radius, solidity and skirt
// depth to the geometry steps; the steps after the node file index into Geometry.NodePositions.
// Inputs and states are also registered in this sequence, so moving a call changes the order in
// which the creator sees them.
void FishCage::SetUp(ISimObjectCreator* creator) {
    ReadTopAndBottomModes(creator);
    ReadNetMaterial(creator);
    ReadSkirtAndDrag(creator);
    std::string nodeFile, meshFile;
    creator->GetString("CageNodeFile", &nodeFile);
    creator->GetString("CageMeshFile", &meshFile);
    ReadTankFlow(creator);

    ReadNodes(creator, nodeFile);
    SetUpTopPoints(creator);
    SetUpSkirtAndLoadDepth(creator);
    Geometry.ReadMeshFile(creator, meshFile);
    Geometry.LumpTwineAreas(Dynamics.NetSolidity);
    SetUpVolume(creator);
    Geometry.AddTopAndApexAreas(Dynamics.NetSolidity);
    Geometry.BuildGrid();
    SetUpNetOutPoint(creator);
    SetUpNetOutPoints(creator);
    Geometry.FillCellTables();

    // Comes before SetUpBottomRing, which copies StepSize and Tau into Ring; a later read would
    // leave the ring with old values.
    ReadStepAndTau(creator);
    Geometry.SetMeshSize(Dynamics.NetSolidity);
    Dynamics.SetNetStiffness();
    RegisterNetStates(creator);
    SetUpBottomRing(creator);
    SetUpRingOutPoint(creator);
    SetUpInitialOutputs();
    SetUpPortLinks(creator);
    SetUpChains(creator);
    SetUpRingInputsAndDragBands(creator);
    // Sets Track.CageOrientation, which SetUpNetTrack subtracts from the initial angles, so the
    // two calls cannot be swapped.
    ReadOrientation(creator);
    SetUpNetTrack(creator);
    ReadNodeFileOutput(creator);
    // May come back null, in which case OpenSeriesFile leaves out its warning.
    Logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
    Dynamics.SizeWorkData();
}

void FishCage::ReadTopAndBottomModes(ISimObjectCreator* creator) {
    // The winch inputs come first of all.
    creator->RegisterInputPort("WinchLength", 1, &Dynamics.WinchLength);
    creator->RegisterInputPort("WinchSpeed", 1, &Dynamics.WinchSpeed);
    creator->RegisterInputPort("WinchTime", 1, &Dynamics.WinchTime);
    creator->GetBoolDefault("ExternalTopConnection", &Geometry.ExternalTopConnection, false);
    creator->GetBoolDefault("ExternalTopBody", &Geometry.ExternalTopBody, false);
    const double zero3[3] = {0.0, 0.0, 0.0};
    creator->GetDoubleArray("InitialPosition", Geometry.InitialPosition, 3, zero3);
    creator->GetBoolDefault("CheckBottomEdge", &Geometry.CheckBottomEdge, false);
    creator->GetBoolDefault("ModelBottom", &Geometry.ModelBottom, true);
    // Both pointers stay null until SetEnvironment hands the same environment to Dynamics and
    // Ring.
    Dynamics.Environment = nullptr;
    Ring.Environment = nullptr;
}

void FishCage::ReadNetMaterial(ISimObjectCreator* creator) {
    double diameter = 50.0;
    creator->GetDoubleDefault("CageDiameter", &diameter, 50.0);
    Geometry.CageRadius = 0.5 * diameter;
    // The node file decides the columns and rings; these two are read and not used.
    int nodesCircumference = 30, nodesVertical = 4;
    creator->GetIntDefault("CageNodesCircumference", &nodesCircumference, 30);
    creator->GetIntDefault("CageNodesVertical", &nodesVertical,
                           static_cast<int>(nodesCircumference / 7.5));
    FishCageDynamics& d = Dynamics;
    creator->GetDoubleDefault("NetMaterialDensity", &d.NetMaterialDensity, 1125.0);
    creator->GetDoubleDefault("NetSolidity", &d.NetSolidity, 0.25);
    creator->GetDoubleDefault("NetTwineDiameter", &d.NetTwineDiameter, 0.0025);
    creator->GetDoubleDefault("NetElasticModulus", &d.NetElasticModulus, 1e10);
    creator->GetDoubleDefault("BottomForce", &d.BottomForce, 981.0);
    // A negative BottomForce is a switch, not a load: the force is then expected as a vector from
    // an input port.
    if (d.BottomForce < 0.0)
        creator->RegisterInputPort("BottomConnectionForce", 3, &d.BottomConnectionForce);
    creator->GetDoubleDefault("VelocityReductionFactor", &d.VelocityReductionFactor, 0.0);
    // The masses, drag areas and bar stiffnesses of the net come from these, and the screen
    // formulas divide by 1 - solidity. A solidity of 0 is a net without twine: no node mass,
    // no bar stiffness, and a net matrix that cannot be factorised.
    RequirePositive(*creator, "CageDiameter", diameter);
    RequirePositive(*creator, "NetMaterialDensity", d.NetMaterialDensity);
    RequirePositive(*creator, "NetTwineDiameter", d.NetTwineDiameter);
    RequirePositive(*creator, "NetElasticModulus", d.NetElasticModulus);
    // The negated form also catches NaN, which would pass a test for being out of range. The check
    // precedes the division by 1 - solidity below.
    if (!(d.NetSolidity > 0.0 && d.NetSolidity < 1.0))
        creator->RaiseParameterError("NetSolidity", "must be above 0 and below 1, got " +
                                                        DoubleToString(d.NetSolidity, 6));
    // With Sn = 0.25 the fraction is 0.25 * 1.75 / (2 * 0.75 * 0.75) = 0.389. The factor's default
    // of 0 leaves the coefficient at 0, so the deficit has to be asked for.
    const double Sn = d.NetSolidity;
    // Velocity deficit behind a screen of solidity Sn, scaled by the user's factor.
    d.VelocityReductionCoefficient =
        Sn * (2.0 - Sn) / (2.0 * (1.0 - Sn) * (1.0 - Sn)) * d.VelocityReductionFactor;
}

void FishCage::ReadSkirtAndDrag(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("SkirtDepth", &Geometry.SkirtDepth, -1.0);
    // Stays -1 unless SetUpSkirtAndLoadDepth finds a positive skirt depth; the default depth of -1
    // therefore means a cage without a skirt.
    Geometry.SkirtNode = -1;
    // Takes x and y from InitialPosition, so ReadTopAndBottomModes has to run first.
    Geometry.SkirtPoint[0] = Geometry.InitialPosition[0];
    Geometry.SkirtPoint[1] = Geometry.InitialPosition[1];
    Geometry.SkirtPoint[2] = Geometry.SkirtDepth;
    const double skirtDefaults[2] = {1.0, 1.0};
    creator->GetDoubleArray("SkirtCD", Dynamics.SkirtCD, 2, skirtDefaults);
    const double cdDefaults[3] = {1e8, 1e8, 1e8};
    creator->GetDoubleArray("InputCD", Dynamics.InputCD, 3, cdDefaults);
}

void FishCage::ReadTankFlow(ISimObjectCreator* creator) {
    creator->GetBoolDefault("IsSmallTank", &Geometry.IsSmallTank, false);
    creator->GetBoolDefault("UseDummyTankVel", &Geometry.UseDummyTankVel, false);
    creator->GetDoubleDefault("U_RadialMax", &Geometry.U_RadialMax, 0.0);
    creator->GetDoubleDefault("U_UzConst", &Geometry.U_UzConst, 0.0);
}

void FishCage::ReadNodes(ISimObjectCreator* creator, const std::string& nodeFile) {
    Geometry.ReadNodeFile(creator, nodeFile);
    // The default is the mesh size as it stands right after the node file is read, before SetUp
    // calls SetMeshSize.
    creator->GetDoubleDefault("TopConnectionLength", &Geometry.TopConnectionLength,
                              Geometry.MeshSize);
}

// Chooses where the top of the net is held. An external body wins over external connections when
// both flags are set; with neither, no ports are registered and no top points are made here.
void FishCage::SetUpTopPoints(ISimObjectCreator* creator) {
    FishCageGeometry& g = Geometry;
    const int T = g.TopNodeCount;
    // Point k of count on the cage's top circle, starting on the x axis: with 40 points, k = 10
    // lies at 90 degrees, one radius from the centre along y.
    const auto onTopCircle = [&g](int k, int count) {
        const double a = 2.0 * kPi * k / count;
        return Vector3(g.InitialPosition[0] + g.CageRadius * std::cos(a),
                       g.InitialPosition[1] + g.CageRadius * std::sin(a), g.InitialPosition[2]);
    };
    if (g.ExternalTopBody) {
        const double zero3[3] = {0.0, 0.0, 0.0};
        double body[3];
        creator->GetDoubleArray("InitialBodyPosition", body, 3, zero3);
        // The offset from the body's initial position to the cage's, fixed here from the initial
        // values: a cage at x = 10 on a body at x = 4 has an offset of 6.
        for (int k = 0; k < 3; ++k)
            Dynamics.TopBodyOffset[k] = g.InitialPosition[k] - body[k];
        creator->RegisterInputPort("TopInBodyPos", 3, &Dynamics.TopInBodyPos);
        creator->RegisterInputPort("TopInBodyQuat", 4, &Dynamics.TopInBodyQuat);
        std::fill(std::begin(Dynamics.TopBodyLoad), std::end(Dynamics.TopBodyLoad), 0.0);
        g.TopPoints.clear();
        for (int k = 0; k < T; ++k)
            g.TopPoints.push_back(onTopCircle(k, T));
    } else if (g.ExternalTopConnection) {
        // A reference into Geometry, so the value read below is stored there directly.
        int& M = g.ExternalTopConnectionNumber;
        creator->GetIntDefault("ExternalTopConnectionNumber", &M, T);
        if (M < 1)
            creator->RaiseParameterError("ExternalTopConnectionNumber",
                                         "must be at least 1, got " + IntToString(M));
        RequireCount(*creator, "ExternalTopConnectionNumber", M, 1, kMaxPorts);
        // The vectors get their final size before any element's address is handed to the creator;
        // growing them afterwards would move the elements and leave those addresses dangling.
        g.TopInPosPorts.assign(static_cast<size_t>(M), nullptr);
        g.TopInVelPorts.assign(static_cast<size_t>(M), nullptr);
        for (int k = 0; k < M; ++k) {
            creator->RegisterInputPort("TopInPos" + IntToString(k + 1), 3,
                                       &g.TopInPosPorts[static_cast<size_t>(k)]);
            creator->RegisterInputPort("TopInVel" + IntToString(k + 1), 3,
                                       &g.TopInVelPorts[static_cast<size_t>(k)]);
        }
        Dynamics.TopConnectionForce.assign(3 * static_cast<size_t>(T), 0.0);
        // With fewer connections than top nodes, several nodes share one: 32 nodes on 8
        // connections gives 4 per connection. The division is an integer one and drops any
        // remainder.
        if (M < T) {
            g.NodesPerTopConnection = T / M;
            g.TopCirclePoints.clear();
            // Runs to T inclusive, and k % T makes the last point equal the first. The list has T
            // + 1 points and closes the circle, so point k + 1 exists for every top node k.
            for (int k = 0; k <= T; ++k)
                g.TopCirclePoints.push_back(onTopCircle(k % T, T));
            g.TopPoints = g.TopCirclePoints;
        }
    }
}

void FishCage::SetUpSkirtAndLoadDepth(ISimObjectCreator* creator) {
    // Needs the node positions, which is why this waits until after ReadNodes although the depth
    // was read earlier.
    if (Geometry.SkirtDepth > 0.0)
        Geometry.SkirtNode = Geometry.LastNodeAbove(Geometry.SkirtDepth);
    // The depth of the last node serves as the default and is overwritten by the parameter if one
    // is given.
    double depthToOutput = Geometry.NodePositions.back().z();
    creator->GetDoubleDefault("DepthToOutput", &depthToOutput, depthToOutput);
    Dynamics.DepthOutputNode = Geometry.LastNodeAbove(depthToOutput);
}

void FishCage::SetUpVolume(ISimObjectCreator* creator) {
    creator->GetBoolDefault("CalculateCageVolume", &CalculateCageVolume, false);
    if (CalculateCageVolume) {
        // The volume at setup is the reference for the ratio that UpdateOutputs computes. Without
        // the option all three values are 0, and UpdateOutputs does not divide by them because it
        // tests the same flag.
        InitialCageVolume = CageVolume = Geometry.Volume();
        CageVolumeRatio = 1.0;
    } else {
        InitialCageVolume = CageVolume = CageVolumeRatio = 0.0;
    }
}

void FishCage::SetUpNetOutPoint(ISimObjectCreator* creator) {
    const int C = Geometry.NodesPerRing;
    const double netOutDefaults[2] = {0.0, 5.0};
    double netOut[2];
    creator->GetDoubleArray("NetOutPos", netOut, 2, netOutDefaults);
    // The upper end is excluded because the columns close on themselves: with 30 columns 29.5 is
    // accepted, between the last column and the first, while 30 is rejected. NaN is rejected too.
    if (!(netOut[0] >= 0.0 && netOut[0] < C))
        creator->RaiseParameterError("NetOutPos", "the column position must lie in [0, " +
                                                      IntToString(C) + "), got " +
                                                      DoubleToString(netOut[0], 6));
    NetOut = Geometry.PointAtColumn(netOut[0], netOut[1]);
}

void FishCage::SetUpNetOutPoints(ISimObjectCreator* creator) {
    ReadCount(creator, "NumNetOutPos", NumNetOutPos);
    const size_t count = static_cast<size_t>(NumNetOutPos);
    // Sized even for a count of 0, so the loops over the points and their 3 coordinates each
    // simply find nothing to do.
    NetOutPoints.assign(count, NetPoint());
    NetOutPositions.assign(3 * count, 0.0);
    if (NumNetOutPos == 0)
        return;
    std::vector<double> angles(count), depths(count);
    creator->GetDoubleArray("RadNetOut", angles.data(), NumNetOutPos, nullptr);
    creator->GetDoubleArray("DepthNetOut", depths.data(), NumNetOutPos, nullptr);
    // These points are given by angle and depth, unlike the single NetOut point, which is given by
    // column and depth.
    for (size_t k = 0; k < count; ++k)
        NetOutPoints[k] = Geometry.PointAtAngle(angles[k], depths[k]);
}

void FishCage::ReadStepAndTau(ISimObjectCreator* creator) {
    // The rate of the step-consistent updates follows the fixed step by default.
    double& h = Dynamics.StepSize;
    auto* options = creator->FindSharedResource<CIntegratorOptionsBase>("CIntegratorOptions");
    // A missing options object is treated like a step of 0.
    h = options != nullptr ? options->stepSize : 0.0;
    if (h > 0.0) {
        // For a step of 0.01 the default is 1 / (2 * pi * 0.01) = 15.9, so halving the step
        // doubles the rate. Without a positive step no default can be derived, and Tau is read as
        // a parameter without one.
        creator->GetDoubleDefault("Tau", &Dynamics.Tau, 1.0 / (2.0 * kPi * h));
    } else {
        h = 0.0;
        creator->GetDouble("Tau", &Dynamics.Tau);
    }
    RequirePositive(*creator, "Tau", Dynamics.Tau);
}

void FishCage::RegisterNetStates(ISimObjectCreator* creator) {
    const int N = Geometry.NodeCount;
    // Three values per node in node order, x, y, z. NetDerivative relies on this layout when it
    // turns an offset back into a node number.
    std::vector<double> initial(3 * static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < 3; ++k)
            initial[3 * static_cast<size_t>(i) + k] =
                Geometry.NodePositions[static_cast<size_t>(i)][k];
    Geometry.NetPositionIndex = creator->RegisterState("NetPosition", 3 * N, initial.data());
    // The buffer is used again for the velocities: the net starts at rest.
    std::fill(initial.begin(), initial.end(), 0.0);
    Geometry.NetVelocityIndex = creator->RegisterState("NetVelocity", 3 * N, initial.data());
}

void FishCage::SetUpBottomRing(ISimObjectCreator* creator) {
    // A solid torus of major radius R and tube radius r.
    const double radius = Geometry.CageRadius;
    // Each default builds on the value before it, whether given or itself a default. A cage of
    // diameter 50 has major 55, R = 27.5 and minor 0.1375; the chains then span 2.5 outwards and
    // 2.5 down, which makes them 3.54 long.
    double major = 2.2 * radius;
    creator->GetDoubleDefault("BottomRingMajorDiameter", &major, major);
    double minor = 0.0025 * major;
    creator->GetDoubleDefault("BottomRingMinorDiameter", &minor, minor);
    const double R = 0.5 * major, r = 0.5 * minor;
    double submergedWeight = 4000.0 * FishCageBottomRing::TorusVolume(R, r); // [kg]
    creator->GetDoubleDefault("BottomRingSubmergedWeight", &submergedWeight, submergedWeight);
    double ringCageDiameter = 2.0 * radius;
    creator->GetDoubleDefault("BottomRingCageDiameter", &ringCageDiameter, ringCageDiameter);
    // By default as deep as the horizontal gap between ring and net is wide, so the chains hang at
    // 45 degrees.
    double ringCageDepth = std::abs(R - 0.5 * ringCageDiameter);
    creator->GetDoubleDefault("BottomRingCageDepth", &ringCageDepth, ringCageDepth);
    Ring.BottomChainLength = std::hypot(R - 0.5 * ringCageDiameter, ringCageDepth);

    Ring.SetBody(R, r, submergedWeight);
    // Copies, not references: a later change of Dynamics.Tau or StepSize would not reach the ring.
    Ring.Tau = Dynamics.Tau;
    Ring.StepSize = Dynamics.StepSize;
    const double firstBottomDepth =
        Geometry.NodePositions[static_cast<size_t>(Geometry.BottomNodes[0])].z();
    Ring.Position[0] = Geometry.InitialPosition[0];
    Ring.Position[1] = Geometry.InitialPosition[1];
    // Depths count downwards as positive, so the ring hangs below the net's bottom edge: an edge
    // at 15 and a ring depth of 2.5 put it at 17.5. The first bottom node stands for the whole
    // edge.
    Ring.Position[2] = ringCageDepth + firstBottomDepth;
    // Position, then the identity quaternion with w first, then six zeros for the velocities: the
    // ring starts level and at rest.
    const double states[13] = {Ring.Position[0],
                               Ring.Position[1],
                               Ring.Position[2],
                               1.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0};
    Ring.StateIndex = creator->RegisterState("BottomRingPQVW", 13, states);
    // Follows SetBody and the setting of Position, so that the points are placed for the ring's
    // actual size and start.
    Ring.PlaceRingPoints();
}

void FishCage::SetUpRingOutPoint(ISimObjectCreator* creator) {
    // Between the ring and the bottom-ring nodes.
    const int columns = std::min(Geometry.NodesPerRing, Geometry.BottomNodeCount);
    const double ringOutDefaults[2] = {0.0, 0.1};
    double ringOut[2];
    creator->GetDoubleArray("RingOutPos", ringOut, 2, ringOutDefaults);
    if (!(ringOut[0] >= 0.0 && ringOut[0] < columns))
        creator->RaiseParameterError("RingOutPos", "the column position must lie in [0, " +
                                                       IntToString(columns) + "), got " +
                                                       DoubleToString(ringOut[0], 6));
    Ring.SetOutputPoint(ringOut);
}

// Gives the outputs values that match the initial geometry, so that they can be read before the
// first derivative evaluation.
void FishCage::SetUpInitialOutputs() {
    if (Geometry.ModelBottom) {
        for (int k = 0; k < 3; ++k)
            BottomTipPosition[k] = Geometry.NodePositions.back()[k];
    } else {
        // Without a modelled bottom there is no tip node, and the point on the cage's axis at the
        // bottom depth takes its place. UpdateOutputs later uses the mean of the bottom nodes
        // instead.
        BottomTipPosition[0] = Geometry.InitialPosition[0];
        BottomTipPosition[1] = Geometry.InitialPosition[1];
        BottomTipPosition[2] = Geometry.BottomDepth;
    }
    std::fill(std::begin(BottomTipVelocity), std::end(BottomTipVelocity), 0.0);
    Geometry.Interpolate(NetOut, NetOutPosition);
    for (int k = 0; k < NumNetOutPos; ++k)
        Geometry.Interpolate(NetOutPoints[static_cast<size_t>(k)],
                             &NetOutPositions[3 * static_cast<size_t>(k)]);
}

void FishCage::ReadCount(ISimObjectCreator* creator, const char* parameter, int& out) {
    creator->GetIntDefault(parameter, &out, 0);
    // The upper limit keeps a mistyped count from allocating vectors and registering ports without
    // bound.
    RequireNonNegativeCount(*creator, parameter, out, kMaxPorts);
}

void FishCage::ReadNodeIndices(ISimObjectCreator* creator, const char* parameter, int count,
                               std::vector<int>& out) {
    const int N = Geometry.NodeCount;
    out.assign(static_cast<size_t>(count), 0);
    creator->GetIntArray(parameter, out.data(), count, nullptr);
    // Node numbers start at 0: in a net of 120 nodes 119 is the last one accepted. The later setup
    // uses these numbers as indices without testing them again.
    for (int node : out)
        if (node < 0 || node >= N)
            creator->RaiseParameterError(parameter, "node " + IntToString(node) +
                                                        " is not a node below " + IntToString(N));
}

void FishCage::SetUpPortLinks(ISimObjectCreator* creator) {
    // The bottom-ring mode, the nodes linked to ports, the drag-coefficient outputs and the
    // stiffness inputs.
    FishCageDynamics& d = Dynamics;
    creator->GetDoubleDefault("BottomRingForce", &Ring.BottomRingForce, -1.0);
    creator->GetBoolDefault("PortPositionToForce", &d.PortPositionToForce, false);
    // In this mode the ports bring in positions and velocities and the cage answers with
    // connection forces; PortForceToPosition below is the reverse. The two flags are read
    // independently, so both may be on.
    if (d.PortPositionToForce) {
        ReadCount(creator, "PortInPosNum", d.PortInPosNum);
        ReadNodeIndices(creator, "PortInPosIndex", d.PortInPosNum, d.PortInPosIndex);
        creator->GetDoubleDefault("PortInPosConnectionLength", &d.PortInPosConnectionLength, 0.5);
        const size_t count = static_cast<size_t>(d.PortInPosNum);
        d.PortConnectionForce.assign(3 * count, 0.0);
        // Sized before the loop takes the elements' addresses, for the same reason as the top
        // connection ports. The port names count from 1, the vectors from 0.
        d.PortInPosPorts.assign(count, nullptr);
        d.PortInVelPorts.assign(count, nullptr);
        for (size_t k = 0; k < count; ++k) {
            const std::string number = IntToString(static_cast<int>(k) + 1);
            creator->RegisterInputPort("PortInPos" + number, 3, &d.PortInPosPorts[k]);
            creator->RegisterInputPort("PortInVel" + number, 3, &d.PortInVelPorts[k]);
        }
    }
    creator->GetBoolDefault("PortForceToPosition", &d.PortForceToPosition, false);
    if (d.PortForceToPosition) {
        ReadCount(creator, "PortInForceNum", d.PortInForceNum);
        ReadNodeIndices(creator, "PortInForceIndex", d.PortInForceNum, d.PortInForceIndex);
        const size_t count = static_cast<size_t>(d.PortInForceNum);
        d.PortForceNodePosition.assign(3 * count, 0.0);
        d.PortForceNodeVelocity.assign(3 * count, 0.0);
        d.PortInForcePorts.assign(count, nullptr);
        for (size_t k = 0; k < count; ++k) {
            // Starts each linked node's position output at its place in the net; the velocity
            // output stays at 0, in line with the net's initial state.
            const Vector3& p = Geometry.NodePositions[static_cast<size_t>(d.PortInForceIndex[k])];
            for (int a = 0; a < 3; ++a)
                d.PortForceNodePosition[3 * k + a] = p[a];
            creator->RegisterInputPort("PortInForce" + IntToString(static_cast<int>(k) + 1), 3,
                                       &d.PortInForcePorts[k]);
        }
    }
    creator->GetBoolDefault("PortDragCoefficient", &d.PortDragCoefficient, false);
    if (d.PortDragCoefficient) {
        // Four values per top node, set here to 1, x, y and 0. The coordinates come from the
        // initial node positions.
        d.TopDragCoefficient.assign(4 * static_cast<size_t>(Geometry.TopNodeCount), 0.0);
        for (int j = 0; j < Geometry.TopNodeCount; ++j) {
            const Vector3& p =
                Geometry
                    .NodePositions[static_cast<size_t>(Geometry.TopNodes[static_cast<size_t>(j)])];
            double* entry = &d.TopDragCoefficient[4 * static_cast<size_t>(j)];
            entry[0] = 1.0;
            entry[1] = p.x();
            entry[2] = p.y();
        }
        d.NodeDragCoefficient.assign(static_cast<size_t>(Geometry.NodeCount), 0.0);
    }
    creator->GetBoolDefault("RigidCage", &Geometry.RigidCage, false);
    creator->GetBoolDefault("InNetStiffness", &d.InNetStiffness, false);
    if (d.InNetStiffness)
        creator->RegisterInputPort("AddNetStiffness", 1, &d.AddNetStiffness);
    creator->GetBoolDefault("InRingStiffness", &Ring.InRingStiffness, false);
    if (Ring.InRingStiffness)
        creator->RegisterInputPort("AddRingStiffness", 1, &Ring.AddRingStiffness);
}

void FishCage::SetUpChains(ISimObjectCreator* creator) {
    // Chains and ring points driven by ports, or the chain point masses.
    FishCageBottomRing& ring = Ring;
    const int B = Geometry.BottomNodeCount;
    creator->GetBoolDefault("ExternalChain", &ring.ExternalChain, false);
    creator->GetBoolDefault("ExternalBottomRing", &ring.ExternalBottomRing, false);
    // With an external ring one chain serves three bottom nodes, so the count must divide evenly:
    // 30 nodes make 10 chains, while 31 would leave one node without a chain.
    if (ring.ExternalBottomRing && B % 3 != 0)
        creator->RaiseParameterError("ExternalBottomRing",
                                     "needs a number of bottom-ring nodes divisible by 3, got " +
                                         IntToString(B));
    ring.ChainCount = ring.ExternalBottomRing ? B / 3 : B;
    const size_t chains = static_cast<size_t>(ring.ChainCount);
    // Registers a position and a velocity port per chain, alternating between the two. It captures
    // chains by reference and therefore has to come after ChainCount is settled.
    const auto registerPairs = [&](const char* position, const char* velocity,
                                   std::vector<ISignalPort*>& positions,
                                   std::vector<ISignalPort*>& velocities) {
        positions.assign(chains, nullptr);
        velocities.assign(chains, nullptr);
        for (size_t k = 0; k < chains; ++k) {
            const std::string number = IntToString(static_cast<int>(k) + 1);
            creator->RegisterInputPort(position + number, 3, &positions[k]);
            creator->RegisterInputPort(velocity + number, 3, &velocities[k]);
        }
    };
    if (ring.ExternalChain) {
        creator->GetIntDefault("ExternalChainDepthIndex", &ring.ExternalChainDepthIndex, -1);
        // The last bottom node, shifted by that many rings, must still be a node. With 30 per
        // ring, 30 bottom nodes and 120 nodes, index 3 reaches 119 and passes; index 4 would reach
        // 149. The default of -1 skips the test.
        if (ring.ExternalChainDepthIndex >= 0 &&
            B - 1 + ring.ExternalChainDepthIndex * Geometry.NodesPerRing >= Geometry.NodeCount)
            creator->RaiseParameterError("ExternalChainDepthIndex",
                                         "ring " + IntToString(ring.ExternalChainDepthIndex) +
                                             " has no node for every bottom-ring node");
        creator->GetDouble("ExternalChainLength", &ring.ExternalChainLength);
        creator->GetDoubleDefault("ExternalChainStiffness", &ring.ExternalChainStiffness, 1e7);
        registerPairs("ChainPos", "ChainVel", ring.ChainPosPorts, ring.ChainVelPorts);
    }
    if (ring.ExternalBottomRing) {
        registerPairs("BottomRingPos", "BottomRingVel", ring.BottomRingPosPorts,
                      ring.BottomRingVelPorts);
    } else {
        // Without an external ring, each chain's lower end is a point mass with its own state. The
        // masses start evenly spread on the ring's major circle, at the depth SetUpBottomRing
        // chose, so that step must have run.
        std::vector<double> initial(3 * chains, 0.0);
        for (size_t k = 0; k < chains; ++k) {
            const double a = 2.0 * kPi * static_cast<double>(k) / ring.ChainCount;
            initial[3 * k] = Geometry.InitialPosition[0] + ring.MajorRadius * std::cos(a);
            initial[3 * k + 1] = Geometry.InitialPosition[1] + ring.MajorRadius * std::sin(a);
            initial[3 * k + 2] = ring.Position[2];
        }
        ring.RingStatePosIndex =
            creator->RegisterState("RingStatePos", 3 * ring.ChainCount, initial.data());
        std::fill(initial.begin(), initial.end(), 0.0);
        ring.RingStateVelIndex =
            creator->RegisterState("RingStateVel", 3 * ring.ChainCount, initial.data());
        // Mass less displaced mass, shared equally: 3000 over 30 chains makes 100 each. The next
        // defaults follow the value in use, so giving a mass of 200 alone also sets the added mass
        // and the damping to 200.
        const double ringWeight = ring.Mass - ring.DisplacedMass;
        creator->GetDoubleDefault("RingStateMass", &ring.RingStateMass,
                                  ringWeight / ring.ChainCount);
        creator->GetDoubleDefault("RingStateAddedMass", &ring.RingStateAddedMass,
                                  ring.RingStateMass);
        creator->GetDoubleDefault("RingStateDamping", &ring.RingStateDamping,
                                  ring.RingStateAddedMass);
    }
    // Three components per chain, sized for external and internal rings alike.
    ring.ChainForce.assign(3 * chains, 0.0);
    ring.ChainDepthForce.assign(3 * chains, 0.0);
    ring.ChainWork.assign(3 * chains, 0.0);
}

void FishCage::SetUpRingInputsAndDragBands(ISimObjectCreator* creator) {
    // The ring's pose from ports; depth bands of added drag.
    creator->GetBoolDefault("BottomRingInputState", &Ring.BottomRingInputState, false);
    if (Ring.BottomRingInputState) {
        creator->RegisterInputPort("BottomRingInPos", 3, &Ring.BottomRingInPos);
        creator->RegisterInputPort("BottomRingInVel", 3, &Ring.BottomRingInVel);
    }
    FishCageDynamics& d = Dynamics;
    ReadCount(creator, "InCDNum", d.InCDNum);
    const size_t bands = static_cast<size_t>(d.InCDNum);
    // All three vectors are sized together and share the index k; for a count of 0 they are empty
    // and the depth array is not asked for.
    d.InCDDepth.assign(bands, 0.0);
    d.InCDNode.assign(bands, -1);
    d.AddCD.assign(bands, nullptr);
    if (d.InCDNum > 0)
        creator->GetDoubleArray("InCDDepth", d.InCDDepth.data(), d.InCDNum, nullptr);
    for (size_t k = 0; k < bands; ++k) {
        creator->RegisterInputPort("AddCD" + IntToString(static_cast<int>(k) + 1), 1, &d.AddCD[k]);
        // The depth is turned into a node index once, from the initial node positions; it does not
        // follow the net as it deforms.
        d.InCDNode[k] = Geometry.LastNodeAbove(d.InCDDepth[k]);
    }
}

void FishCage::ReadOrientation(ISimObjectCreator* creator) {
    // The output interval of the volume and the cage's orientation about z.
    creator->GetDoubleDefault("OutputTimeInterval", &OutputTimeInterval, 0.1);
    OutputCount = 0;
    FishCageNetTrack& track = Track;
    double orientationDeg = 0.0;
    creator->GetDoubleDefault("CageOrientationDeg", &orientationDeg, 0.0);
    creator->GetBoolDefault("UseQuaternion", &track.UseQuaternion, false);
    const double o = orientationDeg * kPi / 180.0;
    track.CageOrientation = o;
    // Fills one of two forms of the same rotation, chosen by UseQuaternion. The other form is not
    // set here, so code that applies the rotation has to test the flag.
    if (track.UseQuaternion) {
        // The rotation by -CageOrientation about z.
        track.OrientationQuaternion[0] = std::cos(-0.5 * o);
        track.OrientationQuaternion[1] = 0.0;
        track.OrientationQuaternion[2] = 0.0;
        track.OrientationQuaternion[3] = std::sin(-0.5 * o);
    } else {
        // Stored column by column. At 90 degrees co = 0 and so = 1, so the first column is (0, -1,
        // 0): the x axis turns to -y, the same rotation by minus the orientation as the
        // quaternion.
        const double co = std::cos(o), so = std::sin(o);
        const double byColumn[9] = {co, -so, 0.0, so, co, 0.0, 0.0, 0.0, 1.0};
        std::copy(std::begin(byColumn), std::end(byColumn), track.OrientationMatrix);
    }
}

void FishCage::SetUpNetTrack(ISimObjectCreator* creator) {
    // Net inspection tracking and its panel file.
    FishCageNetTrack& track = Track;
    creator->GetBoolDefault("NetTrack", &track.NetTrack, false);
    // The tracking parameters and the panel file are only asked for when tracking is on; the later
    // steps in this function may therefore assume it is.
    if (!track.NetTrack)
        return;
    creator->GetDouble("NetTrackTimeInterval", &track.NetTrackTimeInterval);
    track.NetTrackCount = 0;
    creator->GetBoolDefault("NetTrackHeadingToPosition", &track.NetTrackHeadingToPosition, false);
    const double* centre = Geometry.InitialPosition;
    // Two ways to get the tracking point: from a state of this object driven by an 8-value heading
    // input, or directly from a 6-value position input.
    if (track.NetTrackHeadingToPosition) {
        creator->RegisterInputPort("NetTrackHeading", 8, &track.NetTrackHeading);
        const double zero6[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        double* initial = track.NetTrackHeadingInitial;
        creator->GetDoubleArray("NetTrackHeadingInitial", initial, 6, zero6);
        const double o = track.CageOrientation;
        // initial[4] is an angle in the outer frame and initial[5] a distance inward from the net.
        // With a radius of 25, a distance of 2, no orientation and an angle of pi / 2, the start
        // lies 23 from the centre along y.
        const double a = initial[4] - o;
        const double rho = Geometry.CageRadius - initial[5];
        const double start[3] = {rho * std::cos(a) + centre[0], rho * std::sin(a) + centre[1],
                                 initial[3]};
        track.NetTrackStateIndex = creator->RegisterState("NetTrackState", 3, start);
        // Position followed by three angles, of which only the last is non-zero: the initial
        // heading, turned into the cage's frame like the angle above.
        const double point[6] = {start[0], start[1], start[2], 0.0, 0.0, initial[0] - o};
        std::copy(std::begin(point), std::end(point), track.NetTrackPoint);
        std::copy(std::begin(point), std::end(point), track.NetTrackPointCopy);
        creator->GetDoubleDefault("NetTrackMaxMove", &track.NetTrackMaxMove, 0.1);
        track.NetTrackCentre[0] = centre[0];
        track.NetTrackCentre[1] = centre[1];
        track.NetTrackCentre[2] = track.NetTrackCentre[3] = 0.0;
        const double times[3] = {1.0, 1.0, 1.0};
        creator->GetDoubleArray("NetTrackInitialTime", track.NetTrackInitialTime, 3, times);
    } else {
        creator->RegisterInputPort("NetTrackPosition", 6, &track.NetTrackPosition);
    }
    creator->GetDouble("NetTrackDistance", &track.NetTrackDistance);
    double angleDeg = 180.0;
    creator->GetDoubleDefault("NetTrackAngleDeg", &angleDeg, 180.0);
    // Half the opening angle in radians is degrees * pi / 360. 90 gives cos 45 = 0.707; the
    // default 180 gives a cosine of practically 0, which the lower limit replaces by a small
    // positive number.
    track.NetTrackCosHalfAngle = std::max(std::cos(angleDeg * kPi / 360.0), 1e-8);
    creator->GetBoolDefault("NetIdentify", &track.NetIdentify, false);
    if (track.NetIdentify)
        creator->RegisterInputPort("NetIdentifyNum", 1, &track.NetIdentifyNum);
    creator->GetDouble("NetPanelOutputTimeInterval", &NetPanelOutputTimeInterval);
    NetPanelOutputCount = 0;
    creator->GetString("NetPanelOutputFile", &NetPanelOutputFile);
    // The series of file names is claimed only if files will be written.
    if (NetPanelOutputTimeInterval > 0.0)
        ClaimOutputSeries(creator, OwnerName, "NetPanelOutputFile", NetPanelOutputFile, ".dat");
    std::string panelFile;
    creator->GetString("NetPanelInputFile", &panelFile);
    track.ReadPanelFile(creator, panelFile);
}

void FishCage::ReadNodeFileOutput(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("CageNodeOutputTimeInterval", &CageNodeOutputTimeInterval, -1.0);
    CageNodeOutputCount = 0;
    // Read even when node files are switched off, because RenderUpdate uses the same start and
    // stop for the panels and their files.
    creator->GetDoubleDefault("CageNodeOutputTimeStart", &CageNodeOutputTimeStart, 0.0);
    creator->GetDoubleDefault("CageNodeOutputTimeStop", &CageNodeOutputTimeStop, 1e8);
    if (CageNodeOutputTimeInterval > 0.0) {
        creator->GetString("CageNodeOutputFile", &CageNodeOutputFile);
        ClaimOutputSeries(creator, OwnerName, "CageNodeOutputFile", CageNodeOutputFile, ".dat");
    }
}

void FishCage::SetEnvironment(CEnvironment* environment) {
    Dynamics.Environment = environment;
    Ring.Environment = environment;
}

void FishCage::NetDerivative(double t, const double* X, double* dX) {
    const int N = Geometry.NodeCount;
    const int positions = Geometry.NetPositionIndex, velocities = Geometry.NetVelocityIndex;
    // Runs before anything is computed, so a diverged state is reported with its node and time and
    // not as a later failure. Three values belong to a node: k = 37 is node 12.
    for (int k = 0; k < 3 * N; ++k)
        if (!std::isfinite(X[positions + k]) || !std::isfinite(X[velocities + k]))
            throw CExceptions(
                "Simobject <" + OwnerName + ">: net node " + IntToString(k / 3) +
                " has a non-finite position or velocity at t = " + DoubleToString(t, 10));
    // The ring's pose and the net geometry must belong to the same t and X before the
    // accelerations are computed, as Dynamics works on both.
    Ring.ReadPose(t, X);
#pragma omp parallel num_threads(2)
    Geometry.RefreshNetGeometry(X);
    Geometry.RefreshBottom(t, X, Dynamics.Environment);
    // Throwing here, before WriteDerivatives, keeps the results of a failed solve out of dX.
    if (!Dynamics.ComputeAccelerations(t, X))
        throw CExceptions("Simobject <" + OwnerName +
                          ">: net cage system matrix could not be factorised");
    Dynamics.WriteDerivatives(X, dX);
    Track.HoldState(dX);
    // Comes last because the outputs are taken from the refreshed node positions and
    // Track.UpdatePoint is handed the dX written above.
    UpdateOutputs(t, X, dX);
}

void FishCage::UpdateOutputs(double t, const double* X, double* dX) {
    const double h = Dynamics.StepSize;
    Ring.UpdateOutputs();
    Vector3 tip = Vector3::Zero(), tipVelocity = Vector3::Zero();
    if (Geometry.ModelBottom) {
        tip = Geometry.NodePositions.back();
        tipVelocity = Geometry.NodeVelocities.back();
    } else {
        // The mean of the bottom nodes stands in for the missing tip: each position is divided by
        // the count before it is added. The tip velocity stays 0 in this case.
        for (int node : Geometry.BottomNodes)
            tip += Geometry.NodePositions[static_cast<size_t>(node)] / Geometry.BottomNodeCount;
    }
    for (int k = 0; k < 3; ++k) {
        BottomTipPosition[k] = tip[k];
        BottomTipVelocity[k] = tipVelocity[k];
    }
    Geometry.Interpolate(NetOut, NetOutPosition);
    for (int k = 0; k < NumNetOutPos; ++k)
        Geometry.Interpolate(NetOutPoints[static_cast<size_t>(k)],
                             &NetOutPositions[3 * static_cast<size_t>(k)]);
    // One volume per interval, at the first evaluation on or after each multiple of it.
    if (CalculateCageVolume && TimeReached(t, OutputCount * OutputTimeInterval, h)) {
        // The counter moves by one per computed volume, so the next one is due at the following
        // multiple of the interval; with 0.1 the third is due at 0.2.
        CageVolume = Geometry.Volume();
        CageVolumeRatio = CageVolume / InitialCageVolume;
        ++OutputCount;
    }
    // Due times count from the start time: with a start of 100 and an interval of 10, the third
    // file is due at 120. The counter also moves when the file could not be created, so a failed
    // time is not tried again.
    if (CageNodeOutputTimeInterval > 0.0 &&
        TimeReached(t, CageNodeOutputCount * CageNodeOutputTimeInterval + CageNodeOutputTimeStart,
                    h) &&
        TimeReached(t, CageNodeOutputTimeStart, h) && TimeWithin(t, CageNodeOutputTimeStop, h)) {
        WriteNodeFile(t, X);
        ++CageNodeOutputCount;
    }
    Track.UpdatePoint(t, X, dX);
}

bool FishCage::OpenSeriesFile(std::ofstream& file, const std::string& base, double t,
                              std::string& unwritable, const char* what) {
    // The name holds a whole number derived from the time. Two writes that give the same number go
    // to the same file, and the later one replaces the earlier, as opening an ofstream for output
    // truncates it.
    const std::string path = base + IntToString(WholeSeconds(t, Dynamics.StepSize)) + ".dat";
    file.open(path);
    if (file.is_open())
        return true;
    // Once per base name, so that a wrong folder shows without flooding the log.
    if (unwritable != base && Logger != nullptr)
        Logger->Print("Simobject <" + OwnerName + ">: could not create the " + what + " " + path,
                      LogLevel::kWarning, true);
    // Remembers the base name so that later failures stay silent. The caller passes its own string
    // for each kind of file, so a node file warning does not suppress the one for panels.
    unwritable = base;
    return false;
}

void FishCage::WriteNodeFile(double t, const double* X) {
    std::ofstream file;
    if (!OpenSeriesFile(file, CageNodeOutputFile, t, UnwritableNodeFile, "cage node file"))
        return;
    const FishCageGeometry& g = Geometry;
    // Each block begins with its own count, so a reader knows how many lines follow: first the net
    // nodes, then the top connection points.
    file << g.NodeCount << "\n";
    for (const Vector3& p : g.NodePositions)
        file << p.x() << "," << p.y() << "," << p.z() << "\n";
    file << g.TopNodeCount << "\n";
    for (int k = 0; k < g.TopNodeCount; ++k) {
        double point[3];
        // Asked for at t and X, so the points are those at the time of writing and not the initial
        // ones from setup.
        g.TopConnectionPoint(k, t, X, point);
        file << point[0] << "," << point[1] << "," << point[2] << "\n";
    }
}

void FishCage::WritePanelFile(double t) {
    std::ofstream file;
    if (!OpenSeriesFile(file, NetPanelOutputFile, t, UnwritablePanelFile, "net panel file"))
        return;
    file << Track.PanelCount << "\n";
    // The panel table holds 9 values per panel; the first of each goes into the file, one per
    // line, followed by the total inspected area.
    for (int k = 0; k < Track.PanelCount; ++k)
        file << Track.Panels[9 * static_cast<size_t>(k)] << "\n";
    file << Track.InspectedArea << "\n";
}

void FishCage::NetTrackStateUpdate(double t, const double* X, IStateUpdater* updater) {
    Track.StateUpdate(t, X, updater);
}

void FishCage::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    // Attached before Display is built, since Display receives the guard.
    DrawGuard.Attach(creator, OwnerName);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    const double green[3] = {0.1, 0.6, 0.3};
    // Green is the preset for both render colours too, so a colour whose parameter is not read
    // below still has a defined value.
    FishCageDisplay::Colours colours{{}, false, {0.1, 0.6, 0.3}, false, {0.1, 0.6, 0.3}};
    creator->GetDoubleArray("NetColor", colours.Net, 3, green);
    creator->GetBoolDefault("NetRender", &colours.NetRender, false);
    if (colours.NetRender)
        creator->GetDoubleArray("NetRenderColor", colours.NetRenderColor, 3, green);
    creator->GetBoolDefault("SkirtRender", &colours.SkirtRender, false);
    if (colours.SkirtRender && Geometry.SkirtDepth > 0.0)
        creator->GetDoubleArray("SkirtRenderColor", colours.SkirtRenderColor, 3, green);
    // Has to precede the construction of Display, which is given the track colour. Without
    // tracking the panel count passed there is 0.
    if (Track.NetTrack) {
        const double blue[4] = {0.0, 0.0, 1.0, 1.0};
        creator->GetDoubleArray("NetTrackColor", Track.NetTrackColor, 4, blue);
    }
    Display = std::make_unique<FishCageDisplay>(scene, Geometry, Ring, DrawGuard, colours,
                                                Track.NetTrack ? Track.PanelCount : 0,
                                                Track.NetTrackColor);
}

void FishCage::RenderUpdate(double t, const double* X) {
    if (!Display)
        return;
    // The net stops moving in the view once its load stays small.
    if (t <= 1.0 || std::abs(Dynamics.NetLoadSums[2]) > 5.0)
        Display->UpdateNetMeshes(t, X);
    // Everything below belongs to the panels of net tracking and uses Display->PanelSurface.
    if (!Track.NetTrack)
        return;
    const double h = Dynamics.StepSize;
    Track.RenderPanels(t, X, *Display->PanelSurface,
                       t >= CageNodeOutputTimeStart && t <= CageNodeOutputTimeStop);
    DrawGuard.Check(t, Display->PanelSurface->Update());
    // Panel files are written from the render update, not from NetDerivative, so they depend on
    // rendering being set up. Their due times count from the node output's start: start 100,
    // interval 5, the second file at 105.
    if (NetPanelOutputTimeInterval > 0.0 &&
        TimeReached(t, CageNodeOutputTimeStart + NetPanelOutputCount * NetPanelOutputTimeInterval,
                    h) &&
        TimeWithin(t, CageNodeOutputTimeStop, h)) {
        WritePanelFile(t);
        ++NetPanelOutputCount;
    }
}

} // namespace Fish
