#pragma once

#include "FiniteDrawGuard.h"
#include "FishCageBottomRing.h"
#include "FishCageDynamics.h"
#include "FishCageGeometry.h"
#include "FishCageNetTrack.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

class CEnvironment;
class CPrintDuringExec;
class ISimObjectCreator;
class IStateUpdater;
namespace Ogre {
class Root;
}

namespace Fish {

class FishCageDisplay;

// The flexible net cage of a fish population, held by value in the population and set up
// through the population's creator, so its parameters, ports and states are the
// population's. The net is given as nodes and triangles in two text files and hangs from a
// ring of top points, optionally closed by a bottom cone with an apex node.
//
// The cage is what the population sees: it reads the parameters, registers the ports and
// states, answers the population's calls and holds the values its output ports publish. The
// work is done by its parts: the net's shape and queries (Geometry), the bottom ring and what
// takes its place (Ring), the accelerations (Dynamics), the inspection of the net (Track) and,
// once the view asks for it, the display.
class FishCage {
public:
    typedef Eigen::Vector3d Vector3;

    FishCage();
    ~FishCage();
    FishCage(const FishCage&) = delete;
    FishCage& operator=(const FishCage&) = delete;

    // Reads the parameters and the input files, registers the ports and states and builds
    // the geometry. Called once from the population's constructor.
    void SetUp(ISimObjectCreator* creator);
    // Derivatives of every cage state; called first in every population evaluation.
    void NetDerivative(double t, const double* X, double* dX);
    void SetEnvironment(CEnvironment* environment);
    // Before each step: holds the tracked net point on its start, or moves it with the top.
    void NetTrackStateUpdate(double t, const double* X, IStateUpdater* updater);
    // The net, its surfaces, connections, bottom ring and inspected panels in the scene
    // "main"; the render update also runs the panel tracking and writes the panel files.
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator);
    void RenderUpdate(double t, const double* X);

    // The geometric queries of the fish and the population.
    NearestNetNodeResult NearestNetNode(const double point[3]) const {
        return Geometry.NearestNetNode(point);
    }
    NetProjection ProjectOntoNet(const double point[3], double step, const double velocity[3]) {
        return Geometry.ProjectOntoNet(point, step, velocity);
    }
    void DummyTankVelocity(const double position[3], double out[3]) const {
        Geometry.DummyTankVelocity(position, out);
    }

    // The population's name, for the cage's messages.
    std::string OwnerName;
    // Skips the frames of the cage and of its population's fish that Ogre could not take.
    FiniteDrawGuard DrawGuard;

    FishCageGeometry Geometry;
    FishCageBottomRing Ring;
    FishCageDynamics Dynamics;
    FishCageNetTrack Track;
    std::unique_ptr<FishCageDisplay> Display; // from RenderInit on

    // Outputs published by the population's ports
    double BottomTipPosition[3] = {};
    double BottomTipVelocity[3] = {};
    NetPoint NetOut;
    double NetOutPosition[3] = {};
    int NumNetOutPos = 0;
    std::vector<NetPoint> NetOutPoints;
    std::vector<double> NetOutPositions; // 3 per point
    bool CalculateCageVolume = false;
    double InitialCageVolume = 0.0; // [m^3]
    double CageVolume = 0.0;        // [m^3]
    double CageVolumeRatio = 0.0;
    double OutputTimeInterval = 0.1; // [s]
    int OutputCount = 0;

    // Output files
    double CageNodeOutputTimeInterval = -1.0;
    int CageNodeOutputCount = 0;
    std::string CageNodeOutputFile;
    double CageNodeOutputTimeStart = 0.0, CageNodeOutputTimeStop = 1e8;
    double NetPanelOutputTimeInterval = 0.0;
    int NetPanelOutputCount = 0;
    std::string NetPanelOutputFile;
    CPrintDuringExec* Logger = nullptr;
    std::string UnwritableNodeFile; // the base name whose node file could not be created
    std::string UnwritablePanelFile;

private:
    // The steps of SetUp, in their order.
    void ReadTopAndBottomModes(ISimObjectCreator* creator);
    void ReadNetMaterial(ISimObjectCreator* creator);
    void ReadSkirtAndDrag(ISimObjectCreator* creator);
    void ReadTankFlow(ISimObjectCreator* creator);
    void ReadNodes(ISimObjectCreator* creator, const std::string& nodeFile);
    void SetUpTopPoints(ISimObjectCreator* creator);
    void SetUpSkirtAndLoadDepth(ISimObjectCreator* creator);
    void SetUpVolume(ISimObjectCreator* creator);
    void SetUpNetOutPoint(ISimObjectCreator* creator);
    void SetUpNetOutPoints(ISimObjectCreator* creator);
    void ReadStepAndTau(ISimObjectCreator* creator);
    void RegisterNetStates(ISimObjectCreator* creator);
    void SetUpBottomRing(ISimObjectCreator* creator);
    void SetUpRingOutPoint(ISimObjectCreator* creator);
    void SetUpInitialOutputs();
    void SetUpPortLinks(ISimObjectCreator* creator);
    void SetUpChains(ISimObjectCreator* creator);
    void SetUpRingInputsAndDragBands(ISimObjectCreator* creator);
    void ReadOrientation(ISimObjectCreator* creator);
    void SetUpNetTrack(ISimObjectCreator* creator);
    void ReadNodeFileOutput(ISimObjectCreator* creator);
    // A count parameter of ports or points: 0 by default, from 0 to a limit far beyond any
    // cage.
    void ReadCount(ISimObjectCreator* creator, const char* parameter, int& out);
    // count node indices, each below the node count.
    void ReadNodeIndices(ISimObjectCreator* creator, const char* parameter, int count,
                         std::vector<int>& out);

    // The output values after a derivative: ring points, output points, volume, node file,
    // tracked point.
    void UpdateOutputs(double t, const double* X, double* dX);
    // Opens "<base><whole seconds>.dat" of a series of output files; what names the file in
    // the one warning per base name that cannot be created.
    bool OpenSeriesFile(std::ofstream& file, const std::string& base, double t,
                        std::string& unwritable, const char* what);
    void WriteNodeFile(double t, const double* X);
    void WritePanelFile(double t);
};

} // namespace Fish
