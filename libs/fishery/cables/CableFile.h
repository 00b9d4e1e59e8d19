#pragma once

#include "PhysicalConstants.h"

#include <string>
#include <vector>

class ISimObjectCreator;

// The parameters of one cable of a branched cable network, as its file gives them.
struct CableElementRecord {
    int NumElements = 2;
    double Density = 1100;              // [kg/m^3]
    double NumericalDamping = 1;        // of the interior nodes
    double D = 0.01;                    // diameter [m]
    double E = 1e9;                     // modulus of elasticity [Pa]
    double DampingRatio = 1;            // material damping ratio
    double FluidRho = kSeaWaterDensity; // [kg/m^3]
    double MaxStepLength = 1e-10;       // integration step every element must tolerate [s]
    double MaxTension = 1e10;           // [N]
    double MaxAcceleration = 1e10;      // of the interior nodes [m/s^2]
    double StepSafetyFactor = 50;
    double MeanTension = 0;      // initial mean tension of the adaptive elements [N]
    double AdaptationPeriod = 0; // non-zero switches the tension adaptation on
    std::string MaterialName = "Trawl/SteelWire";
    int NumCableFaces = 5;
    std::string name;
    double DrawScale = 1;
};

// The network settings of the file's "General" section and its cables. Nodes
// 0 ... NumExternalConnections - 1 are the external connections; the others are free.
struct CableFileContents {
    std::string path; // the file as found
    int NumNodes = 0;
    int NumCables = 0;
    int NumCableFaces = 6;
    int NumExternalConnections = 0;
    double FluidRho = kSeaWaterDensity; // accepted; no effect
    double NumericalDamping = 1;
    double MaxStepLength = 1e-10;
    double MaxAcceleration = 1e10;
    double AdaptationPeriod = 0;
    double StepSafetyFactor = 50;
    double DrawScale = 1;
    double MaxLengthChangeSpeed = 20; // accepted; no effect
    int freeNodes = 0;
    std::vector<int> nodes; // two per cable: first and second node
    std::vector<CableElementRecord> cables;
};

// Bounds of the file's counts, far above any real network, checked before anything is
// allocated: nodes, cables, elements of one cable and of all cables together, and the
// faces of a drawn tube.
constexpr int kMaxCableNodes = 100000;
constexpr int kMaxCables = 100000;
constexpr int kMaxCableElements = 100000;
constexpr long kMaxNetworkElements = 1000000;
constexpr int kMaxCableFaces = 100;

// Reads the cable file that the object's parameter "File" names, looked for in the
// creator's organizer folder and then in the working directory, and checks its node
// numbers and its counts. objectName names the network in messages and cable names. Errors are
// raised through the creator.
CableFileContents ReadCableFile(ISimObjectCreator* creator, const std::string& objectName);
