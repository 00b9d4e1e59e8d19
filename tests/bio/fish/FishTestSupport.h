#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace fishtest {

// A fish parameter file in the library's format with illustrative values; entries of
// overrides ("Section/Attribute" -> text) replace values, an empty text drops the attribute.
std::string ParameterXml(const std::map<std::string, std::string>& overrides = {});

// The number of a parameter in ParameterXml's file.
double ParameterValue(const std::string& attribute);

// A cylindrical net of `columns` nodes per ring and `rings` rings, radius [m] and depth of
// the last ring [m], closed by a cone of height `cone` to an apex when `apex` is set, with
// `coneRings` rings of the cone between. The top ring is at z = 0, the bottom-ring nodes
// are the last ring of the wall. Triangles are ordered so that the enclosed volume from
// node 0 is positive, the apex triangles last.
struct CageGeometry {
    int columns = 8;
    int rings = 4;
    double radius = 5.0;
    double depth = 6.0;
    double cone = 2.0;
    bool apex = true;
    int coneRings = 0;

    int NodeCount() const { return columns * (rings + coneRings) + (apex ? 1 : 0); }
    double RingDepth(int ring) const { return depth * ring / (rings - 1); }
    // Closed-form volume of the prism and the cone [m^3].
    double Volume() const;
    // Area of the net surface [m^2]; lateral quads and, with an apex, the cone's triangles.
    double MeshArea() const;
    double ConeTriangleArea() const; // one face of the cone
    double LastTriangleArea() const; // the last triangle of the mesh file, at the apex
    double Chord() const;            // distance between neighbouring nodes of a ring [m]
};

// Writes the node and mesh files; returns their names.
void WriteCageFiles(const std::string& nodeFile, const std::string& meshFile,
                    const CageGeometry& cage);

// Parameters of a population in a rigid cage whose files and parameter file the test
// wrote into the working directory (WriteStandardFiles).
std::map<std::string, std::string> PopulationParameters(int numFish,
                                                        const CageGeometry& cage = CageGeometry());
void WriteStandardFiles(const CageGeometry& cage = CageGeometry());
// A cage whose bottom surface fit is well posed: 16 columns and three rings in the cone.
CageGeometry BehaviourCage();

// Seeds the fish populations built in its scope (KORVO_FISH_SEED): their runs do not depend
// on the clock or on the timing of their threads.
struct ScopedFishSeed {
    explicit ScopedFishSeed(const char* seed);
    ~ScopedFishSeed();
    ScopedFishSeed(const ScopedFishSeed&) = delete;
    ScopedFishSeed& operator=(const ScopedFishSeed&) = delete;
};

// The whole seconds n of the files "<prefix><n>.dat" in folder, in ascending order.
std::vector<int> NumberedFiles(const std::string& folder, const std::string& prefix);

// The whole-model text of one population object from its parameters.
std::string PopulationObject(const std::string& name,
                             const std::map<std::string, std::string>& parameters);

// Connections of the winch inputs every cage has, held at 0.
std::string WinchConnections(const std::string& name);

// The energy budget's rates for one fish at 10 degC without food, as an independent
// reading of the model: dG/dt, dE/dt, dV/dt [per s]; kappa may be rewritten.
void BudgetRates(double G, double E, double V, double& kappa, double out[3]);
// (V, E) of a fish of wet weight W [g].
void StatesFromWeight(double W, double& V, double& E);

// A tracked inspection of the default rigid cage without fish: the second wall band
// (2 to 4 m down) is cut into 32 panels, four per column, panel k = 4 j + quarter of column
// j, of area 1 + k / 4 m^2. A vehicle ("Vehicle", with "Probe" as the obstacle) runs
// straight from 0.3 times the centre of panel 24 (the first of column 6, next to node 6 at
// (0, -5)) to 1/3 m beyond it, out through the net, over t = 2 ... 8 s, and stays there.
// The panels are tracked every 2 s from t = 2 s within 1 m; their file "panels<t>.dat" is
// written every second. WriteInspectionFiles writes the cage, parameter and panel files.
void WriteInspectionFiles();
// The model runs to t = end [s].
std::string InspectionModel(double stepSize, const std::string& integrator, int end);
std::array<double, 3> InspectionPanelCentre(int k);
double InspectionPanelArea(int k);
constexpr int kInspectionPanels = 32;
constexpr int kInspectedPanel = 24;

} // namespace fishtest
