/*
 * Simulates a thin shell (a bag, tank, net, screen or plate) and steps its nodes itself instead of
 * leaving them to the engine's integrator. The constructor reads parameters and files and builds
 * elements, masses and ports; FinalSetup then demands a fixed step size. StateUpdate does the work
 * once per step: HHTStep iterates on trial arrays, calling LoadSetup for the water figures and
 * ElementForces for the element loads, and the result is then committed. The output getters,
 * except the contact force, and the drawing read figures kept from the last committed step. OdeFcn
 * hands the engine just the rate of the water volume.
 */
#include "CRFShell.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "DynamicColouredMesh.h"
#include "ISignalPort.h"
#include "LoadCoefficients.h"
#include "NetScreenDrag.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "RunFiles.h"
#include "ShellFiles.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

namespace membrane {

namespace {

// N is deduced from both the target and the default list, so a default list of the wrong length
// fails to compile instead of leaving entries unset.
template <int N>
void ReadArray(ISimObjectCreator* creator, const char* parameter, double (&out)[N],
               const double (&defaults)[N]) {
    creator->GetDoubleArray(parameter, out, N, defaults);
}

} // namespace

int CRFShell::SubStepCount(double dt, double subStep) {
    return std::max(1, int(std::ceil(dt / subStep - 1e-9)));
}

// The order of the calls matters. ReadDrainage needs the shape and ReadNetAndFlow takes its
// defaults from the dimensions; ReadFiles sets n, m, the top nodes and the positions that the
// later calls size and fill from. BuildElements needs the finished material, LumpMasses the
// element areas, SetUpVolume the mass fractions, and the states start from the positions and
// volume found by then.
CRFShell::CRFShell(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    ReadFilesAndShape(creator);
    ReadDrainage(creator);
    ReadLoads(creator);
    ReadMaterial(creator);
    ReadTimeStepping(creator);
    ReadNetAndFlow(creator);
    DeriveCoefficients();
    std::vector<std::array<int, 3>> triangles = ReadFiles(creator);
    SetUpMaterial();
    ReadVolumeAndLayers(creator);
    ReadContact(creator);
    BuildElements(triangles);
    LumpMasses();
    SetUpVolume(creator);
    ResetOutputs();
    RegisterStatesAndTopPorts(creator);
    RegisterBottomPorts(creator);
    PrintSummary();
}

void CRFShell::ReadFilesAndShape(ISimObjectCreator* creator) {
    creator->GetString("NodeFile", &nodeFile);
    creator->GetString("MeshFile", &meshFile);
    creator->GetString("OutputFolder", &outputFolder);
    creator->GetDoubleArray("Location", location, 3, nullptr);
    creator->GetDoubleArray("Dimension", dimension, 4, nullptr);
    creator->GetStringDefault("Shape", &shapeName, "Closed");
    // A name outside this list is accepted as Other. Such a shell still has its elastic forces,
    // damping and weight, but WaterLoads has no branch for it and adds nothing.
    if (shapeName == "Closed")
        shape = Shape::Closed;
    else if (shapeName == "Cylinder")
        shape = Shape::Cylinder;
    else if (shapeName == "Net")
        shape = Shape::Net;
    else if (shapeName == "TBD")
        shape = Shape::TBD;
    else if (shapeName == "Plane")
        shape = Shape::Plane;
    else
        shape = Shape::Other;
}

void CRFShell::ReadDrainage(ISimObjectCreator* creator) {
    ReadArray(creator, "Filling", filling, {1.0, 60.0});
    // The slots change meaning with the shape. For a bag or tank [0] and [1] are the outside and
    // inside densities, [3] the opening's radius and [9] the depth of an upper water layer. For
    // "Net", [0] and [1] are total forces and [2] and [3] the drag and lift factors, so code that
    // reads a slot must know the shape.
    ReadArray(creator, "DrainagePressure", drainage, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The Torricelli outflow of a bag or tank divides by rho_i - rho_o c^2: where that is 0
    // the outflow is infinite, and below 0 the head drives it the wrong way. Without water
    // on either side (the default) there is nothing to drain.
    if ((shape == Shape::Closed || shape == Shape::Cylinder) &&
        (drainage[0] != 0.0 || drainage[1] != 0.0)) {
        const double denominator = drainage[1] - drainage[0] * drainage[2] * drainage[2];
        // Written as a negated comparison so that a NaN is refused too. With densities 1025 and
        // 1025 and a factor of 0.5 the denominator is 1025 - 256.25 = 768.75, which passes; a
        // factor of 1 gives 0 and is refused.
        if (!(denominator > 0.0))
            creator->RaiseParameterError(
                "DrainagePressure",
                "the outflow divides by the inside density less the outside density times the "
                "square of the area-ratio factor ([1] - [0]*[2]^2), which must be above 0, got " +
                    DoubleToString(drainage[1], 6) + " - " + DoubleToString(drainage[0], 6) + "*" +
                    DoubleToString(drainage[2], 6) + "^2 = " + DoubleToString(denominator, 6));
    }
}

void CRFShell::ReadLoads(ISimObjectCreator* creator) {
    ReadArray(creator, "RestoringPressure", restoring, {1.0, 0.0});
    creator->GetDoubleDefault("AddedMassCoeff", &addedMassCoeff, 0.0);
    ReadArray(creator, "DampingCoeff", dampingCoeff, {0.0, 0.0});
    creator->GetDoubleDefault("Initial_DT", &initialDT, 0.0);
}

void CRFShell::ReadMaterial(ISimObjectCreator* creator) {
    creator->GetDouble("Thickness", &thickness);
    creator->GetDouble("Density", &density);
    creator->GetDouble("Youngs", &youngs);
    creator->GetDouble("Poissons", &poissons);
    CheckMaterial(*creator, thickness, density, youngs, poissons);
    creator->GetDoubleDefault("YieldStrength", &yieldStrength, 5e7);
    ReadArray(creator, "StructuralDamping", structuralDamping, {0.0, 0.0});
    creator->GetBoolDefault("BoolBendingStiffness", &bending, false);
    creator->GetIntDefault("InitialCondition", &initialCondition, 0);
    creator->GetIntDefault("BoundaryCondition", &boundaryCondition, 0);
    double bendingRestriction;
    creator->GetDoubleDefault("BendingRestriction", &bendingRestriction, -1.0);
    // The default of -1 makes the limit negative, which BendingForces takes as no limit. A factor
    // of 0.5 with the default yield strength of 5e7 caps the bending at 2.5e7. The yield strength
    // must have been read before this product.
    bendingLimit = bendingRestriction * yieldStrength;
    ReadArray(creator, "VolumeRestriction", volumeRestriction, {-1.0, 0.0, -1.0});
}

void CRFShell::ReadTimeStepping(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("HHT_Alpha", &alpha, 0.0);
    creator->GetIntDefault("HHT_Iteration", &hhtIterations, 2);
    // A negative count is checked as 0 and later acts as 0: StateUpdate then skips the full-step
    // attempt and HHTStep stops after its predictor.
    RequireCount(*creator, "HHT_Iteration", std::max(hhtIterations, 0), 0, kMaxIterations);
    creator->GetDoubleDefault("HHT_RelTol", &hhtRelTol, 0.001);
    creator->GetDoubleDefault("HHT_SubTimeStep", &hhtSubStep, 0.001);
    // The sub-step count divides by it.
    RequirePositive(*creator, "HHT_SubTimeStep", hhtSubStep);
    creator->GetIntDefault("FEPlot_TimeStep", &fePlotStep, 0);
}

void CRFShell::ReadNetAndFlow(ISimObjectCreator* creator) {
    // The defaults scale with dimension[3], so the dimensions must be read first: 0.02 gives
    // 0.0157 for the membrane and 0.0118 for the bending. SetUpMaterial applies them to "Net" and
    // "TBD" shells and to no other shape.
    ReadArray(creator, "EquivilentNetStiffness", netStiffness,
              {dimension[3] * kPi / 4.0, dimension[3] * 3.0 * kPi / 16.0});
    creator->GetIntDefault("Nlgeom_TimeStep", &nlgeomStep, -1);
    ReadArray(creator, "DragCoeff", dragCoeff, {1.0, 0.01});
    creator->GetDoubleDefault("NetSolidity", &netSolidity, 1.0);
    creator->GetDoubleDefault("FlowReductionFactor", &flowReduction, 1.0);
    ReadArray(creator, "InitialPosition", initialPosition, {0.0, 0.0, 0.0});
    ReadArray(creator, "MorisonCM", morisonCM, {0.0, 0.0});
}

void CRFShell::DeriveCoefficients() {
    // The Newmark weights follow from alpha. With alpha = 0 they are beta = 0.25 and gamma = 0.5,
    // the average-acceleration rule; alpha = 0.1 gives 0.3025 and 0.6. HHTStep blends the forces
    // with the same alpha, so the three must be changed together.
    beta = (1.0 + alpha) * (1.0 + alpha) / 4.0;
    gamma = alpha + 0.5;
    // Net screens: the drag coefficients of a solidity Sn, or the flow reduction through it.
    const double Sn = netSolidity;
    // For an open screen the factor grows with the solidity: Sn = 0.2 gives 0.2 * 1.8 / (2 * 0.64)
    // = 0.281. A denser one is corrected for the flow let through, so a reduction factor of 0.8
    // divides by 1.64. The default factor of 1 fails the test below 1 and takes the last branch,
    // which halves the coefficient.
    if (Sn <= 0.5) {
        const double factor = Sn * (2.0 - Sn) / (2.0 * (1.0 - Sn) * (1.0 - Sn));
        dragCoeff[0] *= factor;
        dragCoeff[1] *= factor;
    } else if (std::abs(flowReduction) < 1.0) {
        dragCoeff[0] /= 1.0 + flowReduction * flowReduction;
    } else {
        dragCoeff[0] *= 0.5;
    }
    drainArea = kPi * drainage[3] * drainage[3];
}

void CRFShell::SetUpMaterial() {
    material.D = PlaneStressMatrix(youngs, poissons);
    // The bending matrix is taken from D before D is scaled for a net, so the two net factors stay
    // independent: D gets netStiffness[0] alone and Db netStiffness[1] alone. Swapping the steps
    // would put both factors on the bending.
    material.Db = thickness * thickness * thickness / 12.0 * material.D;
    if (shape == Shape::Net || shape == Shape::TBD) {
        material.D *= netStiffness[0];
        material.Db *= netStiffness[1];
    }
    material.thickness = thickness;
    material.boundaryCondition = boundaryCondition;
}

void CRFShell::ReadVolumeAndLayers(ISimObjectCreator* creator) {
    creator->GetBoolDefault("CaculateVolume", &calculateVolume, true);
    creator->GetIntDefault("RenderMeshNumber", &ringSize, 0);
    // The mesh is taken as complete rings of ringSize nodes followed by leftover nodes: n = 101
    // with rings of 20 gives 5 rings and a remainder of 1. A ring size of 0 turns rings and layers
    // off without a division by zero.
    ringCount = ringSize > 0 ? n / ringSize : 0;
    ringRemainder = ringSize > 0 ? n % ringSize : 0;
    creator->GetBoolDefault("OutputLayerData", &outputLayerData, false);
    layerCount = outputLayerData && ringSize > 0 ? int(top.size()) / ringSize : 0;
    if (layerCount > 0) {
        // There is one entry more than there are layers, because entry 0 holds the mean over the
        // layers and layer l is at l + 1. With 40 top nodes and rings of 20 there are 2 layers and
        // ports 0 to 2. The getters return pointers into these vectors, so they must not be
        // resized after this.
        const size_t entries = size_t(layerCount + 1);
        layerDirection.assign(3 * entries, 0.0);
        layerFlowVel.assign(3 * entries, 0.0);
        layerElementVel.assign(3 * entries, 0.0);
        layerRelativeVel.assign(2 * entries, 0.0);
        for (int i = 0; i <= layerCount; ++i) {
            const std::string k = IntToString(i);
            creator->RegisterIndexedOutputPort(
                "LayerOutDirection" + k, 3, AsIndexedOutputFn(&CRFShell::GetLayerOutDirection), i);
            creator->RegisterIndexedOutputPort("LayerOutFlowVel" + k, 3,
                                               AsIndexedOutputFn(&CRFShell::GetLayerOutFlowVel), i);
            creator->RegisterIndexedOutputPort("LayerOutElementVel" + k, 3,
                                               AsIndexedOutputFn(&CRFShell::GetLayerOutElementVel),
                                               i);
            creator->RegisterIndexedOutputPort("LayerOutRelativeVel" + k, 2,
                                               AsIndexedOutputFn(&CRFShell::GetLayerOutRelativeVel),
                                               i);
        }
    }
}

void CRFShell::ReadContact(ISimObjectCreator* creator) {
    creator->GetDoubleDefault("ContactStiffness", &contactStiffness, -1.0);
    contactDistance = 1.0;
    // The contact ports exist just when the stiffness is positive. Otherwise their pointers are
    // never connected, and GetContactForce must return before it touches them.
    if (contactStiffness > 0.0) {
        creator->GetDoubleDefault("ContactDistance", &contactDistance, 1.0);
        creator->RegisterInputPort("ContactPoint", 3, &contactPoint);
        creator->RegisterInputPort("ContactEdgeNode1", 3, &contactNode[0]);
        creator->RegisterInputPort("ContactEdgeNode2", 3, &contactNode[1]);
        creator->RegisterInputPort("ContactEdgeNode3", 3, &contactNode[2]);
        creator->RegisterOutputPort("ContactForce", 3, AsOutputFn(&CRFShell::GetContactForce));
    }
}

// Neighbours (the vertices of elements with a free edge rotated in triangles), then frames
// and matrices from the initial geometry.
void CRFShell::BuildElements(std::vector<std::array<int, 3>>& triangles) {
    std::vector<Eigen::Vector3d> nodes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        nodes[size_t(i)] = At(posN, i);
    // The topology pass comes first because it may rotate an element's vertices. The elements have
    // to be built from the same rotated list, or the opposite vertices would belong to the wrong
    // edges.
    const std::vector<ShellPatch> patches = BuildShellTopology(triangles);
    elements = BuildShellElements(nodes, triangles, patches, material, shape == Shape::Cylinder,
                                  Eigen::Vector2d(location[0], location[1]));
    if (nlgeomStep > 0) {
        nlgeomA.assign(size_t(6 * m), 0.0);
        nlgeomB.assign(size_t(6 * m), 0.0);
    }
}

// Each element's share of the mass at its vertices, and the weight.
void CRFShell::LumpMasses() {
    // A third of each element's mass goes to each vertex. With a thickness of 0.002 m, a density
    // of 1140 kg/m^3 and an area of 0.03 m^2 an element weighs 0.0684 kg and gives 0.0228 kg to
    // each of its nodes.
    mass.assign(size_t(n), 0.0);
    for (const ShellElement& e : elements)
        for (int k = 0; k < 3; ++k)
            mass[size_t(e.node[k])] += thickness * density * e.area0 / 3.0;
    shellMass = 0.0;
    for (double mi : mass)
        shellMass += mi;
    totalMass = shellMass;
    fraction.resize(size_t(n));
    gravityTerm.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        // The fractions sum to 1 and stay fixed for the run. UpdateMasses rebuilds the nodal
        // masses from them and the total at every step, so added mass never piles up on the
        // previous value.
        fraction[size_t(i)] = mass[size_t(i)] / totalMass;
        // HHTStep subtracts this term and z points down, so a negative value pulls the node down.
        // A net's term already has the buoyancy taken off and turns positive where the net is
        // lighter than sea water. The other branch holds the full weight; a bag or tank gets its
        // water pressures separately in PressureLoad.
        gravityTerm[size_t(i)] = shape == Shape::Net ? mass[size_t(i)] * dimension[3] * kGravity *
                                                           (kSeaWaterDensity - density) / density
                                                     : -kGravity * mass[size_t(i)];
    }
    // Done after the fractions are taken, so they still sum to 1. shellMass keeps the unscaled
    // value, which PrintSummary needs for the mesh size.
    if (shape == Shape::Net)
        totalMass *= dimension[3];
}

// The volume, and the added mass and damping that follow from it.
void CRFShell::SetUpVolume(ISimObjectCreator* creator) {
    const double meanDiameter = 0.5 * (dimension[0] + dimension[1]);
    // The inner level of a bag or tank is its water volume over the base area of this mean
    // diameter.
    if ((shape == Shape::Closed || shape == Shape::Cylinder) && !(meanDiameter > 0.0))
        creator->RaiseParameterError("Dimension",
                                     "the mean of the first two diameters must be above 0, got " +
                                         DoubleToString(meanDiameter, 6));
    if (shape == Shape::Net) {
        crossSection = kPi * meanDiameter * meanDiameter / 4.0;
        volume = crossSection * dimension[2];
    }
    // A computed volume replaces the net's nominal one set just above. With "CaculateVolume" off,
    // a net keeps cross-section times height.
    if (calculateVolume) {
        volume = ShellVolume(posN.data(), n, elements, volumeRestriction[2] > 0.0, ringSize);
        crossSection = kPi * meanDiameter * meanDiameter / 4.0;
    }
    volume0 = volume;
    if (calculateVolume || shape == Shape::Net)
        baseArea = kPi * meanDiameter * meanDiameter / 4.0;
    volumeRatio = volStateRatio = 1.0;
    volState = volume0;
    c1.assign(size_t(n), 0.0);
    c2.assign(size_t(n), 0.0);
    // Needs the volume, the fractions and the sized c1 and c2, so it comes after them. It replaces
    // the bare shell masses left by LumpMasses, for a "TBD" net the gravity terms as well.
    UpdateMasses();
    moved.assign(size_t(n), 0.0);
}

void CRFShell::ResetOutputs() {
    for (double& v : volumeOut)
        v = 0.0;
    volumeOut[0] = volumeOut[1] = volume0;
    volumeOut[2] = volumeOut[3] = 1.0;
    for (double& s : stressOut)
        s = 0.0;
    sortedStress.assign(size_t(m), 0.0);
}

void CRFShell::RegisterStatesAndTopPorts(ISimObjectCreator* creator) {
    creator->RegisterInputPort("Force_B", 3, &forceB);
    double initial[3];
    for (int k = 0; k < 3; ++k)
        initial[k] = posN[size_t(3 * bottomNode + k)];
    // "Pos" and "Vel" keep these initial values, since OdeFcn gives them zero rates; the moving
    // bottom node is read from "BotOutPosM" and "BotOutVelM". "Vol" is the one state the engine
    // really integrates, starting at the enclosed volume so that there is no surplus water at
    // first.
    posIndex = creator->RegisterState("Pos", 3, initial);
    const double zero[3] = {0.0, 0.0, 0.0};
    velIndex = creator->RegisterState("Vel", 3, zero);
    volIndex = creator->RegisterState("Vol", 1, &volume0);
    creator->RegisterOutputPort("Volume", 8, AsOutputFn(&CRFShell::GetVolume));
    creator->RegisterOutputPort("Drag", 1, AsOutputFn(&CRFShell::GetDrag));
    creator->RegisterOutputPort("Stress", 9, AsOutputFn(&CRFShell::GetStress));
    const int nTop = int(top.size());
    topInPos.assign(size_t(nTop), nullptr);
    topInVel.assign(size_t(nTop), nullptr);
    for (int i = 0; i < nTop; ++i) {
        // Port names count from 1 and the arrays from 0, so "TopInPos1" drives the node top[0].
        creator->RegisterInputPort("TopInPos" + IntToString(i + 1), 3, &topInPos[size_t(i)]);
        creator->RegisterInputPort("TopInVel" + IntToString(i + 1), 3, &topInVel[size_t(i)]);
    }
    topOutForce.assign(size_t(3 * nTop), 0.0);
    for (int i = 0; i < nTop; ++i)
        creator->RegisterIndexedOutputPort("TopOutForce" + IntToString(i + 1), 3,
                                           AsIndexedOutputFn(&CRFShell::GetTopOutForce), i);
}

void CRFShell::RegisterBottomPorts(ISimObjectCreator* creator) {
    creator->RegisterInputPort("BotInForceM", 3, &botInForceM);
    creator->RegisterOutputPort("BotOutPosM", 3, AsOutputFn(&CRFShell::GetBotOutPosM));
    creator->RegisterOutputPort("BotOutVelM", 3, AsOutputFn(&CRFShell::GetBotOutVelM));
    const int nBottom = int(bottomConnections.size());
    if (nBottom > 0) {
        botInForce.assign(size_t(nBottom), nullptr);
        for (int j = 0; j < nBottom; ++j)
            creator->RegisterInputPort("BotInForce" + IntToString(j + 1), 3,
                                       &botInForce[size_t(j)]);
        botOutPos.assign(size_t(3 * nBottom), 0.0);
        botOutVel.assign(size_t(3 * nBottom), 0.0);
        for (int j = 0; j < nBottom; ++j) {
            creator->RegisterIndexedOutputPort("BotOutPos" + IntToString(j + 1), 3,
                                               AsIndexedOutputFn(&CRFShell::GetBotOutPos), j);
            creator->RegisterIndexedOutputPort("BotOutVel" + IntToString(j + 1), 3,
                                               AsIndexedOutputFn(&CRFShell::GetBotOutVel), j);
            // Gives the connected objects a valid position before the first StateUpdate has filled
            // the outputs; the velocities start at zero.
            for (int k = 0; k < 3; ++k)
                botOutPos[size_t(3 * j + k)] = posN[size_t(3 * bottomConnections[size_t(j)] + k)];
        }
    }
    for (int k = 0; k < 3; ++k) {
        botOutPosM[k] = posN[size_t(3 * bottomNode + k)];
        botOutVelM[k] = 0.0;
    }
}

CRFShell::~CRFShell() = default;

std::vector<std::array<int, 3>> CRFShell::ReadFiles(ISimObjectCreator* creator) {
    ShellNodeFile file;
    std::vector<std::array<int, 3>> triangles;
    try {
        file = ReadShellNodeFile(nodeFile);
        triangles = ReadShellMeshFile(meshFile, file.nodes);
    } catch (const CExceptions& e) {
        creator->RaiseError(e.what());
    }
    n = int(file.nodes.size());
    m = int(triangles.size());
    top = file.top;
    bottomConnections = file.bottomConnections;
    bottomNode = file.bottomNode;
    const size_t size = size_t(3 * n);
    // The arrays come in three sets: the N set is the committed state that outputs and drawing
    // use, the B set is the start of the current step or sub-step, and the plain names are the
    // iterate. HHTStep reads the B set and writes the iterate; StateUpdate alone copies between
    // sets during the run.
    for (auto* a : {&posN, &velN, &accN, &forN, &pos, &vel, &acc, &frc, &posB, &velB, &accB, &forB})
        a->assign(size, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            posN[size_t(3 * i + k)] = pos[size_t(3 * i + k)] =
                file.nodes[size_t(i)][k] + initialPosition[k];
    return triangles;
}

// The mesh size is the square root of the shell's area per node, since mass over density and
// thickness is the area: 10 m^2 on 1000 nodes prints 0.1.
void CRFShell::PrintSummary() const {
    std::cout << "Number of nodes: " << n << "\n"
              << "Index of the bottom node: " << bottomNode << "\n"
              << "Number of top connections: " << top.size() << "\n"
              << "Number of bottom connections: " << bottomConnections.size() << "\n"
              << "Number of elements: " << m << "\n"
              << "Mesh size: " << std::sqrt(shellMass / (n * density * thickness)) << "\n"
              << "Volume: " << volume0 << "\n";
}

// The added mass of the water moving with the shell, modelled as a hemisphere of the
// enclosed volume, and the nodal damping that scales with it; "TBD" nets use the solidity
// of the screen instead.
void CRFShell::UpdateMasses() {
    // This branch does not depend on the volume, so repeated calls give the same values. The
    // solidity scales the shell's mass, added mass, damping and submerged weight alike. It
    // rewrites the gravity term because LumpMasses set one without buoyancy.
    if (shape == Shape::TBD) {
        const double Sn = netSolidity, wet = kSeaWaterDensity / density;
        for (int i = 0; i < n; ++i) {
            const double share = Sn * totalMass * fraction[size_t(i)];
            mass[size_t(i)] = share * (addedMassCoeff * wet + 1.0);
            c1[size_t(i)] = dampingCoeff[0] * share * wet;
            c2[size_t(i)] = dampingCoeff[1] * share * wet;
            gravityTerm[size_t(i)] = share * kGravity * (kSeaWaterDensity - density) / density;
        }
        return;
    }
    // The radius of the hemisphere that holds the volume, from V = 2/3 pi r^3: 1000 m^3 gives 7.82
    // m.
    const double r = std::cbrt(3.0 * volume / (2.0 * kPi));
    // With an upper layer set, the mean of the outside and inside densities is used, otherwise the
    // outside one. A net takes the sea water density instead, because its slots [0] and [1] hold
    // forces.
    double rhoA = drainage[9] > 0.0 ? 0.5 * (drainage[0] + drainage[1]) : drainage[0];
    if (shape == Shape::Net)
        rhoA = kSeaWaterDensity;
    const double added = 2.0 * kPi * addedMassCoeff * r * r * r * rhoA;
    for (int i = 0; i < n; ++i) {
        const double f = fraction[size_t(i)];
        mass[size_t(i)] = f * (totalMass + added);
        c1[size_t(i)] = added * dampingCoeff[0] * f;
        c2[size_t(i)] = r * r * 3.0 * kPi * dampingCoeff[1] * rhoA * f;
    }
}

void CRFShell::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment = creator->FindSharedResource<CEnvironment>("CSeaEnvironment");
    options = creator->FindSharedResource<const CIntegratorOptionsBase>("CIntegratorOptions");
    // The shell moves its nodes in the flagged evaluation, which the Sundials integrator
    // makes only after its own step; it needs the engine's fixed steps.
    if (options != nullptr && options->integratorKind == "Sundials")
        creator->RaiseError("The shell steps its own nodes and cannot run under the Sundials "
                            "integrator: use the Engine integrator with a fixed step size");
    // Without integrator options the step stays 0, which is refused at the end of this method. The
    // lines between test for a positive step, so they neither divide by zero nor check a
    // meaningless count.
    dt = options != nullptr ? options->stepSize : 0.0;
    if (dt > 0.0)
        RequireSize(*creator, "HHT_SubTimeStep", std::ceil(dt / hhtSubStep), kMaxSubSteps,
                    "sub-steps in one engine step");
    if (dt > 0.0)
        plotStepCount = int((1.0 / dt) * fePlotStep);
    if (plotStepCount > 0)
        for (const char* kind : {"FENode", "FEStress", "FEVolume"})
            ClaimOutputSeries(creator, name, "OutputFolder", outputFolder + kind, ".xml");
    if (!(dt > 0.0))
        creator->RaiseParameterError("IntegratorOptions->StepSize",
                                     "Only fixed step size (e.g. 0.001 (s)) can be used for this "
                                     "SimObject");
}

// Overwrites the top nodes with the holder's motion and must follow the predictor and each
// corrector, since both move these nodes like free ones. The inputs are read at T even within
// sub-steps, so the top nodes take their end-of-step place from the first sub-step on.
void CRFShell::ImposeTopNodes(double T, const double* X) {
    double zSum = 0.0;
    for (size_t i = 0; i < top.size(); ++i) {
        const int node = top[i];
        const Eigen::Map<const Eigen::Vector3d> p(topInPos[i]->GetValues(T, X));
        const Eigen::Map<const Eigen::Vector3d> v(topInVel[i]->GetValues(T, X));
        At(pos, node) = p;
        At(vel, node) = v;
        At(acc, node).setZero();
        zSum += p.z();
    }
    // The mean height of the rim above the surface. As z points down the sign is turned: top nodes
    // at z = -0.5 give 0.5 m.
    topLevel = top.empty() ? 0.0 : -zSum / double(top.size());
}

// Advances the shell over the step that ends at T. The masses are refreshed from the last volume
// first, and the water volume is taken from the engine's state once and held for the whole step.
void CRFShell::StateUpdate(double T, const double* X, IStateUpdater*) {
    iterations = 0;
    UpdateMasses();
    posB = posN;
    velB = velN;
    accB = accN;
    forB = forN;
    volState = X[volIndex];
    volStateRatio = volume0 != 0.0 ? volState / volume0 : 1.0;
    bool accepted = false;
    if (hhtIterations > 0) {
        iterations = HHTStep(T, X, dt, T, alpha, 0);
        // The full step is tried first and kept if it converged before the iteration limit, or if
        // dt is less than two sub-steps. With dt = 0.01, a sub-step of 0.001 and a limit of 2,
        // using both iterations discards the result and repeats the step as 10 sub-steps.
        accepted = !(dt >= 2.0 * hhtSubStep && iterations >= hhtIterations);
    }
    if (!accepted) {
        const int count = SubStepCount(dt, hhtSubStep);
        const double h = dt / count;
        // The repeat starts from the same state as the failed attempt, because HHTStep leaves the
        // B arrays alone. After each sub-step they are moved on to its end, so that the next one
        // continues from there.
        for (int i = 1; i <= count; ++i) {
            HHTStep(T, X, h, T - dt + i * h, alpha, 1);
            posB = pos;
            velB = vel;
            accB = acc;
            forB = frc;
        }
    }
    posN = pos;
    velN = vel;
    accN = acc;
    forN = frc;
    // Stops the run before the files and outputs are written from non-finite positions. It is also
    // the net for HHTStep's convergence test, which a NaN passes as converged.
    for (int i = 0; i < n; ++i)
        if (!At(posN, i).allFinite())
            throw CExceptions("Simobject <" + name + ">: the position of node " + IntToString(i) +
                              " is not finite at time " + DoubleToString(T, 10) +
                              "; a smaller step size or more damping may help");
    if (plotStepCount > 0)
        WriteFEFiles(T, X);
    // The rate of the outflow speed over the step just taken.
    outflowRate = (outflow - outflowShown) / dt;
    outflowShown = outflow;
    RefreshOutputs();
    if (layerCount >= 1)
        LayerFigures(T, X);
}

// The rate q was set by the last LoadSetup in StateUpdate, so it is constant over the evaluations
// of a step. The volume it produces is picked up at the next StateUpdate.
void CRFShell::OdeFcn(double, const double*, double* dXdT, bool) {
    for (int k = 0; k < 3; ++k)
        dXdT[posIndex + k] = dXdT[velIndex + k] = 0.0;
    dXdT[volIndex] = q;
}

void CRFShell::RefreshOutputs() {
    for (size_t i = 0; i < top.size(); ++i)
        for (int k = 0; k < 3; ++k)
            topOutForce[3 * i + size_t(k)] = forN[size_t(3 * top[i] + k)];
    for (int k = 0; k < 3; ++k) {
        botOutPosM[k] = posN[size_t(3 * bottomNode + k)];
        botOutVelM[k] = velN[size_t(3 * bottomNode + k)];
    }
    for (size_t j = 0; j < bottomConnections.size(); ++j)
        for (int k = 0; k < 3; ++k) {
            botOutPos[3 * j + size_t(k)] = posN[size_t(3 * bottomConnections[j] + k)];
            botOutVel[3 * j + size_t(k)] = velN[size_t(3 * bottomConnections[j] + k)];
        }
}

// One implicit step of length h that starts from the B arrays and leaves its result in the iterate
// arrays. T and X are passed on to the input ports and the environment; ts, the end of the
// sub-step, drives the start-up ramp and the time switches. Returns the number of iterations used.
int CRFShell::HHTStep(double T, const double* X, double h, double ts, double alphaStep, int) {
    const double h2 = h * h;
    // Predictor: the start acceleration held over the step.
    for (size_t i = 0; i < pos.size(); ++i) {
        acc[i] = accB[i];
        // With acc equal to accB the beta terms add up to half the start acceleration, whatever
        // beta is: h = 0.001, v = 1 and a = 10 move a node by 0.001 + 0.000005 m.
        pos[i] = posB[i] + h * velB[i] + h2 * ((0.5 - beta) * accB[i] + beta * acc[i]);
        vel[i] = velB[i] + h * ((1.0 - gamma) * accB[i] + gamma * acc[i]);
    }
    ImposeTopNodes(T, X);
    for (int i = 0; i < n; ++i)
        moved[size_t(i)] = (At(pos, i) - At(posB, i)).norm();
    // With no iterations allowed, the predicted motion with the imposed top nodes is the result.
    if (hhtIterations < 1)
        return 0;

    const double ramp = Ramp(ts);
    const double airWeight = netSolidity * totalMass * kGravity;
    int count = 0;
    bool converged = false;
    while (!converged) {
        ++count;
        // Nodal damping, linear and quadratic in the node's velocity.
        for (int i = 0; i < n; ++i) {
            const Eigen::Map<const Eigen::Vector3d> v(vel.data() + 3 * i);
            // This assignment clears the force sums of the previous pass, so it must come before
            // the loads below, which add to them. The quadratic part acts per axis and keeps the
            // sign: v = (2, -1, 0) gives -c2 * (4, -1, 0).
            if (ts >= -initialDT)
                At(frc, i) = -c1[size_t(i)] * v - c2[size_t(i)] * v.cwiseAbs().cwiseProduct(v);
            else
                At(frc, i).setZero();
        }
        if (shape == Shape::Net)
            volume = crossSection * dimension[2];
        // The volume belongs to the current iterate and must be known before LoadSetup, which
        // turns it into the inner level, and before ElementForces, which softens the shell by its
        // ratio.
        if (calculateVolume)
            volume = ShellVolume(pos.data(), n, elements, volumeRestriction[2] > 0.0, ringSize);
        volumeRatio = volume0 != 0.0 ? volume / volume0 : 1.0;

        // The order is fixed: ElementForces uses the bottom point, level, outflow and current
        // found by LoadSetup, and StressStatistics reads the element stresses that ElementForces
        // has just stored.
        LoadSetup(T, X, ts);
        ElementForces(T, X, ts, volumeRatio);
        StressStatistics();
        if (shape == Shape::Net)
            UniformNetForces(ts);

        // Point forces: "Force_B" as it is, the others ramped in.
        At(frc, bottomNode) += Eigen::Map<const Eigen::Vector3d>(forceB->GetValues(T, X));
        At(frc, bottomNode) +=
            ramp * Eigen::Map<const Eigen::Vector3d>(botInForceM->GetValues(T, X));
        for (size_t j = 0; j < bottomConnections.size(); ++j)
            At(frc, bottomConnections[j]) +=
                ramp * Eigen::Map<const Eigen::Vector3d>(botInForce[j]->GetValues(T, X));

        // Accelerations: the HHT blend of the new and the start forces, with weight less
        // buoyancy in the water and the weight in air above it, blended over the first
        // centimetre so that a node crossing the surface sees no jump.
        for (int i = 0; i < n; ++i) {
            const size_t b = size_t(3 * i);
            const double mi = mass[size_t(i)], gi = gravityTerm[size_t(i)];
            for (int k = 0; k < 2; ++k)
                acc[b + size_t(k)] =
                    ((1.0 - alphaStep) * frc[b + size_t(k)] + alphaStep * forB[b + size_t(k)]) / mi;
            const double z = pos[b + 2];
            // The weight stays outside the force blend and acts in full. If the weight in air is
            // 10 N and the weight in water 2 N, a node 5 mm above the surface gets (10 - 2) * 0.5
            // + 2 = 6 N; at the surface it gets 2 N and from 1 cm up 10 N.
            double weight = -gi;
            if (z < 0.0) {
                weight = airWeight * fraction[size_t(i)];
                if (z > -0.01)
                    weight = (weight + gi) * (-z) / 0.01 - gi;
            }
            acc[b + 2] = ((1.0 - alphaStep) * frc[b + 2] + alphaStep * forB[b + 2] + weight) / mi;
        }
        // Corrector.
        for (size_t i = 0; i < pos.size(); ++i) {
            // Each pass starts again from the state at the start of the step, so corrections
            // replace one another and do not accumulate over the iterations.
            pos[i] = posB[i] + h * velB[i] + h2 * ((0.5 - beta) * accB[i] + beta * acc[i]);
            vel[i] = velB[i] + h * ((1.0 - gamma) * accB[i] + gamma * acc[i]);
        }
        ImposeTopNodes(T, X);
        converged = true;
        for (int i = 0; i < n; ++i) {
            const double d = (At(pos, i) - At(posB, i)).norm();
            // Another pass is needed while some node's travel still changes by more than the
            // relative tolerance. With a tolerance of 0.001, a travel going from 1.002 mm to 1.000
            // mm changes by 0.002 mm against an allowed 0.001 mm and continues. Travels up to 1e-8
            // m are ignored, as a relative change means little there.
            if (d > 1e-8 && hhtRelTol * d < std::abs(d - moved[size_t(i)]))
                converged = false;
            moved[size_t(i)] = d;
        }
        if (count >= hhtIterations)
            break;
    }
    return count;
}

// The internal forces of every element into the iterate's force sums: membrane, bending
// (rotation-free, from the heights of the neighbours' opposite vertices) and
// stiffness-proportional damping, softened when the enclosed volume has shrunk below its
// limit and ramped in over "Initial_DT".
void CRFShell::ElementForces(double T, const double* X, double ts, double ratio) {
    double soften = 1.0;
    // A cosine passes smoothly from full stiffness at the limit to volumeRestriction[1] at zero
    // volume. With a limit of 0.8 and a residual of 0, a ratio of 0.4 is half the limit and gives
    // a factor of 0.5. A limit of 0 or below turns the softening off.
    if (volumeRestriction[0] > 0.0 && ratio < volumeRestriction[0])
        soften = 1.0 - (1.0 - std::cos((1.0 - ratio / volumeRestriction[0]) * kPi)) *
                           (1.0 - volumeRestriction[1]) / 2.0;
    const double ramp = Ramp(ts);
    TriangleFrame f;
    for (ShellElement& e : elements) {
        f.Build(At(pos, e.node[0]), At(pos, e.node[1]), At(pos, e.node[2]));
        // The membrane pass comes first because it overwrites the element's stress and may refresh
        // its frame; the bending pass then adds its stress and works in that frame.
        const Vector6 fm = MembraneForces(e, f, soften * ramp);
        const bool bend = bending && e.HasBending();
        if (bend)
            BendingForces(e, soften, ramp);
        DampingForces(e, f, bend);
        const WaterLoad load = WaterLoads(T, X, ts, ramp, e, f);
        const Eigen::Vector3d e1 = f.E1(), e2 = f.E2(), e3 = f.Normal();
        // Internal forces are subtracted and water loads added. The membrane part has two in-plane
        // components per vertex, at 2k and 2k + 1; the water loads are already the share of one
        // vertex and are the same for all three.
        for (int k = 0; k < 3; ++k)
            At(frc, e.node[k]) += (load.tangential[0] - fm[2 * k]) * e1 +
                                  (load.tangential[1] - fm[2 * k + 1]) * e2 + load.normal * e3 +
                                  load.global;
    }
}

Vector6 CRFShell::MembraneForces(ShellElement& e, const TriangleFrame& f, double scale) {
    e.area = f.area;
    // Displacements are measured in the triangle's own frame with vertex a at the origin, so just
    // the four components of b and c remain and the first two columns of K and B drop out. Scaling
    // the displacement, not the force, ramps forces and stresses together.
    Eigen::Vector4d d = f.DisplacementFrom(e.ref);
    d *= scale;
    const Vector6 fm = e.K.rightCols<4>() * d;
    e.normal = f.Normal();
    e.strain = e.B.rightCols<4>() * d;
    e.stress = material.D * e.strain;
    e.eqStress = EquivalentStress(e.stress);
    // With 0 the bending heights are measured in a frame that turns with the element. With other
    // values the frame from the construction stays, and heights are taken along the initial
    // normal.
    if (initialCondition == 0)
        e.frame = f.R;
    return fm;
}

void CRFShell::BendingForces(ShellElement& e, double soften, double ramp) {
    const int ia = e.node[0], ib = e.node[1], ic = e.node[2];
    const int p[3] = {e.patch.opposite[0], e.patch.opposite[1], e.patch.opposite[2]};
    // Type 3 marks an element with a neighbour at all three edges. The rotation at setup put a
    // free edge in slot 0, so opposite[0] is the one index that may be missing and must not be
    // used as a node unless this is true.
    const bool hasP1 = e.patch.type == 3;
    const Eigen::Vector3d r3 = e.frame.row(2).transpose();
    const Eigen::Vector3d a = At(pos, ia);
    Vector6 w;
    w[0] = 0.0;
    // In a frame that turns with the element, b and c lie in the plane through a and have no
    // height. In the fixed initial frame they do, so they count there.
    w[1] = initialCondition == 1 ? r3.dot(At(pos, ib) - a) : 0.0;
    w[2] = initialCondition == 1 ? r3.dot(At(pos, ic) - a) : 0.0;
    for (int k = 0; k < 3; ++k)
        w[3 + k] = (k > 0 || hasP1) ? r3.dot(At(pos, p[k]) - a) - e.z0[k] : 0.0;
    w *= soften;
    // The limit acts on the softened heights before the start-up ramp, so the capping does not
    // depend on how far the ramp has come.
    if (bendingLimit > 0.0)
        LimitBendingHeights(w, e.Sb, bendingLimit);
    w *= ramp;
    const Vector6 fb = e.Kb * w;
    At(frc, ia) -= fb[0] * r3;
    At(frc, ib) -= fb[1] * r3;
    At(frc, ic) -= fb[2] * r3;
    for (int k = 0; k < 3; ++k)
        if (k > 0 || hasP1)
            At(frc, p[k]) -= fb[3 + k] * r3;
    // The bending stress is added to the membrane stress, so the equivalent stress has to be
    // worked out again from the sum.
    e.stress += e.Sb * w;
    e.eqStress = EquivalentStress(e.stress);
}

void CRFShell::DampingForces(const ShellElement& e, const TriangleFrame& f, bool bend) {
    // Stiffness-proportional damping from the iterate's velocities.
    const int ia = e.node[0], ib = e.node[1], ic = e.node[2];
    const Eigen::Vector3d e1 = f.E1(), e2 = f.E2();
    // Velocities are taken relative to vertex a, as the displacements are, so a shell that moves
    // as one without turning gets no structural damping.
    const Eigen::Vector3d va = At(vel, ia);
    if (structuralDamping[0] > 0.0) {
        const Eigen::Vector3d vb = At(vel, ib) - va, vc = At(vel, ic) - va;
        const Eigen::Vector4d ud(e1.dot(vb), e2.dot(vb), e1.dot(vc), e2.dot(vc));
        const Vector6 fd = structuralDamping[0] * (e.K.rightCols<4>() * ud);
        for (int k = 0; k < 3; ++k)
            At(frc, e.node[k]) -= fd[2 * k] * e1 + fd[2 * k + 1] * e2;
    }
    if (bend && structuralDamping[1] > 0.0) {
        const int p[3] = {e.patch.opposite[0], e.patch.opposite[1], e.patch.opposite[2]};
        const bool hasP1 = e.patch.type == 3;
        const Eigen::Vector3d r3 = e.frame.row(2).transpose();
        Vector6 wd;
        wd[0] = 0.0;
        // Unlike in BendingForces, the heights of b and c always enter here, whatever the initial
        // condition, and nothing is subtracted because rates have no initial offset.
        wd[1] = r3.dot(At(vel, ib) - va);
        wd[2] = r3.dot(At(vel, ic) - va);
        for (int k = 0; k < 3; ++k)
            wd[3 + k] = (k > 0 || hasP1) ? r3.dot(At(vel, p[k]) - va) : 0.0;
        const Vector6 fd = structuralDamping[1] * (e.Kb * wd);
        At(frc, ia) -= fd[0] * r3;
        At(frc, ib) -= fd[1] * r3;
        At(frc, ic) -= fd[2] * r3;
        for (int k = 0; k < 3; ++k)
            if (k > 0 || hasP1)
                At(frc, p[k]) -= fd[3 + k] * r3;
    }
}

// Each shape has its own load model, and the result is per vertex. A shape without a branch
// returns the zero load set here.
CRFShell::WaterLoad CRFShell::WaterLoads(double T, const double* X, double ts, double ramp,
                                         const ShellElement& e, const TriangleFrame& f) {
    // Loads of the water: along e1, e2 and e3 per vertex, and global forces.
    WaterLoad load{{0.0, 0.0}, 0.0, Eigen::Vector3d::Zero()};
    const int ia = e.node[0], ib = e.node[1], ic = e.node[2];
    const Eigen::Vector3d centroid = (At(pos, ia) + At(pos, ib) + At(pos, ic)) / 3.0;
    const Eigen::Vector3d meanVel = (At(vel, ia) + At(vel, ib) + At(vel, ic)) / 3.0;
    if (shape == Shape::Closed || shape == Shape::Cylinder)
        load.normal = PressureLoad(ts, ramp, e, f.area, centroid);
    else if (shape == Shape::TBD)
        ScreenLoad(T, X, ramp, e, f, centroid, meanVel, load);
    else if (shape == Shape::Plane)
        load.global.x() = PlateLoad(ramp, f.area, meanVel);
    else if (shape == Shape::Net)
        NetLoad(T, X, ramp, f, centroid, meanVel, load);
    return load;
}

double CRFShell::PressureLoad(double ts, double ramp, const ShellElement& e, double A,
                              const Eigen::Vector3d& centroid) const {
    // The normal load per vertex of a closed bag or cylinder: the pressure difference of
    // the inner and outer water columns, the drain's jet near the bottom, and the current's
    // pressure coefficient round a cylinder.
    const double zc = centroid.z();
    double pressure = 0.0;
    if (ts >= 0.0) {
        const double rhoO = drainage[0], rhoI = drainage[1], zL = drainage[9];
        // The inner water pushes outwards and enters as negative, the outer as positive, so an
        // inner surplus gives a load along the element's normal. The level counts upwards while z
        // counts downwards: with a level of 0.1 m, an element at z = 2 m lies under 2.1 m of inner
        // water. Above the level there is none.
        const double pIn = zc >= -innerLevel ? -rhoI * kGravity * (zc + innerLevel) : 0.0;
        double pOut = 0.0;
        if (zc >= 0.0)
            pOut = zL > 0.0 && zc > zL ? rhoO * kGravity * zL + rhoI * kGravity * (zc - zL)
                                       : rhoO * kGravity * zc;
        double pJet = 0.0;
        const double zr = bottomRef.z();
        const double depth = std::abs(zc - zr);
        // The jet reaches elements within a share drainage[7] of the bottom's depth, above or
        // below it, and fades to nothing at that limit. For a bottom at 10 m and a share of 0.2
        // the reach is 2 m, and at 1 m the fading factor is 0.5 to the power drainage[8].
        if (zr > 1e-8 && depth < zr * drainage[7]) {
            const double l = (centroid - bottomRef).norm();
            const double Ro = drainage[3], Cq = drainage[4];
            const double r4 = std::pow(Ro / l, 4.0);
            pJet = ((Cq * outflow) * (Cq * outflow) * drainage[6] * rhoI / 8.0 * r4 +
                    Ro * Ro * rhoI * drainage[5] * Cq * outflowRate / (2.0 * l)) *
                   std::pow(1.0 - depth / (zr * drainage[7]), drainage[8]) * ramp;
        }
        // The jet already carries the ramp, so it is added outside the bracket; inside, it would
        // be ramped twice.
        pressure = (pIn + pOut) * ramp + pJet;
    }
    double fc = 0.0;
    if (shape == Shape::Cylinder && ts >= initialDT) {
        // The angle from the heading of the current, so the coefficient follows when the current
        // turns. Both angles are in radians.
        const double delta = e.azimuth - currentDirection;
        const double cc = CylinderPressureCoefficient(std::cos(delta), std::sin(delta), wake);
        fc = cc * 0.5 * kSeaWaterDensity * currentSpeed * currentSpeed * A / 3.0;
    }
    return -pressure * A / 3.0 - fc;
}

void CRFShell::ScreenLoad(double T, const double* X, double ramp, const ShellElement& e,
                          const TriangleFrame& f, const Eigen::Vector3d& centroid,
                          const Eigen::Vector3d& meanVel, WaterLoad& load) {
    // Drag along and across the screen in the relative flow, with the added mass of a
    // dense screen.
    const int ia = e.node[0], ib = e.node[1], ic = e.node[2];
    const Eigen::Vector3d e1 = f.E1(), e2 = f.E2(), e3 = f.Normal();
    const double A = f.area;
    const double zc = centroid.z();
    Eigen::Vector3d v = Eigen::Vector3d::Zero(), Uc = Eigen::Vector3d::Zero();
    const Vec3 at{centroid.x(), centroid.y(), centroid.z()};
    if (environment != nullptr) {
        Vec3 u;
        environment->GetFluidVelocity(T, X, at, u);
        v = Eigen::Vector3d(u.x, u.y, u.z);
    }
    // From here v is the water's velocity relative to the moving element, so a screen drifting
    // with the water feels no drag.
    v -= meanVel;
    if (std::abs(flowReduction) < 1.0) {
        if (environment != nullptr) {
            Vec3 u;
            environment->GetCurrentVelocity(T, X, at, u);
            Uc = Eigen::Vector3d(u.x, u.y, u.z);
        }
        // The sign of the reduction factor picks the elements that are shaded: those whose normal
        // has the current on that side. There 0.8 takes off 20 percent, so a current of 2 m/s acts
        // as 1.6 m/s. The part of the fluid velocity that is not current is left as it is.
        if (Uc.dot(e3) * flowReduction > 0.0)
            v += (std::abs(flowReduction) - 1.0) * Uc;
    }
    const double vx = e1.dot(v), vy = e2.dot(v), vn = e3.dot(v);
    const double Sn = netSolidity;
    if (Sn <= 0.5)
        dragCoeff[0] = NetScreenDragCoefficient(v.norm(), thickness, Sn, TwineFitForm::Horner);
    double Dx = dragCoeff[1] * 0.5 * kSeaWaterDensity * A * std::abs(vx) * vx;
    double Dy = dragCoeff[1] * 0.5 * kSeaWaterDensity * A * std::abs(vy) * vy;
    double Dn = dragCoeff[0] * 0.5 * kSeaWaterDensity * A * std::abs(vn) * vn;
    if (morisonCM[0] > 1e-8 && Sn > 0.5) {
        Eigen::Vector3d a = Eigen::Vector3d::Zero();
        if (environment != nullptr) {
            Vec3 u;
            environment->GetFluidAcceleration(T, X, at, u);
            a = Eigen::Vector3d(u.x, u.y, u.z);
        }
        // The element's added mass, from the mean mass fraction of its vertices. morisonCM[0]
        // scales the normal part and also switches the whole term on, so a value of [1] without it
        // has no effect.
        const double me = (fraction[size_t(ia)] + fraction[size_t(ib)] + fraction[size_t(ic)]) /
                          3.0 * Sn * totalMass * addedMassCoeff * kSeaWaterDensity / density;
        Dx += me * e1.dot(a) * morisonCM[1];
        Dy += me * e2.dot(a) * morisonCM[1];
        Dn += me * e3.dot(a) * morisonCM[0];
    }
    // Wetted part near the surface.
    const double wet = zc <= -0.01 ? 0.0 : (zc < 0.0 ? 1.0 + zc / 0.01 : 1.0);
    const double scale = wet * ramp / 3.0;
    load.tangential[0] = Dx * scale;
    load.tangential[1] = Dy * scale;
    load.normal = Dn * scale;
}

double CRFShell::PlateLoad(double ramp, double A, const Eigen::Vector3d& meanVel) const {
    // The plate's drag along x per vertex.
    const double u = current.x() - meanVel.x();
    return plateCoefficient * 0.5 * kSeaWaterDensity * A * std::abs(u) * u * ramp / 3.0;
}

void CRFShell::NetLoad(double T, const double* X, double ramp, const TriangleFrame& f,
                       const Eigen::Vector3d& centroid, const Eigen::Vector3d& meanVel,
                       WaterLoad& load) {
    // The net's drag along x and lift upwards per vertex, from the current across it.
    const Eigen::Vector3d e3 = f.Normal();
    const double A = f.area;
    Eigen::Vector3d U = Eigen::Vector3d::Zero();
    if (environment != nullptr) {
        Vec3 u;
        environment->GetCurrentVelocity(T, X, {centroid.x(), centroid.y(), centroid.z()}, u);
        U = Eigen::Vector3d(u.x, u.y, u.z);
    }
    // The sine of the angle between the normal and the vertical: 1 for an upright panel, 0 for a
    // flat one, 0.8 where the normal's z is 0.6. Rounding can put the square of z slightly above
    // 1, and the max keeps the root from giving NaN.
    const double sn = std::sqrt(std::max(0.0, 1.0 - e3.z() * e3.z()));
    const double u = U.x() - meanVel.x();
    const double An = A * dimension[3];
    const double q2 = 0.5 * kSeaWaterDensity * std::abs(u) * u * An * sn * ramp;
    load.global.x() = drainage[2] * q2 / 3.0;
    // The minus makes a positive factor lift the net, as z points down.
    load.global.z() = -drainage[3] * q2 / 3.0;
    dragOut = sn;
}

// "Net": total forces DrainagePressure[0] along x and DrainagePressure[1] upwards, spread
// evenly over the nodes.
void CRFShell::UniformNetForces(double ts) {
    if (!(ts > 0.0))
        return;
    const double r = Ramp(ts);
    for (int i = 0; i < n; ++i) {
        // Dividing by n before adding to every node makes the total over the net equal the given
        // force once the ramp is complete.
        frc[size_t(3 * i)] += drainage[0] / n * r;
        frc[size_t(3 * i + 2)] -= drainage[1] / n * r;
    }
}

void CRFShell::LoadSetup(double T, const double* X, double ts) {
    // The bottom point is the mean of up to eight nodes that end with the bottom node: indices 93
    // to 100 for node 100, but 0 to 3 for node 3. The divisor follows the real count.
    const int first = std::max(0, bottomNode - 7);
    bottomRef.setZero();
    for (int i = first; i <= bottomNode; ++i)
        bottomRef += At(pos, i);
    bottomRef /= double(bottomNode - first + 1);
    auto currentAt = [&](const Eigen::Vector3d& p) {
        Vec3 u{0.0, 0.0, 0.0};
        if (environment != nullptr)
            environment->GetCurrentVelocity(T, X, {p.x(), p.y(), p.z()}, u);
        return Eigen::Vector3d(u.x, u.y, u.z);
    };
    if (shape == Shape::Plane) {
        const Eigen::Vector3d p0 = At(pos, 0), pe = At(pos, n - 1);
        // The first and last nodes are taken as the plate's two ends. The absolute differences
        // keep the angle between 0 and 90 degrees whichever end is higher.
        plateAngle = std::atan2(std::abs(pe.z() - p0.z()), std::abs(pe.x() - p0.x()));
        plateCoefficient = PlateDragCoefficient(plateAngle);
        dragOut = plateCoefficient;
        current = currentAt(0.5 * (p0 + pe));
    } else if (shape == Shape::Cylinder) {
        current =
            currentAt(Eigen::Vector3d(location[0], location[1], location[2] + dimension[2] / 2.0));
        currentSpeed = std::hypot(current.x(), current.y());
        currentDirection = std::atan2(current.y(), current.x());
        // Moves the heading from the atan2 range to 0 to 2 pi, so -pi/2 becomes 3 pi/2.
        if (currentDirection < 0.0)
            currentDirection += 2.0 * kPi;
        wake = CylinderWakeCoefficient(filling[0]);
    }
    if (shape != Shape::Closed && shape != Shape::Cylinder)
        return;
    // The water inside: its level from the volume it fills above the shell's volume over
    // the base area, and its Torricelli outflow through the opening under the head of the
    // inner level and of the density difference down to the opening.
    const double zr = bottomRef.z();
    // While the bottom is under water the base area follows the hemisphere of the current volume,
    // 192 m^2 for 1000 m^3. Otherwise the last value stays, so that the level below is not divided
    // by an area near zero.
    if (zr > 1e-8 && volume > 1e-8) {
        const double r = std::cbrt(3.0 * volume / (2.0 * kPi));
        baseArea = kPi * r * r;
    }
    // Surplus water stands as a level above the shell's own volume: 1010 m^3 in a shell of 1000
    // m^3 over 192 m^2 gives 0.052 m. The rim's height is added, except when volumeRestriction[2]
    // is set and the rim is at or above the surface, where the level counts from the surface.
    innerLevel = (volState - volume) / baseArea;
    if (!(volumeRestriction[2] > 0.0 && topLevel >= 0.0))
        innerLevel += topLevel;
    const double rhoO = drainage[0], rhoI = drainage[1], c = drainage[2], zL = drainage[9];
    const double H = zL > 0.0 ? std::min(zr, zL) : zr;
    const double s =
        2.0 * kGravity * ((rhoI - rhoO) * H + rhoI * innerLevel) / (rhoI - rhoO * c * c);
    // ReadDrainage has made sure the divisor is positive when a density is given. With both
    // densities 0 the quotient is NaN, which fails this comparison and gives no outflow, as does a
    // negative head.
    outflow = s >= 0.0 ? std::sqrt(s) : 0.0;
    // Negative because the water leaves. Drainage starts after 60 times "Initial_DT": with 10 s
    // the volume is held for the first 600 s.
    q = ts < 60.0 * initialDT ? 0.0 : -outflow * drainArea * drainage[4];
}

// Means and extremes of the element stresses, and the mean of the largest twentieth of
// the equivalent stresses (at least the largest one).
void CRFShell::StressStatistics() {
    double sum[4] = {0, 0, 0, 0};
    double largest[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < elements.size(); ++i) {
        const ShellElement& e = elements[i];
        for (int k = 0; k < 3; ++k) {
            sum[k] += e.stress[k];
            // Compares sizes but stores the signed value, so of -5 and 3 the result is -5 and
            // compression stays visible.
            if (std::abs(e.stress[k]) > std::abs(largest[k]))
                largest[k] = e.stress[k];
        }
        sum[3] += e.eqStress;
        largest[3] = std::max(largest[3], e.eqStress);
        sortedStress[i] = e.eqStress;
    }
    for (int k = 0; k < 4; ++k) {
        stressOut[k] = sum[k] / m;
        stressOut[4 + k] = largest[k];
    }
    // Whole division: 250 elements average the largest 12, and 15 elements just the largest one.
    const int topCount = std::max(1, m / 20);
    // Puts the largest values at the end without a full sort, which matters as this runs in every
    // iteration. The disorder it leaves is harmless, because the array is refilled from the
    // elements each time.
    std::nth_element(sortedStress.begin(), sortedStress.end() - topCount, sortedStress.end());
    double topSum = 0.0;
    for (int i = m - topCount; i < m; ++i)
        topSum += sortedStress[size_t(i)];
    stressOut[8] = topSum / topCount;
}

// Every plot step: the committed node positions, the element stresses and the water
// volume, in files named after the whole seconds of T (a later write within the same second
// replaces an earlier one).
void CRFShell::WriteFEFiles(double T, const double*) {
    // T lies on the engine's step grid, give or take rounding: the guards keep T / dt from
    // falling just below a whole step and T just below a whole second.
    const long step = long(std::floor(T / dt + 1e-6));
    if (step % plotStepCount != 0)
        return;
    const std::string k = IntToString(int(std::floor(T + 1e-6 * dt)));
    auto open = [&](const std::string& kind) {
        const std::string path = outputFolder + kind + k + ".xml";
        std::ofstream out(path);
        if (!out)
            throw CExceptions("Simobject <" + name + ">: the result file \"" + path +
                              "\" cannot be written");
        return out;
    };
    {
        std::ofstream out = open("FENode");
        for (int i = 0; i < n; ++i)
            out << posN[size_t(3 * i)] << "\t" << posN[size_t(3 * i + 1)] << "\t"
                << posN[size_t(3 * i + 2)] << "\n";
    }
    {
        std::ofstream out = open("FEStress");
        for (const ShellElement& e : elements)
            out << e.eqStress << "\n";
    }
    std::ofstream out = open("FEVolume");
    out << volState << "\t" << volStateRatio << "\n";
}

// The motion of each layer of a ring-ordered net, from the mean positions and velocities of
// three groups of its top nodes: the layer's normal, the current at its centre and the flow
// through it.
void CRFShell::LayerFigures(double T, const double* X) {
    // Each ring is split into three equal groups and leftover nodes are ignored: a ring of 20 uses
    // three groups of 6. With fewer than three nodes per ring no plane can be found and the layer
    // outputs stay zero.
    const int g = ringSize / 3;
    if (g < 1)
        return;
    const int L = layerCount;
    Eigen::Vector3d normalSum = Eigen::Vector3d::Zero();
    double sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int l = 0; l < L; ++l) {
        Eigen::Vector3d P[3], Vq[3];
        for (int q3 = 0; q3 < 3; ++q3) {
            P[q3].setZero();
            Vq[q3].setZero();
            for (int i = 0; i < g; ++i) {
                // Relies on the top nodes being listed ring by ring, and in order round each ring.
                const int node = top[size_t(l * ringSize + q3 * g + i)];
                P[q3] += At(posN, node);
                Vq[q3] += At(velN, node);
            }
            P[q3] /= g;
            Vq[q3] /= g;
        }
        const Eigen::Vector3d centre = (P[0] + P[1] + P[2]) / 3.0;
        const Eigen::Vector3d meanVel = (Vq[0] + Vq[1] + Vq[2]) / 3.0;
        const Eigen::Vector3d d21 = P[1] - P[0];
        Eigen::Vector3d t1 = d21;
        if (t1.norm() > 0.0)
            t1.normalize();
        // The foot of the third point on the line through the first two. Taking it off leaves a
        // direction at right angles to the first, and their cross product is the normal. If points
        // coincide or lie on a line, the tests leave zero vectors and a zero normal, not NaN.
        const double s = d21.squaredNorm() > 0.0 ? (P[2] - P[0]).dot(d21) / d21.squaredNorm() : 0.0;
        Eigen::Vector3d t2 = P[2] - (P[0] + s * d21);
        if (t2.norm() > 0.0)
            t2.normalize();
        Eigen::Vector3d nl = t1.cross(t2);
        if (nl.norm() > 0.0)
            nl.normalize();
        Vec3 u{0.0, 0.0, 0.0};
        if (environment != nullptr)
            environment->GetCurrentVelocity(T, X, {centre.x(), centre.y(), centre.z()}, u);
        const Eigen::Vector3d U(u.x, u.y, u.z);
        double* dir = layerDirection.data() + 3 * (l + 1);
        // The normal's z component, its angle from the horizontal towards z and its heading in the
        // horizontal plane, both in radians.
        dir[0] = nl.z();
        dir[1] = std::atan2(nl.z(), std::hypot(nl.x(), nl.y()));
        dir[2] = std::atan2(nl.y(), nl.x());
        double* flow = layerFlowVel.data() + 3 * (l + 1);
        double* moving = layerElementVel.data() + 3 * (l + 1);
        for (int k = 0; k < 3; ++k) {
            flow[k] = U[k];
            moving[k] = meanVel[k];
            sums[k] += U[k];
            sums[3 + k] += meanVel[k];
        }
        double* relative = layerRelativeVel.data() + 2 * (l + 1);
        // The flow through the layer, relative to its motion and along its normal, followed by the
        // current's horizontal speed, which does not have the motion taken off.
        relative[0] = (U - meanVel).dot(nl);
        relative[1] = std::hypot(U.x(), U.y());
        sums[6] += relative[0];
        sums[7] += relative[1];
        normalSum += nl;
    }
    // The mean normal is not scaled back to unit length. The two angles do not depend on its
    // length, but entry 0 is the plain average of the z components.
    const Eigen::Vector3d mean = normalSum / L;
    layerDirection[0] = mean.z();
    layerDirection[1] = std::atan2(mean.z(), std::hypot(mean.x(), mean.y()));
    layerDirection[2] = std::atan2(mean.y(), mean.x());
    for (int k = 0; k < 3; ++k) {
        layerFlowVel[size_t(k)] = sums[k] / L;
        layerElementVel[size_t(k)] = sums[3 + k] / L;
    }
    layerRelativeVel[0] = sums[6] / L;
    layerRelativeVel[1] = sums[7] / L;
}

void CRFShell::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    creator->GetIntDefault("RenderType", &renderType, 1);
    creator->GetStringDefault("Material", &renderMaterial, "DiffuseSpecular");
    const double orange[4] = {1.0, 0.8, 0.0, 0.0};
    creator->GetDoubleArray("RenderColor", renderColour, 4, orange);
    creator->GetBoolDefault("BoolRenderStress", &renderStress, true);
    scene = root->getSceneManager("main");
    const Ogre::ColourValue own{float(renderColour[0]), float(renderColour[1]),
                                float(renderColour[2]), float(renderColour[3])};
    if (ringSize > 0) {
        // Must match what RenderUpdate fills: the edges round each ring, those between rings and,
        // with leftover nodes, one spoke per node of the last ring, at two vertices each. Rings of
        // 20, 5 of them and a remainder make 2 * (180 + 20) = 400.
        const int vertices =
            2 * (ringSize * (2 * ringCount - 1) + (ringRemainder > 0 ? ringSize : 0));
        lines = std::make_unique<DynamicColouredMesh>(
            scene, Ogre::RenderOperation::OT_LINE_LIST, vertices,
            renderType == 1 ? Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f) : own);
    }
    if (renderType == 1)
        surface = std::make_unique<DynamicColouredMesh>(
            scene, Ogre::RenderOperation::OT_TRIANGLE_LIST, 6 * m,
            renderStress ? Ogre::ColourValue(0.0f, 0.0f, 1.0f, 1.0f) : own);
}

void CRFShell::RenderUpdate(double T, const double*) {
    // Draws the committed positions, not the iterate, and skips the frame when the guard refuses
    // them.
    if (!drawGuard.Check(T, posN.data(), posN.size()))
        return;
    const Ogre::ColourValue keep = Ogre::ColourValue::ZERO;
    auto vertex = [&](DynamicColouredMesh& mesh, int index, int node,
                      const Ogre::ColourValue& colour) {
        mesh.SetVertex(index, posN[size_t(3 * node)], posN[size_t(3 * node + 1)],
                       posN[size_t(3 * node + 2)], colour);
    };
    if (lines) {
        const int R = ringSize;
        int v = 0;
        for (int i = 0; i < ringCount; ++i)
            for (int j = 0; j < R; ++j) {
                vertex(*lines, v++, i * R + j, keep);
                // The remainder joins the last node of a ring back to its first.
                vertex(*lines, v++, i * R + (j + 1) % R, keep);
            }
        for (int b = 0; b + 1 < ringCount; ++b)
            for (int j = 0; j < R; ++j) {
                vertex(*lines, v++, b * R + j, keep);
                vertex(*lines, v++, (b + 1) * R + j, keep);
            }
        if (ringRemainder > 0)
            for (int j = 0; j < R; ++j) {
                vertex(*lines, v++, (ringCount - 1) * R + j, keep);
                // The spokes run to the mesh's very last node, whatever the size of the remainder.
                vertex(*lines, v++, n - 1, keep);
            }
        lines->Update();
    }
    if (surface) {
        // The colour scale normally ends at the yield strength. A yield strength above 1e9 would
        // hardly show any colour change, so the largest equivalent stress of the last step is used
        // instead.
        const double S = yieldStrength > 1e9 ? stressOut[7] : yieldStrength;
        for (size_t i = 0; i < elements.size(); ++i) {
            const ShellElement& e = elements[i];
            const Ogre::ColourValue colour =
                renderStress ? StressColour(std::abs(e.eqStress), S) : keep;
            // Draws each triangle twice with opposite winding, so that it can be seen from both
            // sides. This is why the surface has six vertices per element.
            const int order[6] = {e.node[2], e.node[0], e.node[1], e.node[1], e.node[0], e.node[2]};
            for (int k = 0; k < 6; ++k)
                vertex(*surface, int(6 * i) + k, order[k], colour);
        }
        surface->Update();
    }
}

// "Plane" shows its inclination [deg] and plate coefficient in place of the two volumes.
const double* CRFShell::GetVolume(double, const double*) {
    const bool bag = shape == Shape::Closed || shape == Shape::Cylinder;
    volumeOut[0] = shape == Shape::Plane ? plateAngle * 180.0 / kPi : volume0;
    volumeOut[1] = shape == Shape::Plane ? plateCoefficient : volume;
    volumeOut[2] = volumeRatio;
    volumeOut[3] = volStateRatio;
    // The level, rim and bottom depths have a meaning for a bag or tank and are reported as 0 for
    // other shapes. Entry 6 turns the sign back, so it is the mean z of the top nodes.
    volumeOut[4] = bag ? innerLevel : 0.0;
    volumeOut[5] = outflowShown;
    volumeOut[6] = bag ? -topLevel : 0.0;
    volumeOut[7] = bag ? bottomRef.z() : 0.0;
    return volumeOut;
}
const double* CRFShell::GetDrag(double, const double*) {
    // What this holds depends on the shape: for "Plane" it is the plate's drag coefficient from
    // LoadSetup, not a force.
    return &dragOut;
}
const double* CRFShell::GetStress(double, const double*) {
    return stressOut;
}
const double* CRFShell::GetTopOutForce(double, const double*, int index) {
    // Returns a pointer into the values RefreshOutputs stored, so evaluations within a step all
    // see the same force. The index counts from 0, one less than the number in the port's name.
    return topOutForce.data() + 3 * index;
}
const double* CRFShell::GetBotOutPos(double, const double*, int index) {
    return botOutPos.data() + 3 * index;
}
const double* CRFShell::GetBotOutVel(double, const double*, int index) {
    return botOutVel.data() + 3 * index;
}
const double* CRFShell::GetBotOutPosM(double, const double*) {
    return botOutPosM;
}
const double* CRFShell::GetBotOutVelM(double, const double*) {
    return botOutVelM;
}
const double* CRFShell::GetLayerOutDirection(double, const double*, int index) {
    // Index 0 is the mean over the layers and index l + 1 is layer l, as LayerFigures stores them.
    return layerDirection.data() + 3 * index;
}
const double* CRFShell::GetLayerOutFlowVel(double, const double*, int index) {
    return layerFlowVel.data() + 3 * index;
}
const double* CRFShell::GetLayerOutElementVel(double, const double*, int index) {
    return layerElementVel.data() + 3 * index;
}
const double* CRFShell::GetLayerOutRelativeVel(double, const double*, int index) {
    return layerRelativeVel.data() + 2 * index;
}
// A point pressed towards the plane of three nodes: a spring of the contact stiffness
// pushes it out along the plane's normal once it is closer than the contact distance.
const double* CRFShell::GetContactForce(double T, const double* X) {
    // Worked out anew at each call from the inputs at (T, X), unlike the other outputs, which are
    // kept from the last step.
    for (double& f : contactForce)
        f = 0.0;
    if (!(contactStiffness > 0.0))
        return contactForce;
    const Eigen::Map<const Eigen::Vector3d> C(contactPoint->GetValues(T, X));
    const Eigen::Vector3d P1 = Eigen::Map<const Eigen::Vector3d>(contactNode[0]->GetValues(T, X));
    const Eigen::Vector3d P2 = Eigen::Map<const Eigen::Vector3d>(contactNode[1]->GetValues(T, X));
    const Eigen::Vector3d P3 = Eigen::Map<const Eigen::Vector3d>(contactNode[2]->GetValues(T, X));
    // The order of the three nodes decides which side the normal points to, and so which way the
    // point is pushed. If the nodes lie on one line the normal stays zero and so does the force.
    Eigen::Vector3d normal = (P2 - P1).cross(P3 - P1);
    if (normal.norm() > 0.0)
        normal.normalize();
    // A signed distance to the unbounded plane, not to the triangle. With a stiffness of 1000 and
    // a contact distance of 0.1, a point at 0.04 is pushed with 60 N and one that has gone through
    // to -0.02 with 120 N, so it is driven back to the right side.
    const double d = (C - P1).dot(normal);
    if (contactDistance > d) {
        const Eigen::Vector3d push = contactStiffness * (contactDistance - d) * normal;
        for (int k = 0; k < 3; ++k)
            contactForce[k] = push[k];
    }
    return contactForce;
}

} // namespace membrane
