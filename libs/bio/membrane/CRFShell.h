#pragma once

#include "FiniteDrawGuard.h"
#include "ShellElements.h"
#include "SimObject.h"

#include <Eigen/Core>
#include <array>
#include <memory>
#include <string>
#include <vector>

class CEnvironment;
class CIntegratorOptionsBase;
class DynamicColouredMesh;
class ISignalPort;
namespace Ogre {
class SceneManager;
}

namespace membrane {

// A flexible shell or net of flat triangles read from a node file and a mesh file: a
// closed bag or tank ("Closed", "Cylinder"), a net ("Net", "TBD") or an inclined plate
// ("Plane"); any other "Shape" carries only its elastic, bending, damping, gravity and
// point forces. Global frame, z down, SI units.
//
// The shell integrates its own nodes: at the start of each accepted engine step, at time t,
// it advances them from t - dt to t with an HHT-alpha step of the
// Newmark family, solved by fixed-point iteration on the nodal forces, and falls back to
// sub-steps when that does not settle. The engine sees three states only: "Pos" and "Vel"
// (held at the bottom node's start) and "Vol", the water volume inside, which drains
// through the opening. Top nodes follow "TopInPos<i>"/"TopInVel<i>"; "TopOutForce<i>" is
// the force sum of top node i, the membrane's pull on its holder. Its outputs are those of
// that step, the same for every evaluation until the next.
class CRFShell : public SimObject {
public:
    // Iterations of one HHT step and sub-steps of one engine step: far beyond any that
    // converge, and each is a pass over the whole mesh.
    static constexpr int kMaxIterations = 10000;
    static constexpr double kMaxSubSteps = 1e6;

    CRFShell(std::string name_, ISimObjectCreator* creator);
    ~CRFShell() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // The shell's own step to the accepted time T and the outputs of that step.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void FinalSetup(double T, const double* X, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // One step of length h from the backups into the iterate, with ramps and switches
    // evaluated at ts; the number of iterations used.
    virtual int HHTStep(double T, const double* X, double h, double ts, double alpha, int subStep);
    virtual void WriteFEFiles(double T, const double* X);
    virtual const double* GetVolume(double T, const double* X);
    virtual const double* GetDrag(double T, const double* X);
    virtual const double* GetStress(double T, const double* X);
    virtual const double* GetTopOutForce(double T, const double* X, int index);
    virtual const double* GetBotOutPos(double T, const double* X, int index);
    virtual const double* GetBotOutVel(double T, const double* X, int index);
    virtual const double* GetBotOutPosM(double T, const double* X);
    virtual const double* GetBotOutVelM(double T, const double* X);
    virtual const double* GetLayerOutDirection(double T, const double* X, int index);
    virtual const double* GetLayerOutFlowVel(double T, const double* X, int index);
    virtual const double* GetLayerOutElementVel(double T, const double* X, int index);
    virtual const double* GetLayerOutRelativeVel(double T, const double* X, int index);
    virtual const double* GetContactForce(double T, const double* X);

    // The number of sub-steps that replace a step of length dt that did not settle: the
    // fewest of at most subStep each, all of one length, the last ending at the step's end.
    static int SubStepCount(double dt, double subStep);

private:
    enum class Shape { Closed, Cylinder, Net, TBD, Plane, Other };

    // The steps of the constructor, in their order: they read the parameters and the files
    // and register the states and ports.
    void ReadFilesAndShape(ISimObjectCreator* creator);
    void ReadDrainage(ISimObjectCreator* creator);
    void ReadLoads(ISimObjectCreator* creator);
    void ReadMaterial(ISimObjectCreator* creator);
    void ReadTimeStepping(ISimObjectCreator* creator);
    void ReadNetAndFlow(ISimObjectCreator* creator);
    // The HHT coefficients, the screen's drag coefficients and the drain's area.
    void DeriveCoefficients();
    void SetUpMaterial();
    void ReadVolumeAndLayers(ISimObjectCreator* creator);
    void ReadContact(ISimObjectCreator* creator);
    void BuildElements(std::vector<std::array<int, 3>>& triangles);
    void LumpMasses();
    void SetUpVolume(ISimObjectCreator* creator);
    void ResetOutputs();
    void RegisterStatesAndTopPorts(ISimObjectCreator* creator);
    void RegisterBottomPorts(ISimObjectCreator* creator);

    // Reads both files and sizes the node arrays; the triangles in file order.
    std::vector<std::array<int, 3>> ReadFiles(ISimObjectCreator* creator);
    void UpdateMasses();
    void ImposeTopNodes(double T, const double* X);
    // The factor that brings loads in over "Initial_DT"; without a ramp time, loads are
    // off before time 0 (the first step's sub-steps) instead of dividing by zero.
    double Ramp(double ts) const {
        if (ts >= initialDT)
            return 1.0;
        return initialDT > 0.0 ? ts / initialDT : 0.0;
    }
    // The per-iteration quantities of the loads: the bottom reference point, the plate's
    // inclination and the cylinder's current, and the inner level and outflow of a bag.
    void LoadSetup(double T, const double* X, double ts);
    void ElementForces(double T, const double* X, double ts, double volumeRatio);
    // The loads of the water on one element per vertex [N]: along e1 and e2, along the
    // normal, and in the global frame.
    struct WaterLoad {
        double tangential[2];
        double normal;
        Eigen::Vector3d global;
    };
    // The steps of ElementForces for one element, in order, defined beside it and inlined
    // into its element loop (the compiler would call the larger ones). The membrane forces
    // of the deformation scaled by scale (softening and ramp), with the element's strain and
    // stress.
    inline Vector6 MembraneForces(ShellElement& e, const TriangleFrame& f, double scale);
    // The bending forces into the force sums, and the bending stress.
    [[gnu::always_inline]] inline void BendingForces(ShellElement& e, double soften, double ramp);
    [[gnu::always_inline]] inline void DampingForces(const ShellElement& e, const TriangleFrame& f,
                                                     bool bend);
    inline WaterLoad WaterLoads(double T, const double* X, double ts, double ramp,
                                const ShellElement& e, const TriangleFrame& f);
    inline double PressureLoad(double ts, double ramp, const ShellElement& e, double A,
                               const Eigen::Vector3d& centroid) const;
    inline void ScreenLoad(double T, const double* X, double ramp, const ShellElement& e,
                           const TriangleFrame& f, const Eigen::Vector3d& centroid,
                           const Eigen::Vector3d& meanVel, WaterLoad& load);
    inline double PlateLoad(double ramp, double A, const Eigen::Vector3d& meanVel) const;
    inline void NetLoad(double T, const double* X, double ramp, const TriangleFrame& f,
                        const Eigen::Vector3d& centroid, const Eigen::Vector3d& meanVel,
                        WaterLoad& load);
    void UniformNetForces(double ts);
    void LayerFigures(double T, const double* X);
    void StressStatistics();
    void RefreshOutputs();
    void PrintSummary() const;
    Eigen::Map<Eigen::Vector3d> At(std::vector<double>& a, int i) {
        return Eigen::Map<Eigen::Vector3d>(a.data() + 3 * i);
    }
    Eigen::Map<const Eigen::Vector3d> At(const std::vector<double>& a, int i) const {
        return Eigen::Map<const Eigen::Vector3d>(a.data() + 3 * i);
    }

    // Parameters.
    std::string nodeFile, meshFile, outputFolder;
    double location[3];  // [m]
    double dimension[4]; // diameters [m], height [m], net factor
    std::string shapeName;
    Shape shape;
    double filling[2];
    double drainage[10];
    double restoring[2];
    double addedMassCoeff;
    double dampingCoeff[2];
    double initialDT; // ramp time [s]
    double thickness; // [m]
    double density;   // [kg/m^3]
    double youngs;    // [Pa]
    double poissons;
    double yieldStrength;        // [Pa]
    double structuralDamping[2]; // [s]
    bool bending;
    int initialCondition;
    int boundaryCondition;
    double bendingLimit; // "BendingRestriction" times "YieldStrength" [Pa]; none unless > 0
    double volumeRestriction[3];
    double alpha, beta, gamma;
    int hhtIterations;
    double hhtRelTol;
    double hhtSubStep; // [s]
    int fePlotStep;    // [s]
    double netStiffness[2];
    int nlgeomStep;
    double dragCoeff[2];
    double netSolidity;
    double flowReduction;
    double initialPosition[3];
    double morisonCM[2];
    bool calculateVolume;
    int ringSize; // "RenderMeshNumber"
    int ringCount, ringRemainder;
    bool outputLayerData;
    int layerCount;
    double contactStiffness; // [N/m]
    double contactDistance;  // [m]
    double drainArea;        // [m^2]

    // Mesh.
    int n = 0, m = 0;
    std::vector<int> top, bottomConnections;
    int bottomNode = 0;
    std::vector<ShellElement> elements;
    ShellMaterial material;

    // Node arrays, 3 per node: committed (last accepted step), iterate, and backups.
    std::vector<double> posN, velN, accN, forN;
    std::vector<double> pos, vel, acc, frc;
    std::vector<double> posB, velB, accB, forB;
    std::vector<double> mass, fraction, c1, c2, gravityTerm, moved;
    double totalMass = 0.0;                                // M [kg], times the net factor for "Net"
    double shellMass = 0.0;                                // the elements' mass alone [kg]
    double crossSection = 0.0;                             // [m^2]
    double volume0 = 0.0, volume = 0.0, volumeRatio = 1.0; // V0, V [m^3]
    double volState = 0.0, volStateRatio = 1.0;
    double topLevel = 0.0; // h_top, minus the mean z of the imposed top nodes [m]
    double q = 0.0;        // rate of the "Vol" state [m^3/s]
    // Loads, refreshed every iteration.
    Eigen::Vector3d bottomRef{0, 0, 0}; // P_r, the mean of the bottom node and the 7 before it
    Eigen::Vector3d current{0, 0, 0};   // "Plane" and "Cylinder" current [m/s]
    double plateAngle = 0.0;            // "Plane": the inclination theta [rad]
    double plateCoefficient = 0.0;      // "Plane": C_P
    double currentSpeed = 0.0, currentDirection = 0.0; // "Cylinder": horizontal U [m/s], [rad]
    double wake = 0.0;                                 // "Cylinder": W
    double baseArea = 0.0;                             // [m^2]
    double innerLevel = 0.0;                           // h_in [m]
    double outflow = 0.0;                              // v_out of the last iteration [m/s]
    double outflowShown = 0.0;                         // v_out as the outputs show it [m/s]
    double outflowRate = 0.0;                          // of the shown outflow speed [m/s^2]
    int iterations = 0;
    std::vector<double> nlgeomA, nlgeomB;

    // Ports.
    ISignalPort* forceB = nullptr;
    ISignalPort* botInForceM = nullptr;
    std::vector<ISignalPort*> topInPos, topInVel, botInForce;
    ISignalPort* contactPoint = nullptr;
    ISignalPort* contactNode[3] = {nullptr, nullptr, nullptr};
    double volumeOut[8];
    double dragOut = 0.0;
    double stressOut[9];
    std::vector<double> topOutForce, botOutPos, botOutVel;
    double botOutPosM[3], botOutVelM[3];
    std::vector<double> layerDirection, layerFlowVel, layerElementVel, layerRelativeVel;
    double contactForce[3] = {0.0, 0.0, 0.0};
    std::vector<double> sortedStress;

    CEnvironment* environment = nullptr;             // borrowed
    const CIntegratorOptionsBase* options = nullptr; // borrowed
    double dt = 0.0;                                 // engine step [s]
    int plotStepCount = 0;
    int posIndex = 0, velIndex = 0, volIndex = 0;

    // Display.
    int renderType = 1;
    std::string renderMaterial;
    double renderColour[4];
    bool renderStress = true;
    Ogre::SceneManager* scene = nullptr; // borrowed
    std::unique_ptr<DynamicColouredMesh> lines, surface;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace membrane
