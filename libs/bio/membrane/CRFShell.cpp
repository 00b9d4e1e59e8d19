#include "CRFShell.h"

#include "CEnvironment.h"
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "ISignalPort.h"
#include "ShellFiles.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace membrane {

namespace {

constexpr double kSeaDensity = 1025.0; // [kg/m^3]
constexpr double kGravity = 9.81;      // [m/s^2]

template <int N>
void ReadArray(ISimObjectCreator* creator, const char* parameter, double (&out)[N],
               const double (&defaults)[N]) {
    creator->GetDoubleArray(parameter, out, N, defaults);
}

} // namespace

int CRFShell::SubStepCount(double dt, double subStep) {
    return std::max(1, int(std::ceil(dt / subStep - 1e-9)));
}

CRFShell::CRFShell(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->GetString("NodeFile", &nodeFile);
    creator->GetString("MeshFile", &meshFile);
    creator->GetString("OutputFolder", &outputFolder);
    creator->GetDoubleArray("Location", location, 3, nullptr);
    creator->GetDoubleArray("Dimension", dimension, 4, nullptr);
    creator->GetStringDefault("Shape", &shapeName, "Closed");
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
    ReadArray(creator, "Filling", filling, {1.0, 60.0});
    ReadArray(creator, "DrainagePressure", drainage, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ReadArray(creator, "RestoringPressure", restoring, {1.0, 0.0});
    creator->GetDoubleDefault("AddedMassCoeff", &addedMassCoeff, 0.0);
    ReadArray(creator, "DampingCoeff", dampingCoeff, {0.0, 0.0});
    creator->GetDoubleDefault("Initial_DT", &initialDT, 0.0);
    creator->GetDouble("Thickness", &thickness);
    creator->GetDouble("Density", &density);
    creator->GetDouble("Youngs", &youngs);
    creator->GetDouble("Poissons", &poissons);
    creator->GetDoubleDefault("YieldStrength", &yieldStrength, 5e7);
    ReadArray(creator, "StructuralDamping", structuralDamping, {0.0, 0.0});
    creator->GetBoolDefault("BoolBendingStiffness", &bending, false);
    creator->GetIntDefault("InitialCondition", &initialCondition, 0);
    creator->GetIntDefault("BoundaryCondition", &boundaryCondition, 0);
    double bendingRestriction;
    creator->GetDoubleDefault("BendingRestriction", &bendingRestriction, -1.0);
    ReadArray(creator, "VolumeRestriction", volumeRestriction, {-1.0, 0.0, -1.0});
    creator->GetDoubleDefault("HHT_Alpha", &alpha, 0.0);
    creator->GetIntDefault("HHT_Iteration", &hhtIterations, 2);
    creator->GetDoubleDefault("HHT_RelTol", &hhtRelTol, 0.001);
    creator->GetDoubleDefault("HHT_SubTimeStep", &hhtSubStep, 0.001);
    // The sub-step count divides by it.
    if (!(hhtSubStep > 0.0))
        creator->RaiseParameterError("HHT_SubTimeStep", "Must be greater than 0, got " +
                                                            DoubleToString(hhtSubStep, 6));
    creator->GetIntDefault("FEPlot_TimeStep", &fePlotStep, 0);
    ReadArray(creator, "EquivilentNetStiffness", netStiffness,
              {dimension[3] * M_PI / 4.0, dimension[3] * 3.0 * M_PI / 16.0});
    creator->GetIntDefault("Nlgeom_TimeStep", &nlgeomStep, -1);
    ReadArray(creator, "DragCoeff", dragCoeff, {1.0, 0.01});
    creator->GetDoubleDefault("NetSolidity", &netSolidity, 1.0);
    creator->GetDoubleDefault("FlowReductionFactor", &flowReduction, 1.0);
    ReadArray(creator, "InitialPosition", initialPosition, {0.0, 0.0, 0.0});
    ReadArray(creator, "MorisonCM", morisonCM, {0.0, 0.0});

    beta = (1.0 + alpha) * (1.0 + alpha) / 4.0;
    gamma = alpha + 0.5;
    // Net screens: the drag coefficients of a solidity Sn, or the flow reduction through it.
    const double Sn = netSolidity;
    if (Sn <= 0.5) {
        const double factor = Sn * (2.0 - Sn) / (2.0 * (1.0 - Sn) * (1.0 - Sn));
        dragCoeff[0] *= factor;
        dragCoeff[1] *= factor;
    } else if (std::abs(flowReduction) < 1.0) {
        dragCoeff[0] /= 1.0 + flowReduction * flowReduction;
    } else {
        dragCoeff[0] *= 0.5;
    }
    bendingLimit = bendingRestriction * yieldStrength;
    drainArea = M_PI * drainage[3] * drainage[3];

    std::vector<std::array<int, 3>> triangles = ReadFiles(creator);

    material.D = PlaneStressMatrix(youngs, poissons);
    material.Db = thickness * thickness * thickness / 12.0 * material.D;
    if (shape == Shape::Net || shape == Shape::TBD) {
        material.D *= netStiffness[0];
        material.Db *= netStiffness[1];
    }
    material.thickness = thickness;
    material.boundaryCondition = boundaryCondition;

    creator->GetBoolDefault("CaculateVolume", &calculateVolume, true);
    creator->GetIntDefault("RenderMeshNumber", &ringSize, 0);
    ringCount = ringSize > 0 ? n / ringSize : 0;
    ringRemainder = ringSize > 0 ? n % ringSize : 0;
    creator->GetBoolDefault("OutputLayerData", &outputLayerData, false);
    layerCount = outputLayerData && ringSize > 0 ? int(top.size()) / ringSize : 0;
    if (layerCount > 0) {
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
    creator->GetDoubleDefault("ContactStiffness", &contactStiffness, -1.0);
    contactDistance = 1.0;
    if (contactStiffness > 0.0) {
        creator->GetDoubleDefault("ContactDistance", &contactDistance, 1.0);
        creator->RegisterInputPort("ContactPoint", 3, &contactPoint);
        creator->RegisterInputPort("ContactEdgeNode1", 3, &contactNode[0]);
        creator->RegisterInputPort("ContactEdgeNode2", 3, &contactNode[1]);
        creator->RegisterInputPort("ContactEdgeNode3", 3, &contactNode[2]);
        creator->RegisterOutputPort("ContactForce", 3, AsOutputFn(&CRFShell::GetContactForce));
    }

    // Elements: neighbours, then frames and matrices from the initial geometry.
    std::vector<Eigen::Vector3d> nodes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        nodes[size_t(i)] = At(posN, i);
    const std::vector<ShellPatch> patches = BuildShellTopology(triangles);
    elements = BuildShellElements(nodes, triangles, patches, material, shape == Shape::Cylinder,
                                  Eigen::Vector2d(location[0], location[1]));
    if (nlgeomStep > 0) {
        nlgeomA.assign(size_t(6 * m), 0.0);
        nlgeomB.assign(size_t(6 * m), 0.0);
    }

    // Masses: each element's share at its vertices, then the weight, the volume and the
    // added mass and damping that follow from it.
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
        fraction[size_t(i)] = mass[size_t(i)] / totalMass;
        gravityTerm[size_t(i)] = shape == Shape::Net ? mass[size_t(i)] * dimension[3] * kGravity *
                                                           (kSeaDensity - density) / density
                                                     : -kGravity * mass[size_t(i)];
    }
    if (shape == Shape::Net)
        totalMass *= dimension[3];
    const double meanDiameter = 0.5 * (dimension[0] + dimension[1]);
    if (shape == Shape::Net) {
        crossSection = M_PI * meanDiameter * meanDiameter / 4.0;
        volume = crossSection * dimension[2];
    }
    if (calculateVolume) {
        volume = ShellVolume(posN.data(), n, elements, volumeRestriction[2] > 0.0, ringSize);
        crossSection = M_PI * meanDiameter * meanDiameter / 4.0;
    }
    volume0 = volume;
    volumeRatio = volStateRatio = 1.0;
    volState = volume0;
    c1.assign(size_t(n), 0.0);
    c2.assign(size_t(n), 0.0);
    UpdateMasses();
    moved.assign(size_t(n), 0.0);

    for (double& v : volumeOut)
        v = 0.0;
    volumeOut[0] = volumeOut[1] = volume0;
    volumeOut[2] = volumeOut[3] = 1.0;
    for (double& s : stressOut)
        s = 0.0;

    // Ports and states.
    creator->RegisterInputPort("Force_B", 3, &forceB);
    double initial[3];
    for (int k = 0; k < 3; ++k)
        initial[k] = posN[size_t(3 * bottomNode + k)];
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
        creator->RegisterInputPort("TopInPos" + IntToString(i + 1), 3, &topInPos[size_t(i)]);
        creator->RegisterInputPort("TopInVel" + IntToString(i + 1), 3, &topInVel[size_t(i)]);
    }
    topOutForce.assign(size_t(3 * nTop), 0.0);
    for (int i = 0; i < nTop; ++i)
        creator->RegisterIndexedOutputPort("TopOutForce" + IntToString(i + 1), 3,
                                           AsIndexedOutputFn(&CRFShell::GetTopOutForce), i);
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
            for (int k = 0; k < 3; ++k)
                botOutPos[size_t(3 * j + k)] = posN[size_t(3 * bottomConnections[size_t(j)] + k)];
        }
    }
    for (int k = 0; k < 3; ++k) {
        botOutPosM[k] = posN[size_t(3 * bottomNode + k)];
        botOutVelM[k] = 0.0;
    }
    sortedStress.assign(size_t(m), 0.0);
    PrintSummary();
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
    for (auto* a : {&posN, &velN, &accN, &forN, &pos, &vel, &acc, &frc, &posB, &velB, &accB, &forB})
        a->assign(size, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            posN[size_t(3 * i + k)] = pos[size_t(3 * i + k)] =
                file.nodes[size_t(i)][k] + initialPosition[k];
    return triangles;
}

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
    if (shape == Shape::TBD) {
        const double Sn = netSolidity, wet = kSeaDensity / density;
        for (int i = 0; i < n; ++i) {
            const double share = Sn * totalMass * fraction[size_t(i)];
            mass[size_t(i)] = share * (addedMassCoeff * wet + 1.0);
            c1[size_t(i)] = dampingCoeff[0] * share * wet;
            c2[size_t(i)] = dampingCoeff[1] * share * wet;
            gravityTerm[size_t(i)] = share * kGravity * (kSeaDensity - density) / density;
        }
        return;
    }
    const double r = std::cbrt(3.0 * volume / (2.0 * M_PI));
    double rhoA = drainage[9] > 0.0 ? 0.5 * (drainage[0] + drainage[1]) : drainage[0];
    if (shape == Shape::Net)
        rhoA = kSeaDensity;
    const double added = 2.0 * M_PI * addedMassCoeff * r * r * r * rhoA;
    for (int i = 0; i < n; ++i) {
        const double f = fraction[size_t(i)];
        mass[size_t(i)] = f * (totalMass + added);
        c1[size_t(i)] = added * dampingCoeff[0] * f;
        c2[size_t(i)] = r * r * 3.0 * M_PI * dampingCoeff[1] * rhoA * f;
    }
}

void CRFShell::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment = static_cast<CEnvironment*>(creator->GetSharedResource("CSeaEnvironment", 3));
    options = static_cast<const CIntegratorOptionsBase*>(
        creator->GetSharedResource("CIntegratorOptions", 3));
    // The shell moves its nodes in the flagged evaluation, which the Sundials integrator
    // makes only after its own step; it needs the engine's fixed steps.
    if (options != nullptr && options->integratorKind == "Sundials")
        creator->RaiseError("The shell steps its own nodes and cannot run under the Sundials "
                            "integrator: use the Engine integrator with a fixed step size");
    dt = options != nullptr ? options->stepSize : 0.0;
    if (dt > 0.0)
        plotStepCount = int((1.0 / dt) * fePlotStep);
    else
        creator->RaiseParameterError("IntegratorOptions->StepSize",
                                     "Only fixed step size (e.g. 0.001 (s)) can be used for this "
                                     "SimObject");
}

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
    topLevel = top.empty() ? 0.0 : -zSum / double(top.size());
}

void CRFShell::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    if (flag) {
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
            accepted = !(dt >= 2.0 * hhtSubStep && iterations >= hhtIterations);
        }
        if (!accepted) {
            const int count = SubStepCount(dt, hhtSubStep);
            const double h = dt / count;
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
        for (int i = 0; i < n; ++i)
            if (!At(posN, i).allFinite())
                throw CExceptions("Simobject <" + name + ">: the position of node " +
                                  IntToString(i) + " is not finite at time " +
                                  DoubleToString(T, 10) +
                                  "; a smaller step size or more damping may help");
        if (plotStepCount > 0)
            WriteFEFiles(T, X);
    }
    for (int k = 0; k < 3; ++k)
        dXdT[posIndex + k] = dXdT[velIndex + k] = 0.0;
    dXdT[volIndex] = q;
    RefreshOutputs();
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

int CRFShell::HHTStep(double T, const double* X, double h, double ts, double alphaStep, int) {
    const double h2 = h * h;
    // Predictor: the start acceleration held over the step.
    for (size_t i = 0; i < pos.size(); ++i) {
        acc[i] = accB[i];
        pos[i] = posB[i] + h * velB[i] + h2 * ((0.5 - beta) * accB[i] + beta * acc[i]);
        vel[i] = velB[i] + h * ((1.0 - gamma) * accB[i] + gamma * acc[i]);
    }
    ImposeTopNodes(T, X);
    for (int i = 0; i < n; ++i)
        moved[size_t(i)] = (At(pos, i) - At(posB, i)).norm();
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
            if (ts >= -initialDT)
                At(frc, i) = -c1[size_t(i)] * v - c2[size_t(i)] * v.cwiseAbs().cwiseProduct(v);
            else
                At(frc, i).setZero();
        }
        if (shape == Shape::Net)
            volume = crossSection * dimension[2];
        if (calculateVolume)
            volume = ShellVolume(pos.data(), n, elements, volumeRestriction[2] > 0.0, ringSize);
        volumeRatio = volume0 != 0.0 ? volume / volume0 : 1.0;

        ElementForces(ts, volumeRatio);
        StressStatistics();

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
            pos[i] = posB[i] + h * velB[i] + h2 * ((0.5 - beta) * accB[i] + beta * acc[i]);
            vel[i] = velB[i] + h * ((1.0 - gamma) * accB[i] + gamma * acc[i]);
        }
        ImposeTopNodes(T, X);
        converged = true;
        for (int i = 0; i < n; ++i) {
            const double d = (At(pos, i) - At(posB, i)).norm();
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
void CRFShell::ElementForces(double ts, double ratio) {
    double soften = 1.0;
    if (volumeRestriction[0] > 0.0 && ratio < volumeRestriction[0])
        soften = 1.0 - (1.0 - std::cos((1.0 - ratio / volumeRestriction[0]) * M_PI)) *
                           (1.0 - volumeRestriction[1]) / 2.0;
    const double ramp = Ramp(ts);
    TriangleFrame f;
    for (ShellElement& e : elements) {
        const int ia = e.node[0], ib = e.node[1], ic = e.node[2];
        f.Build(At(pos, ia), At(pos, ib), At(pos, ic));
        e.area = f.area;
        const Eigen::Vector3d e1 = f.E1(), e2 = f.E2(), e3 = f.Normal();
        Eigen::Vector4d d(f.xb - e.ref[0], f.yb - e.ref[1], f.xc - e.ref[2], f.yc - e.ref[3]);
        d *= soften * ramp;
        const Vector6 fm = e.K.rightCols<4>() * d;
        e.normal = e3;
        e.strain = e.B.rightCols<4>() * d;
        e.stress = material.D * e.strain;
        e.eqStress = EquivalentStress(e.stress);
        if (initialCondition == 0)
            e.frame = f.R;

        const bool bend = bending && e.HasBending();
        const int p[3] = {e.patch.opposite[0], e.patch.opposite[1], e.patch.opposite[2]};
        const bool hasP1 = e.patch.type == 3;
        const Eigen::Vector3d r3 = e.frame.row(2).transpose();
        if (bend) {
            const Eigen::Vector3d a = At(pos, ia);
            Vector6 w;
            w[0] = 0.0;
            w[1] = initialCondition == 1 ? r3.dot(At(pos, ib) - a) : 0.0;
            w[2] = initialCondition == 1 ? r3.dot(At(pos, ic) - a) : 0.0;
            for (int k = 0; k < 3; ++k)
                w[3 + k] = (k > 0 || hasP1) ? r3.dot(At(pos, p[k]) - a) - e.z0[k] : 0.0;
            w *= soften;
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
            e.stress += e.Sb * w;
            e.eqStress = EquivalentStress(e.stress);
        }

        // Stiffness-proportional damping from the iterate's velocities.
        const Eigen::Vector3d va = At(vel, ia);
        if (structuralDamping[0] > 0.0) {
            const Eigen::Vector3d vb = At(vel, ib) - va, vc = At(vel, ic) - va;
            const Eigen::Vector4d ud(e1.dot(vb), e2.dot(vb), e1.dot(vc), e2.dot(vc));
            const Vector6 fd = structuralDamping[0] * (e.K.rightCols<4>() * ud);
            for (int k = 0; k < 3; ++k)
                At(frc, e.node[k]) -= fd[2 * k] * e1 + fd[2 * k + 1] * e2;
        }
        if (bend && structuralDamping[1] > 0.0) {
            Vector6 wd;
            wd[0] = 0.0;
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

        for (int k = 0; k < 3; ++k)
            At(frc, e.node[k]) -= fm[2 * k] * e1 + fm[2 * k + 1] * e2;
    }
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
    const int topCount = std::max(1, m / 20);
    std::nth_element(sortedStress.begin(), sortedStress.end() - topCount, sortedStress.end());
    double topSum = 0.0;
    for (int i = m - topCount; i < m; ++i)
        topSum += sortedStress[size_t(i)];
    stressOut[8] = topSum / topCount;
}

void CRFShell::WriteFEFiles(double, const double*) {}

void CRFShell::RenderInit(Ogre::Root*, ISimObjectCreator*) {}

void CRFShell::RenderUpdate(double, const double*) {}

const double* CRFShell::GetVolume(double, const double*) {
    volumeOut[0] = volume0;
    volumeOut[1] = volume;
    volumeOut[2] = volumeRatio;
    volumeOut[3] = volStateRatio;
    return volumeOut;
}
const double* CRFShell::GetDrag(double, const double*) {
    return &dragOut;
}
const double* CRFShell::GetStress(double, const double*) {
    return stressOut;
}
const double* CRFShell::GetTopOutForce(double, const double*, int index) {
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
const double* CRFShell::GetContactForce(double, const double*) {
    return contactForce;
}

} // namespace membrane
