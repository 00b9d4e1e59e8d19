/*
 * Models a thin elastic sheet, either a panel or a cylinder that may have a bottom, as a mesh of
 * flat triangles whose node positions and velocities are integrator states. The constructor builds
 * the mesh, the fixed matrices of the triangles and the ports, and FinalSetup then looks up the
 * sea environment. Derivatives, load outputs and drawing all ask for the common computation, which
 * runs Loads: gather nodes, find the flow, sum triangle and external forces, turn them into
 * accelerations, then treat the top row. These steps share member vectors, so their order matters.
 * Inertia coupling uses accelerations saved from an earlier step, handed on by OdeFcn and
 * StateUpdate.
 */
#include "CConstantStrainTriangle.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "LoadCoefficients.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "Vec3Conversion.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace membrane {

namespace {

// Above this equivalent stress [Pa] a triangle's deformation is scaled back to it.
constexpr double kStressCap = 6e7;

Eigen::Vector3d ReadPoint(ISimObjectCreator* creator, const char* parameter) {
    double p[3];
    creator->GetDoubleArray(parameter, p, 3, nullptr);
    return Eigen::Vector3d(p[0], p[1], p[2]);
}

// Keeps the value of largest magnitude, with its sign.
void KeepLargest(double& kept, double value) {
    // The strict comparison keeps the earlier value on a tie and never takes a NaN. With -5 kept,
    // 3 changes nothing and 6 replaces it.
    if (std::abs(value) > std::abs(kept))
        kept = value;
}

Ogre::Vector3 ToOgre(const Eigen::Vector3d& v) {
    return Ogre::Vector3(Ogre::Real(v.x()), Ogre::Real(v.y()), Ogre::Real(v.z()));
}

} // namespace

// Parameters are read and checked before the mesh is built, and the mesh before ports and states,
// because their sizes follow from its node and column counts.
CConstantStrainTriangle::CConstantStrainTriangle(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    ts = ReadPoint(creator, "NED_TS");
    te = ReadPoint(creator, "NED_TE");
    bs = ReadPoint(creator, "NED_BS");
    creator->GetDouble("MeshSize_R", &meshSizeR);
    creator->GetDouble("MeshSize_C", &meshSizeC);
    std::string shape;
    creator->GetStringDefault("Shape", &shape, "Cuboid");
    if (shape != "Cuboid" && shape != "Cylinder")
        creator->RaiseParameterError("Shape",
                                     "Must be \"Cuboid\" or \"Cylinder\", got \"" + shape + "\"");
    isCylinder = shape == "Cylinder";
    // Only the value 1 asks for a bottom, and only a cylinder reads the parameter; a panel keeps
    // 0.
    int bottom = 0;
    bottomDepth = 0.0;
    if (isCylinder) {
        creator->GetIntDefault("Bottom", &bottom, 0);
        if (bottom == 1)
            creator->GetDoubleDefault("Bottom_D", &bottomDepth, 0.0);
    }
    // The two limits are angles in degrees, as the default full circle of 0 to 360 shows. Equal
    // limits are refused below along with reversed ones, since they would span nothing.
    const double fullCircle[2] = {0.0, 360.0};
    creator->GetDoubleArray("Radians", radians, 2, fullCircle);
    creator->GetDoubleDefault("Filling", &filling, 1.0);
    creator->GetDoubleArray("Damping", damping, 3, nullptr);
    creator->GetDoubleDefault("Initial_DT", &initialDT, 0.0);
    creator->GetDouble("Thickness", &thickness);
    creator->GetDouble("Density", &density);
    creator->GetDouble("Youngs", &youngs);
    creator->GetDouble("Poissons", &poissons);
    creator->GetStringDefault("Material", &material, "DiffuseSpecular");
    if (radians[0] >= radians[1])
        creator->RaiseParameterError("Radians",
                                     "Radians[1] should have a bigger value than Radians[0]");
    CheckMaterial(*creator, thickness, density, youngs, poissons);

    if (isCylinder)
        mesh = BuildCylinderMesh(ts, te, bs, meshSizeR, meshSizeC, radians[0], radians[1],
                                 bottom == 1, bottomDepth, *creator);
    else
        mesh = BuildPanelMesh(ts, te, bs, meshSizeR, meshSizeC, *creator);
    // Taken from the finished mesh rather than from the parameter, so that volume, inner pressure
    // and the Force_B port depend on what was really built.
    closed = mesh.bottom;
    const int n = mesh.NodeCount();

    // Element matrices from the initial, stress-free mesh.
    D = PlaneStressMatrix(youngs, poissons);
    // Weight less buoyancy, as an acceleration along z, which points down. Sheet material twice as
    // dense as sea water gets half of g; a lighter one gets a negative value and rises.
    netGravity = (1.0 - kSeaWaterDensity / density) * kGravity;
    // RenderInit draws from this vector without running the loads, so it must hold the starting
    // shape already.
    position = mesh.nodes;
    force.assign(size_t(n), Eigen::Vector3d::Zero());
    // With zero accelerations to start from, the first step has no inertia coupling between nodes.
    accelPrev.assign(size_t(n), Eigen::Vector3d::Zero());
    accelNext.assign(size_t(n), Eigen::Vector3d::Zero());
    accel.assign(size_t(n), Eigen::Vector3d::Zero());
    mass.assign(size_t(n), 0.0);
    // Stays at zero for the whole run when no environment is found, as GatherNodes writes it only
    // when there is one.
    pressure.assign(size_t(n), 0.0);
    // The three-point rule at one third of the way from each edge midpoint to the centroid.
    const double points[3][3] = {
        {4.0 / 9, 4.0 / 9, 1.0 / 9}, {1.0 / 9, 4.0 / 9, 4.0 / 9}, {4.0 / 9, 1.0 / 9, 4.0 / 9}};
    triangles.resize(mesh.triangles.size());
    for (size_t e = 0; e < triangles.size(); ++e) {
        Triangle& tri = triangles[e];
        for (int k = 0; k < 3; ++k)
            tri.node[k] = mesh.triangles[e][size_t(k)];
        const Eigen::Vector3d &a = mesh.nodes[size_t(tri.node[0])],
                              &b = mesh.nodes[size_t(tri.node[1])],
                              &c = mesh.nodes[size_t(tri.node[2])];
        TriangleFrame frame;
        frame.Build(a, b, c);
        frame.Coordinates(tri.ref);
        tri.normal = frame.Normal();
        // A third of the triangle's mass goes to each corner. With density 1000, thickness 0.002
        // and area 0.3 the triangle weighs 0.6 kg and each node receives 0.2 kg.
        const double share = density * thickness * frame.area / 3.0;
        for (int k = 0; k < 3; ++k)
            mass[size_t(tri.node[k])] += share;
        tri.B = StrainMatrix(frame.xb, frame.yb, frame.xc, frame.yc);
        // Strain is constant over the triangle, so the integral over its volume is simply this
        // product times thickness and area.
        tri.K = thickness * frame.area * tri.B.transpose() * D * tri.B;
        tri.M.setZero();
        // Each weight triple sums to 1, so a row of M adds up to share: 33/81 of it on the
        // diagonal and 24/81 for each of the other two nodes. The lumped masses and M therefore
        // hold the same total.
        for (const auto& w : points) {
            Eigen::Matrix<double, 2, 6> N;
            N << w[0], 0, w[1], 0, w[2], 0, 0, w[0], 0, w[1], 0, w[2];
            tri.M += share * N.transpose() * N;
        }
        tri.strain.setZero();
        tri.stress.setZero();
        tri.eqStress = 0.0;
        const Eigen::Vector3d centroid = (a + b + c) / 3.0;
        // Fixed from the initial mesh and not updated as the cylinder deforms. TriangleForces
        // combines its cosine and sine with the flow direction.
        const double azimuth =
            isCylinder ? std::atan2(centroid.y() - mesh.axis.y(), centroid.x() - mesh.axis.x())
                       : 0.0;
        tri.cosAzimuth = std::cos(azimuth);
        tri.sinAzimuth = std::sin(azimuth);
    }
    // For a closed mesh the first entry remains the initial volume, the reference for inner
    // pressure, and the second follows the current one. PanelFlow puts other quantities in both.
    volume[0] = volume[1] = 0.0;
    if (closed) {
        topArea = kPi * mesh.diameter * mesh.diameter / 4.0;
        // EnclosedVolume reads packed x, y, z triples as they lie in the state vector, so the mesh
        // nodes are flattened first.
        std::vector<double> initial(size_t(3 * n));
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                initial[size_t(3 * i + k)] = mesh.nodes[size_t(i)][k];
        volume[0] = volume[1] = EnclosedVolume(initial.data());
    }
    drag = 0.0;
    for (double& s : stressOut)
        s = 0.0;

    creator->RegisterInputPort("Force", 3, &forcePort);
    if (closed)
        creator->RegisterInputPort("Force_B", 3, &forceBPort);
    std::vector<double> initial(size_t(3 * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            initial[size_t(3 * i + k)] = mesh.nodes[size_t(i)][k];
    // The same buffer serves twice: first the mesh as starting positions, then, zeroed, the
    // velocities of a sheet at rest.
    posIndex = creator->RegisterState("Pos", 3 * n, initial.data());
    std::fill(initial.begin(), initial.end(), 0.0);
    velIndex = creator->RegisterState("Vel", 3 * n, initial.data());
    creator->RegisterOutputPort("Volume", 2, AsOutputFn(&CConstantStrainTriangle::GetVolume));
    creator->RegisterOutputPort("Drag", 1, AsOutputFn(&CConstantStrainTriangle::GetDrag));
    creator->RegisterOutputPort("Stress", 4, AsOutputFn(&CConstantStrainTriangle::GetStress));
    creator->RegisterCommonComputation(AsCommonFn(&CConstantStrainTriangle::Loads), &loads);

    int bottomCount = 0;
    creator->GetIntDefault("BotConnectNum", &bottomCount, 0);
    // Each connection is a node of the lowest row and a set of ports.
    RequireCount(*creator, "BotConnectNum", std::max(bottomCount, 0), 0, kMaxMeshNodes);
    topCount = mesh.columns - 1;
    // Sized before the loop because the addresses of the elements are handed to the host. Growing
    // these vectors later could move the elements and leave those addresses dangling.
    topInPos.assign(size_t(topCount), nullptr);
    topInVel.assign(size_t(topCount), nullptr);
    for (int j = 0; j < topCount; ++j) {
        creator->RegisterInputPort("TopInPos" + IntToString(j + 1), 3, &topInPos[size_t(j)]);
        creator->RegisterInputPort("TopInVel" + IntToString(j + 1), 3, &topInVel[size_t(j)]);
    }
    topOutForce.assign(size_t(3 * topCount), 0.0);
    for (int j = 0; j < topCount; ++j)
        creator->RegisterIndexedOutputPort(
            "TopOutForce" + IntToString(j + 1), 3,
            AsIndexedOutputFn(&CConstantStrainTriangle::GetTopOutForce), j);
    // Column order and port order can differ, so the code that reads or writes a top port for a
    // column goes through this table.
    for (int i = 0; i < topCount; ++i)
        topPortOfColumn.push_back(mesh.TopConnection(i));

    // The ports ending in M belong to the last node of the mesh and exist whatever BotConnectNum
    // says.
    creator->RegisterInputPort("BotInForceM", 3, &botInForceMPort);
    creator->RegisterOutputPort("BotOutPosM", 3,
                                AsOutputFn(&CConstantStrainTriangle::GetBotOutPosM));
    creator->RegisterOutputPort("BotOutVelM", 3,
                                AsOutputFn(&CConstantStrainTriangle::GetBotOutVelM));
    // A count of one, zero or below adds no numbered ports and leaves bottomNodes empty, so the
    // loop in ApplyExternalForces then does nothing.
    if (bottomCount >= 2) {
        bottomNodes = mesh.BottomConnections(bottomCount);
        botInForce.assign(size_t(bottomCount), nullptr);
        for (int k = 0; k < bottomCount; ++k)
            creator->RegisterInputPort("BotInForce" + IntToString(k + 1), 3,
                                       &botInForce[size_t(k)]);
        for (int k = 0; k < bottomCount; ++k) {
            creator->RegisterIndexedOutputPort(
                "BotOutPos" + IntToString(k + 1), 3,
                AsIndexedOutputFn(&CConstantStrainTriangle::GetBotOutPos), k);
            creator->RegisterIndexedOutputPort(
                "BotOutVel" + IntToString(k + 1), 3,
                AsIndexedOutputFn(&CConstantStrainTriangle::GetBotOutVel), k);
        }
    }
}

CConstantStrainTriangle::~CConstantStrainTriangle() = default;

// Without an environment the pointer stays null, and the loads are computed with still water and
// no dynamic pressure.
void CConstantStrainTriangle::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
}

// Sums the tetrahedra between each triangle and a point on the axis at the top level. Corners at
// unit distance along x, y and z from that point give 1/6. The open top needs no triangles, since
// tetrahedra lying in its plane would be flat. The absolute value makes corner order irrelevant,
// but it presumes that no part of the wall folds back as seen from that point.
double CConstantStrainTriangle::EnclosedVolume(const double* pos) const {
    const Eigen::Vector3d top(mesh.axis.x(), mesh.axis.y(), mesh.topZ);
    double v = 0.0;
    for (const Triangle& tri : triangles) {
        const Eigen::Vector3d a = Eigen::Map<const Eigen::Vector3d>(pos + 3 * tri.node[0]) - top,
                              b = Eigen::Map<const Eigen::Vector3d>(pos + 3 * tri.node[1]) - top,
                              c = Eigen::Map<const Eigen::Vector3d>(pos + 3 * tri.node[2]) - top;
        v += std::abs(a.dot(b.cross(c)));
    }
    return v / 6.0;
}

// Runs first in Loads, so a diverged state stops the run with the node, counted from zero, and the
// time, before NaN can spread through frames and forces.
void CConstantStrainTriangle::CheckFinite(double T, const double* X) const {
    const int n = mesh.NodeCount();
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(X[posIndex + 3 * i + k]) || !std::isfinite(X[velIndex + 3 * i + k]))
                throw CExceptions("Simobject <" + name +
                                  ">: non-finite position or velocity of node " + IntToString(i) +
                                  " at time " + DoubleToString(T, 10));
}

// Adds to the force vector that GatherNodes has reset, so it must run after that and before
// StoreAccelerations.
void CConstantStrainTriangle::ApplyExternalForces(double T, const double* X) {
    const int C = mesh.columns;
    const Eigen::Vector3d F = Eigen::Map<const Eigen::Vector3d>(forcePort->GetValues(T, X));
    if (mesh.wholeCircle) {
        // On a full circle the last column is left out, and each of the C - 1 others takes an
        // equal part.
        for (int c = 0; c + 1 < C; ++c)
            force[size_t(LowestRowNode(c))] += F / (C - 1);
    } else {
        // On an open edge the end nodes carry half a part. With C = 5, three inner nodes take F/4
        // each and two ends F/8 each, which adds up to F.
        for (int c = 1; c + 1 < C; ++c)
            force[size_t(LowestRowNode(c))] += F / (C - 1);
        force[size_t(LowestRowNode(0))] += F / (2.0 * (C - 1));
        force[size_t(LowestRowNode(C - 1))] += F / (2.0 * (C - 1));
    }
    const size_t last = size_t(mesh.NodeCount() - 1);
    // Before time zero the Force_B port is not read; a third of F acts on the last node instead,
    // on top of what the lowest row received.
    if (closed) {
        if (T >= 0.0)
            force[last] += Eigen::Map<const Eigen::Vector3d>(forceBPort->GetValues(T, X));
        else
            force[last] += F / 3.0;
    }
    force[last] += Eigen::Map<const Eigen::Vector3d>(botInForceMPort->GetValues(T, X));
    for (size_t k = 0; k < bottomNodes.size(); ++k)
        force[size_t(bottomNodes[k])] +=
            Eigen::Map<const Eigen::Vector3d>(botInForce[k]->GetValues(T, X));
}

// InertiaForce reads only accelPrev, and after construction it changes only here. It thus stays
// constant between updates, whatever trial states the integrator evaluates.
void CConstantStrainTriangle::StateUpdate(double, const double*, IStateUpdater*) {
    accelPrev = accelNext;
}

void CConstantStrainTriangle::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    loads->Compute(T, X);
    const int n = mesh.NodeCount();
    const double* vel = X + velIndex;
    double* dPos = dXdT + posIndex;
    double* dVel = dXdT + velIndex;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            dPos[3 * i + k] = vel[3 * i + k];
            dVel[3 * i + k] = accel[size_t(i)][k];
        }
    // Row 0 of a panel is fixed: its position rate is zeroed here and its acceleration in
    // HoldTopRow, so the velocity state also stays at its initial zero.
    if (!isCylinder) {
        for (int col = 0; col < mesh.columns; ++col) {
            const int i = mesh.Node(0, col);
            for (int k = 0; k < 3; ++k)
                dPos[3 * i + k] = 0.0;
        }
    } else {
        // The top row of a cylinder moves with the velocities from the connected ports. Its own
        // velocity states stay at zero, because PassTopForces clears their accelerations.
        for (int col = 0; col + 1 < mesh.columns; ++col) {
            const int i = mesh.Node(0, col);
            const double* v = topInVel[size_t(topPortOfColumn[size_t(col)])]->GetValues(T, X);
            for (int k = 0; k < 3; ++k)
                dPos[3 * i + k] = v[k];
        }
    }
    // The accelerations at the accepted state start the next step's inertia coupling.
    if (flag)
        accelNext = accel;
}

// GatherNodes resets the forces and must precede whatever adds to them. The flow step sets the
// drag coefficient that TriangleForces reads. The top row comes after StoreAccelerations, which
// would otherwise overwrite the zeros.
void CConstantStrainTriangle::Loads(double T, const double* X) {
    CheckFinite(T, X);
    GatherNodes(T, X);
    const double V = closed ? EnclosedVolume(X + posIndex) : 0.0;
    const Flow flow = isCylinder ? CylinderFlow(T, X) : PanelFlow(T, X);
    const StressPeak peak = TriangleForces(T, X, V, flow);
    ApplyExternalForces(T, X);
    StoreAccelerations();
    for (int k = 0; k < 3; ++k)
        stressOut[k] = peak.stress[k];
    stressOut[3] = peak.equivalent;
    if (!isCylinder)
        HoldTopRow();
    else
        PassTopForces();
    if (closed) {
        volume[1] = V;
    }
}

void CConstantStrainTriangle::GatherNodes(double T, const double* X) {
    const int n = mesh.NodeCount();
    const int C = mesh.columns;
    const double* pos = X + posIndex;
    const double* vel = X + velIndex;
    auto statePos = [&](int i) { return Eigen::Map<const Eigen::Vector3d>(pos + 3 * i); };
    auto stateVel = [&](int i) { return Eigen::Map<const Eigen::Vector3d>(vel + 3 * i); };

    // Positions, and the start-up damping.
    const bool startUp = T < initialDT;
    const Eigen::Vector3d c(damping[0], damping[1], damping[2]);
    for (int i = 0; i < n; ++i) {
        position[size_t(i)] = statePos(i);
        force[size_t(i)] =
            startUp ? Eigen::Vector3d(-c.cwiseProduct(stateVel(i))) : Eigen::Vector3d::Zero();
    }
    // The sea's dynamic pressure, asked once per node for all the node's triangles.
    if (environment != nullptr)
        for (int i = 0; i < n; ++i)
            pressure[size_t(i)] = environment->GetDynamicPressure(T, X, ToVec3(statePos(i)));
    // Replaces the integrated top positions with those of the connected objects, for drawing.
    // TriangleForces builds its frames from the states and does not see this change.
    if (isCylinder)
        for (int i = 0; i + 1 < C; ++i)
            position[size_t(mesh.Node(0, i))] = Eigen::Map<const Eigen::Vector3d>(
                topInPos[size_t(topPortOfColumn[size_t(i)])]->GetValues(T, X));
}

CConstantStrainTriangle::Flow CConstantStrainTriangle::PanelFlow(double T, const double* X) {
    const int C = mesh.columns;
    Flow flow{Eigen::Vector3d::Zero(), 0.0, 0.0};
    // The panel's mean inclination from the vertical sets its drag coefficient.
    double alpha = 0.0;
    for (int col = 0; col < C; ++col) {
        const Eigen::Vector3d d =
            position[size_t(mesh.Node(mesh.rows - 1, col))] - position[size_t(mesh.Node(0, col))];
        // Absolute values keep the angle between 0 and 90 degrees. A column hanging straight down
        // gives 90, one displaced along x as far as it is deep gives 45; displacement along y does
        // not count.
        alpha += std::atan2(std::abs(d.z()), std::abs(d.x()));
    }
    alpha /= C;
    dragCoefficient = PlateDragCoefficient(alpha);
    // A panel reports its mean angle in degrees and its drag coefficient through the Volume port.
    volume[0] = alpha * 180.0 / kPi;
    volume[1] = dragCoefficient;
    if (environment != nullptr) {
        // One current, sampled halfway down the last column, serves the whole panel.
        const Eigen::Vector3d mid = 0.5 * (position[size_t(mesh.Node(0, C - 1))] +
                                           position[size_t(mesh.Node(mesh.rows - 1, C - 1))]);
        Vec3 u;
        environment->GetCurrentVelocity(T, X, ToVec3(mid), u);
        flow.U = FromVec3(u);
    }
    return flow;
}

CConstantStrainTriangle::Flow CConstantStrainTriangle::CylinderFlow(double T, const double* X) {
    Flow flow{Eigen::Vector3d::Zero(), 0.0, 0.0};
    if (environment != nullptr) {
        // The sampling point comes from the input corner points and stays fixed, even when the
        // cylinder drifts or deforms.
        const Vec3 at{0.5 * (ts.x() + te.x()), 0.5 * (ts.y() + te.y()), 0.5 * (ts.z() + bs.z())};
        Vec3 u;
        environment->GetCurrentVelocity(T, X, at, u);
        flow.U = FromVec3(u);
    }
    // Only the horizontal current counts. Without an environment both speed and direction come out
    // as zero.
    flow.W = std::hypot(flow.U.x(), flow.U.y());
    flow.psi = std::atan2(flow.U.y(), flow.U.x());
    dragCoefficient = CylinderWakeCoefficient(filling);
    return flow;
}

// Works in the triangle's own current frame, so rigid motion causes no strain. Node 0 is the
// origin there and has no displacement, which is why only the last four columns of B and K are
// used.
Vector6 CConstantStrainTriangle::ElasticForce(double T, const TriangleFrame& frame,
                                              Triangle& tri) const {
    Eigen::Vector4d u = frame.DisplacementFrom(tri.ref);
    tri.strain = tri.B.rightCols<4>() * u;
    tri.stress = D * tri.strain;
    tri.eqStress = EquivalentStress(tri.stress);
    if (T >= 0.0 && tri.eqStress >= kStressCap) {
        // The material law is linear, so one factor brings displacement, strain and stress down
        // together. An equivalent stress of 1.2e8 gives 0.5, and the returned force is halved too.
        // Before time zero there is no cap.
        const double scale = kStressCap / tri.eqStress;
        u *= scale;
        tri.strain *= scale;
        tri.stress *= scale;
        tri.eqStress *= scale;
    }
    return tri.K.rightCols<4>() * u;
}

// Projects the saved accelerations onto the two in-plane axes, dropping the part along the normal,
// and multiplies them by the triangle's mass matrix. The caller subtracts the result.
Vector6 CConstantStrainTriangle::InertiaForce(double T, const TriangleFrame& frame,
                                              const Triangle& tri) const {
    Vector6 al;
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector2d l = frame.R.topRows<2>() * accelPrev[size_t(tri.node[k])];
        al[2 * k] = l.x();
        al[2 * k + 1] = l.y();
    }
    Vector6 g = tri.M * al;
    // Before time zero a node's own diagonal terms are removed, leaving only the coupling between
    // different entries.
    if (T < 0.0)
        g -= tri.M.diagonal().cwiseProduct(al);
    return g;
}

// Adds each triangle's loads to its three nodes and returns the stress peaks. Nodes, pressures and
// the drag coefficient must already be up to date for this state.
CConstantStrainTriangle::StressPeak
CConstantStrainTriangle::TriangleForces(double T, const double* X, double V, const Flow& flow) {
    const double* pos = X + posIndex;
    const double* vel = X + velIndex;
    auto statePos = [&](int i) { return Eigen::Map<const Eigen::Vector3d>(pos + 3 * i); };
    auto stateVel = [&](int i) { return Eigen::Map<const Eigen::Vector3d>(vel + 3 * i); };
    const bool startUp = T < initialDT;
    const Eigen::Vector3d& U = flow.U;
    const double W = flow.W;

    StressPeak peak{Eigen::Vector3d::Zero(), 0.0};
    // During start-up the fill moves linearly from 1 to its set value: with filling 0.8 it is 0.9
    // halfway through initialDT.
    const double fill = closed ? (startUp ? 1.0 + (filling - 1.0) * T / initialDT : filling) : 0.0;
    // Volume beyond the filled part counts as a water column over the top area. With an initial
    // volume of 100, fill 0.8, current volume 85 and area 10, the head is 0.5 m. A deficit gives a
    // negative pressure.
    const double innerPressure =
        closed ? kSeaWaterDensity * kGravity * (V - fill * volume[0]) / topArea : 0.0;
    // Flow pressure is off until initialDT and then grows linearly, reaching half at 1.5 and full
    // strength at 2 times initialDT. If initialDT is 0 the middle branch is never entered, so
    // nothing is divided by zero.
    double rampCp = 1.0;
    if (T < initialDT)
        rampCp = 0.0;
    else if (T < 2.0 * initialDT)
        rampCp = (T - initialDT) / initialDT;
    const double cosPsi = std::cos(flow.psi), sinPsi = std::sin(flow.psi);
    TriangleFrame frame;
    for (Triangle& tri : triangles) {
        const int ia = tri.node[0], ib = tri.node[1], ic = tri.node[2];
        frame.Build(statePos(ia), statePos(ib), statePos(ic));
        tri.normal = frame.Normal();
        const Vector6 f = ElasticForce(T, frame, tri);
        // Each component keeps its own peak, so the reported values may come from different
        // triangles.
        for (int k = 0; k < 3; ++k)
            KeepLargest(peak.stress[k], tri.stress[k]);
        KeepLargest(peak.equivalent, tri.eqStress);
        const Vector6 g = InertiaForce(T, frame, tri);
        double p[3] = {pressure[size_t(ia)], pressure[size_t(ib)], pressure[size_t(ic)]};
        double cp = 0.0, pcp = 0.0;
        if (closed) {
            for (double& pk : p)
                pk += innerPressure;
            // The first two arguments are the cosine and sine of azimuth minus flow direction, by
            // the difference formulas, which avoids trigonometric calls per triangle. When both
            // angles are 90 degrees they are 1 and 0.
            cp = CylinderPressureCoefficient(tri.cosAzimuth * cosPsi + tri.sinAzimuth * sinPsi,
                                             tri.sinAzimuth * cosPsi - tri.cosAzimuth * sinPsi,
                                             dragCoefficient);
            pcp = cp * 0.5 * kSeaWaterDensity * W * W * frame.area / 3.0 * rampCp;
        }
        double fd = 0.0;
        if (!isCylinder && !startUp) {
            // Panel drag uses only the x component of the current, relative to the mean velocity
            // of the corners. Multiplying by the absolute value keeps the sign, so -2 gives -4 and
            // not 4.
            const double dv =
                U.x() - (stateVel(ia).x() + stateVel(ib).x() + stateVel(ic).x()) / 3.0;
            fd = dragCoefficient * 0.5 * kSeaWaterDensity * std::abs(dv) * dv * frame.area;
        }
        drag = startUp ? dragCoefficient : cp;
        // Back to the global frame: the normal load along n, the in-plane elastic and
        // inertia forces along e1 and e2, opposed.
        const Vector6 in = f + g;
        for (int k = 0; k < 3; ++k) {
            // Each node takes a third of the area. Positive pressure pushes against the normal,
            // and before time zero the node pressures are left out.
            const double normal = T >= 0.0 ? -p[k] * frame.area / 3.0 - pcp : -pcp;
            Eigen::Vector3d add =
                frame.R.transpose() * Eigen::Vector3d(-in[2 * k], -in[2 * k + 1], normal);
            // Added after the rotation because drag is already along the global x axis.
            add.x() += fd / 3.0;
            force[size_t(tri.node[k])] += add;
        }
    }
    return peak;
}

void CConstantStrainTriangle::StoreAccelerations() {
    const int n = mesh.NodeCount();
    for (int i = 0; i < n; ++i) {
        Eigen::Vector3d a = force[size_t(i)] / mass[size_t(i)];
        // Gravity is added as an acceleration, after the division by mass, so the force vector
        // itself never contains the weight.
        a.z() += netGravity;
        accel[size_t(i)] = a;
    }
}

// Held top nodes do not accelerate: their inertia must not load their neighbours in the
// next step.
void CConstantStrainTriangle::HoldTopRow() {
    for (int col = 0; col < mesh.columns; ++col)
        accel[size_t(mesh.Node(0, col))].setZero();
}

// The connected objects move these nodes, so the force summed on each goes out through its port
// instead of accelerating it. The nodes' own weight and buoyancy are not included, as only the
// accelerations carry them.
void CConstantStrainTriangle::PassTopForces() {
    for (int col = 0; col + 1 < mesh.columns; ++col) {
        const int i = mesh.Node(0, col);
        const int port = topPortOfColumn[size_t(col)];
        accel[size_t(i)].setZero();
        for (int k = 0; k < 3; ++k)
            topOutForce[size_t(3 * port + k)] = force[size_t(i)][k];
    }
}

// A closed mesh gives initial and current volume, a panel its angle and drag coefficient, and an
// open cylinder two zeros.
const double* CConstantStrainTriangle::GetVolume(double T, const double* X) {
    loads->Compute(T, X);
    return volume;
}
const double* CConstantStrainTriangle::GetDrag(double T, const double* X) {
    loads->Compute(T, X);
    return &drag;
}
// Three in-plane stress peaks with their signs, followed by the peak equivalent stress.
const double* CConstantStrainTriangle::GetStress(double T, const double* X) {
    loads->Compute(T, X);
    return stressOut;
}
// The index is the zero-based port number, the same order in which PassTopForces stores the
// triples.
const double* CConstantStrainTriangle::GetTopOutForce(double T, const double* X, int index) {
    loads->Compute(T, X);
    return topOutForce.data() + 3 * index;
}
// The bottom connections' points are states: read in place, with no loads computed, so that
// the objects hung there may read them while their forces are asked for.
const double* CConstantStrainTriangle::GetBotOutPos(double, const double* X, int index) {
    return X + posIndex + 3 * bottomNodes[size_t(index)];
}
const double* CConstantStrainTriangle::GetBotOutVel(double, const double* X, int index) {
    return X + velIndex + 3 * bottomNodes[size_t(index)];
}
const double* CConstantStrainTriangle::GetBotOutPosM(double, const double* X) {
    return X + posIndex + 3 * (mesh.NodeCount() - 1);
}
const double* CConstantStrainTriangle::GetBotOutVelM(double, const double* X) {
    return X + velIndex + 3 * (mesh.NodeCount() - 1);
}

// Creates one object per triangle, in mesh order, because RenderUpdate pairs manuals, nodes and
// triangles by index. The scene manager owns the objects; the vectors only keep pointers.
void CConstantStrainTriangle::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    scene = root->getSceneManager("main");
    manuals.clear();
    sceneNodes.clear();
    for (const Triangle& tri : triangles) {
        Ogre::ManualObject* manual = scene->createManualObject();
        manual->setDynamic(true);
        manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_FAN, Ogre::RGN_AUTODETECT);
        // Starting at corner 2 is a cyclic shift of 0, 1, 2, so the winding, and with it the
        // visible side, is unchanged. RenderUpdate must use the same order.
        for (int k : {2, 0, 1}) {
            manual->position(ToOgre(position[size_t(tri.node[k])]));
            manual->normal(ToOgre(tri.normal));
            manual->colour(0.0f, 0.0f, 1.0f, 1.0f);
        }
        manual->end();
        Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(
            Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
        node->attachObject(manual);
        manuals.push_back(manual);
        sceneNodes.push_back(node);
    }
}

void CConstantStrainTriangle::RenderUpdate(double T, const double* X) {
    loads->Compute(T, X);
    // The largest equivalent stress at this moment sets the colour scale, so equal colours at
    // different times can mean different stresses.
    const double S = std::abs(stressOut[3]);
    bool drawable = true;
    for (const Eigen::Vector3d& p : position)
        drawable = drawable && FiniteDrawGuard::Drawable(p.data(), 3);
    for (const Triangle& tri : triangles)
        drawable = drawable && FiniteDrawGuard::Drawable(tri.normal.data(), 3);
    // When the guard refuses, the objects keep their previous shape, and no unusable coordinates
    // reach Ogre.
    if (!drawGuard.Check(T, drawable))
        return;
    for (size_t e = 0; e < triangles.size(); ++e) {
        const Triangle& tri = triangles[e];
        Ogre::ManualObject* manual = manuals[e];
        const Ogre::ColourValue colour = StressColour(std::abs(tri.eqStress), S);
        // Rewrites section 0, created in RenderInit, with the same three vertices instead of
        // adding a new section each frame.
        manual->beginUpdate(0);
        for (int k : {2, 0, 1}) {
            manual->position(ToOgre(position[size_t(tri.node[k])]));
            manual->normal(ToOgre(tri.normal));
            manual->colour(colour);
        }
        manual->end();
        sceneNodes[e]->needUpdate();
    }
}

} // namespace membrane
