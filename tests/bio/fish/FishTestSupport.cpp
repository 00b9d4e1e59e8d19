/*
 * Builds the input files and model text for fish population tests, and computes independently the
 * numbers a test can compare against. One parameter table feeds both the generated XML and the
 * expected energy states and rates, while one cage geometry feeds both the node and mesh files and
 * the closed-form areas and volume. Model strings refer to those files by fixed relative names, so
 * the write functions must run in the same working directory before such a model is loaded. The
 * inspection helpers all use the default cage and share one panel numbering, which ties panel
 * positions, areas and file rows together.
 */
#include "FishTestSupport.h"

#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fishtest {

namespace {

// Rows of the same group and section must stay next to each other in the table, because
// ParameterXml opens a new element whenever either name changes from one row to the next.
struct Attribute {
    const char* key; // group/section/attribute
    const char* value;
};

// Illustrative values of the right order for a farmed salmon; not measured.
const Attribute kParameters[] = {
    {"Behaviour/Structures/PrefDistanceUp", "2"},
    {"Behaviour/Structures/PrefDistanceDown", "2"},
    {"Behaviour/Structures/PrefDistanceSide", "1.5"},
    {"Behaviour/Feeding/MinSatiationWaitTime", "300"},
    {"Behaviour/Feeding/ManipulateTimeLow", "2"},
    {"Behaviour/Feeding/ManipulateTimeHigh", "10"},
    {"Behaviour/Temperature/PrefTemperatureLowMin", "6"},
    {"Behaviour/Temperature/PrefTemperatureLowMax", "10"},
    {"Behaviour/Temperature/PrefTemperatureHighMin", "14"},
    {"Behaviour/Temperature/PrefTemperatureHighMax", "18"},
    {"Behaviour/Temperature/TempRespSteepnessFactorLow", "1"},
    {"Behaviour/Temperature/TempRespSteepnessFactorHigh", "1"},
    {"Behaviour/LightLevel/PrefLightLevelLow", "1"},
    {"Behaviour/LightLevel/PrefLightLevelHigh", "100"},
    {"Behaviour/LightLevel/LightRespSteepnessLow", "0.1"},
    {"Behaviour/LightLevel/LightRespSteepnessHigh", "1000"},
    {"Behaviour/Neighbours/AvoidanceBoundaryFactor", "0.5"},
    {"Behaviour/Neighbours/ParallelBoundaryFactor", "1.5"},
    {"Behaviour/Neighbours/ObservationBoundaryFactor", "3"},
    {"Behaviour/Stochastic/DirectionVarianceStochastic", "0.1"},
    {"Behaviour/Stochastic/MaxQuotaConsumptionStochastic", "0.5"},
    {"Behaviour/MovementLimitations/MaxDirectionChange", "1"},
    {"Behaviour/MovementLimitations/CharVelocityMeanFactor", "0.8"},
    {"Behaviour/MovementLimitations/CharVelocityVarFactor", "0.1"},
    {"Behaviour/MovementLimitations/MaxSustVelocityMeanFactor", "2"},
    {"Behaviour/MovementLimitations/MaxSustVelocityVarFactor", "0.2"},
    {"Energetics/MorphologyAndAppetite/VolumeToMaxGutVolumeRatio", "0.05"},
    {"Energetics/MorphologyAndAppetite/WetWeightToDryWeightRatio", "3.5"},
    {"Energetics/MorphologyAndAppetite/DryWeightToVolumeRatio", "5"},
    {"Energetics/MorphologyAndAppetite/ShapeCoefficient", "0.2"},
    {"Energetics/MorphologyAndAppetite/AppetiteExponent", "1"},
    {"Energetics/DEBModel/V_p", "1000"},
    {"Energetics/DEBModel/k_as", "0.8"},
    {"Energetics/DEBModel/v_dot", "0.5"},
    {"Energetics/DEBModel/p_aM_", "300"},
    {"Energetics/DEBModel/p_dot_M_", "20"},
    {"Energetics/DEBModel/E_G_", "5000"},
    {"Energetics/DEBModel/kappa", "0.7"},
    {"Energetics/DEBModel/p_dot_J_", "20"},
    {"Energetics/DEBModel/P_V", "0.8"},
    {"Energetics/DEBModel/L_V", "0.2"},
    {"Energetics/DEBModel/P_E", "0.7"},
    {"Energetics/DEBModel/L_E", "0.3"},
    {"Energetics/DEBModel/a1_G", "2"},
    {"Energetics/DEBModel/a2_G", "1"},
    {"Energetics/Temperature/ReferenceTemperature", "8"},
    {"Energetics/Temperature/TemperatureDependenceParams", "8000, 273, 300, 50000, 100000"},
    {"Energetics/FeedComposition/CarbohydrateFraction", "0.15"},
    {"Energetics/FeedComposition/ProteinFraction", "0.45"},
    {"Energetics/FeedComposition/LipidFraction", "0.3"},
    {"Energetics/EnergyConcentration/CarbohydrateEnergy", "17200"},
    {"Energetics/EnergyConcentration/ProteinEnergy", "23600"},
    {"Energetics/EnergyConcentration/LipidEnergy", "39500"},
};

// Expects exactly two slashes. For "Energetics/DEBModel/V_p" they sit at 10 and 19, so the section
// is the 8 characters from position 11.
void Split(const std::string& key, std::string& group, std::string& section, std::string& name) {
    const size_t a = key.find('/'), b = key.find('/', a + 1);
    group = key.substr(0, a);
    section = key.substr(a + 1, b - a - 1);
    name = key.substr(b + 1);
}

} // namespace

// Overrides are looked up by the full group/section/attribute key, and a key that is not in the
// table has no effect. An empty override drops the attribute altogether instead of writing an
// empty one. Values go in unescaped, so they must not contain quotes or XML markup.
std::string ParameterXml(const std::map<std::string, std::string>& overrides) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\"?>\n<Fish>\n";
    std::string openGroup, openSection;
    const auto close = [&]() {
        if (!openSection.empty())
            xml << "/>\n";
        // Clearing the name makes the next row open its section again even if a new group starts
        // with a section of the same name; Temperature, for one, occurs in both groups.
        openSection.clear();
    };
    for (const Attribute& a : kParameters) {
        std::string group, section, name;
        Split(a.key, group, section, name);
        if (group != openGroup) {
            // The section's tag has to be ended before the enclosing group is closed.
            close();
            if (!openGroup.empty())
                xml << "  </" << openGroup << ">\n";
            xml << "  <" << group << ">\n";
            openGroup = group;
        }
        if (section != openSection) {
            close();
            xml << "    <" << section;
            openSection = section;
        }
        std::string value = a.value;
        const auto o = overrides.find(a.key);
        if (o != overrides.end())
            value = o->second;
        if (o == overrides.end() || !o->second.empty())
            xml << " " << name << "=\"" << value << "\"";
    }
    close();
    xml << "  </" << openGroup << ">\n</Fish>\n";
    return xml.str();
}

// Matches the bare attribute name and returns the first hit, so names used here must be unique
// across sections. It reads the table only and does not see overrides given to ParameterXml. For a
// list value std::stod stops at the first comma, giving just the leading number.
double ParameterValue(const std::string& attribute) {
    for (const Attribute& a : kParameters) {
        std::string group, section, name;
        Split(a.key, group, section, name);
        if (name == attribute)
            return std::stod(a.value);
    }
    throw std::runtime_error("no parameter " + attribute);
}

// Side length of the regular polygon inscribed in the cage circle: 16 columns at radius 8 give
// about 3.12.
double CageGeometry::Chord() const {
    return 2.0 * radius * std::sin(M_PI / columns);
}

// Area of a full-height face, from one polygon side down to the apex. The slant height runs from
// the middle of the side, hence the apothem and not the radius.
double CageGeometry::ConeTriangleArea() const {
    const double apothem = radius * std::cos(M_PI / columns);
    return 0.5 * Chord() * std::sqrt(cone * cone + apothem * apothem);
}

// The face between the lowest cone ring and the apex is similar to the full face, so its area
// scales with the square of the length ratio: 3 cone rings give 1/4 in length and 1/16 in area.
double CageGeometry::LastTriangleArea() const {
    const double scale = 1.0 / (coneRings + 1);
    return ConeTriangleArea() * scale * scale;
}

CageGeometry BehaviourCage() {
    CageGeometry cage;
    cage.columns = 16;
    cage.rings = 4;
    cage.radius = 8.0;
    cage.depth = 8.0;
    cage.cone = 4.0;
    cage.coneRings = 3;
    return cage;
}

// A prism over the inscribed polygon plus, with an apex, a pyramid of one third base times height.
// Using the polygon and not the circle keeps this exact for the flat-sided mesh.
double CageGeometry::Volume() const {
    const double polygon = 0.5 * columns * radius * radius * std::sin(2.0 * M_PI / columns);
    return polygon * depth + (apex ? polygon * cone / 3.0 : 0.0);
}

// RingDepth(1) serves as the height of every wall band, which requires ring 0 at depth zero and
// evenly spaced wall rings.
double CageGeometry::MeshArea() const {
    return columns * (rings - 1) * Chord() * RingDepth(1) +
           (apex ? columns * ConeTriangleArea() : 0.0);
}

// Nodes are numbered ring by ring from the top, so node j of ring r is r * C + j, and the apex, if
// present, comes last as N - 1. NodeCount() must therefore equal rings * C plus one for the apex.
// Everything written after the coordinates depends on this numbering.
void WriteCageFiles(const std::string& nodeFile, const std::string& meshFile,
                    const CageGeometry& cage) {
    const int C = cage.columns, V = cage.rings, K = cage.coneRings, N = cage.NodeCount();
    const int rings = V + K;
    std::ostringstream nodes;
    // 17 significant digits let each double be read back unchanged; the stream default of 6 would
    // move the nodes slightly.
    nodes.precision(17);
    nodes << N << "\n";
    for (int r = 0; r < rings; ++r) {
        // Rings of the cone shrink linearly towards the apex.
        const double f = r < V ? 0.0 : static_cast<double>(r - V + 1) / (K + 1);
        // With 4 wall rings, 3 cone rings, radius 8, depth 8 and cone 4, ring 4 has f = 1/4,
        // radius 6 and z = 9, and ring 6 has f = 3/4, radius 2 and z = 11. The divisor K + 1
        // leaves the last step for the apex at z = 12.
        const double radius = cage.radius * (1.0 - f),
                     z = r < V ? cage.RingDepth(r) : cage.depth + f * cage.cone;
        for (int j = 0; j < C; ++j) {
            const double a = 2.0 * M_PI * j / C;
            nodes << radius * std::cos(a) << ", " << radius * std::sin(a) << ", " << z << "\n";
        }
    }
    if (cage.apex)
        nodes << "0, 0, " << cage.depth + cage.cone << "\n";
    // Two index lists follow, each led by its length: the top ring, then the last wall ring, where
    // the cone begins.
    nodes << C;
    for (int j = 0; j < C; ++j)
        nodes << " " << j;
    nodes << "\n" << C;
    for (int j = 0; j < C; ++j)
        nodes << " " << (V - 1) * C + j;
    nodes << "\n";
    if (cage.apex)
        nodes << N - 1 << "\n";
    testsupport::WriteFile(nodeFile, nodes.str());

    std::ostringstream mesh;
    // Two triangles per quad in each band between rings, plus one per column at the apex: 7 rings
    // of 16 with an apex give 192 + 16 = 208.
    const int triangles = 2 * C * (rings - 1) + (cage.apex ? C : 0);
    mesh << triangles << "\n";
    for (int r = 0; r + 1 < rings; ++r)
        for (int j = 0; j < C; ++j) {
            // The modulo joins the last column to the first. Both triangles run in the same sense
            // around the quad, as do the apex triangles below, so all normals point to the same
            // side of the net.
            const int a = r * C + j, b = r * C + (j + 1) % C;
            const int c = (r + 1) * C + (j + 1) % C, d = (r + 1) * C + j;
            mesh << a << "," << b << "," << d << "\n" << b << "," << c << "," << d << "\n";
        }
    if (cage.apex)
        for (int j = 0; j < C; ++j)
            mesh << (rings - 1) * C + j << "," << (rings - 1) * C + (j + 1) % C << "," << N - 1
                 << "\n";
    testsupport::WriteFile(meshFile, mesh.str());
}

void WriteStandardFiles(const CageGeometry& cage) {
    WriteCageFiles("cage_nodes.txt", "cage_mesh.txt", cage);
    testsupport::WriteFile("FishParameters.xml", ParameterXml());
}

// The file names must match those in WriteStandardFiles, and the cage must be the one written
// there, since the diameter is taken from it.
std::map<std::string, std::string> PopulationParameters(int numFish, const CageGeometry& cage) {
    return {{"ParameterFileName", "FishParameters.xml"},
            {"CageDiameter", std::to_string(2 * cage.radius)},
            {"ParameterFilePath", "./"},
            {"CageNodeFile", "cage_nodes.txt"},
            {"CageMeshFile", "cage_mesh.txt"},
            {"RigidCage", "1"},
            {"NumFish", std::to_string(numFish)}};
}

// Returns the numbers from names such as prefix12.dat in ascending order. A .dat file with the
// prefix but no number after it makes std::stoi throw.
std::vector<int> NumberedFiles(const std::string& folder, const std::string& prefix) {
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".dat")
            numbers.push_back(std::stoi(name.substr(prefix.size())));
    }
    // Directory iteration has no defined order, and sorting as integers puts 10 after 9.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

ScopedFishSeed::ScopedFishSeed(const char* seed) {
    setenv("KORVO_FISH_SEED", seed, 1);
}

// Removes the variable without restoring an earlier value, so these scopes must not be nested.
ScopedFishSeed::~ScopedFishSeed() {
    unsetenv("KORVO_FISH_SEED");
}

// Each map entry becomes an XML attribute in key order; values are not escaped.
std::string PopulationObject(const std::string& name,
                             const std::map<std::string, std::string>& parameters) {
    std::string text =
        "<Lib LibName=\"dezEvu.dll\" SimObject=\"Fish/FishPopulation\" Name=\"" + name + "\"";
    for (const auto& [key, value] : parameters)
        text += " " + key + "=\"" + value + "\"";
    return text + "/>";
}

std::string WinchConnections(const std::string& name) {
    return "<Connection " + name + ".WinchLength=\"0\" " + name + ".WinchSpeed=\"0\" " + name +
           ".WinchTime=\"0\"/>";
}

// For W = 1000, V is about 716 and E about 2.49 million. E comes from the dry weight left after
// subtracting the share of V, divided by the mass per unit of energy of the lipid and protein mix.
void StatesFromWeight(double W, double& V, double& E) {
    const double delta = ParameterValue("ShapeCoefficient");
    // The exponent is 0.333, not an exact cube root; 1/3 would give V of about 714 instead of 716
    // in the example above.
    const double length = std::pow(W / 1000.0 / 11.2, 0.333);
    V = std::pow(100.0 * delta * length, 3.0);
    E = 0.65 *
        (W / ParameterValue("WetWeightToDryWeightRatio") -
         V / ParameterValue("DryWeightToVolumeRatio")) /
        (ParameterValue("L_E") / ParameterValue("LipidEnergy") +
         ParameterValue("P_E") / ParameterValue("ProteinEnergy"));
}

// Writes the rates of change of G, E and V to out, in that order. V must be positive because E is
// divided by it. kappa is both input and output: it changes only when growth stops, so a caller
// reusing the variable carries the new value on.
void BudgetRates(double G, double E, double V, double& kappa, double out[3]) {
    // Arrhenius correction at 10 degC against the reference, with both tolerance limits.
    const double TA = 8000, TL = 273, TH = 300, TAL = 50000, TAH = 100000;
    // The constants above repeat the table's TemperatureDependenceParams, which ParameterValue
    // cannot return as a list, so the two must be changed together. Here c comes to about 1.23.
    const double Tref = ParameterValue("ReferenceTemperature") + 273.0, T = 283.0;
    const double c = std::exp(TA / Tref - TA / T) *
                     (1 + std::exp(TAL / Tref - TAL / TL) + std::exp(TAH / TH - TAH / Tref)) /
                     (1 + std::exp(TAL / T - TAL / TL) + std::exp(TAH / TH - TAH / T));
    const double Ls = std::cbrt(V);
    const double pM = c * ParameterValue("p_dot_M_") * V;
    const double EG = ParameterValue("E_G_"), e = E / V;
    double pC = e * (EG * c * ParameterValue("v_dot") * Ls * Ls + pM) / (kappa * e + EG);
    double r = (kappa * pC - pM) / EG;
    // Without growth, the flux is reset to exactly what the two maintenance terms need, and kappa
    // becomes the share of the first. With both coefficients at 20, kappa is 0.5 up to V = 1000;
    // at V = 2000 the min caps the other term and kappa is 2/3.
    if (r <= 0) {
        pC = c * ParameterValue("p_dot_J_") * std::min(V, ParameterValue("V_p")) + pM;
        kappa = pM / pC;
        r = 0;
    }
    const double g = (0.38 * 10 + 2) * ParameterValue("a1_G") * G;
    // Repeats the feed fractions and energies of the table, giving 25050; a change there must be
    // made here too.
    const double feed = 0.3 * 39500 + 0.45 * 23600 + 0.15 * 17200;
    // Dividing by 86400 turns daily rates into rates per second.
    out[0] = -g / 86400;
    out[1] = (g * ParameterValue("k_as") * feed - pC) / 86400;
    out[2] = r / 86400;
}

// Four panels share each cage column, side by side. Panel 6 is in column 1 with f = 0.625.
// Interpolating between the corner nodes puts the centre on the flat net face, not on the circle.
std::array<double, 3> InspectionPanelCentre(int k) {
    const CageGeometry cage;
    const int j = k / 4;
    const double f = (k % 4 + 0.5) / 4.0;
    const double a0 = 2.0 * M_PI * j / cage.columns, a1 = 2.0 * M_PI * (j + 1) / cage.columns;
    return {cage.radius * ((1 - f) * std::cos(a0) + f * std::cos(a1)),
            cage.radius * ((1 - f) * std::sin(a0) + f * std::sin(a1)),
            0.5 * (cage.RingDepth(1) + cage.RingDepth(2))};
}

// Assigned areas, different for each panel and not derived from the geometry: panel 0 has 1.0 and
// panel 3 has 1.75.
double InspectionPanelArea(int k) {
    return 1.0 + 0.25 * k;
}

// Writes the standard cage files as well, because the panel corners are node indices into them.
void WriteInspectionFiles() {
    const CageGeometry cage;
    WriteStandardFiles(cage);
    const int C = cage.columns;
    std::ostringstream panels;
    panels << kInspectionPanels << "\n";
    // Corners: ring 1 at column j, ring 2 at j, ring 2 at j + 1, ring 1 at j + 1; one row,
    // four columns.
    for (int k = 0; k < kInspectionPanels; ++k) {
        const int j = k / 4, n = (j + 1) % C;
        // Panel 6 refers to columns 1 and 2 and ends in 0,1,2,4. The four panels of a column list
        // the same corner nodes and differ only in this position.
        panels << C + j << "," << 2 * C + j << "," << 2 * C + n << "," << C + n << ",0,1," << k % 4
               << ",4\n";
    }
    panels << kInspectionPanels << "\n"; // panels per row: the band is one row
    for (int k = 0; k < kInspectionPanels; ++k)
        panels << InspectionPanelArea(k) << "\n";
    testsupport::WriteFile("panels.txt", panels.str());
}

// Needs the files from WriteInspectionFiles. Vehicle and Probe follow the same path, from 30% of
// the panel's distance from the axis to a point 1/3 short of its centre in y, at constant depth.
std::string InspectionModel(double stepSize, const std::string& integrator, int end) {
    auto p = PopulationParameters(0);
    // insert keeps existing entries, so a key already set by PopulationParameters would not be
    // replaced here.
    p.insert({{"NetTrack", "1"},
              {"NetTrackTimeInterval", "2"},
              {"NetTrackDistance", "1"},
              {"NetPanelInputFile", "panels.txt"},
              {"NetPanelOutputTimeInterval", "1"},
              {"NetPanelOutputFile", "panels"},
              {"NetTrackColor", "1,0,1,1"},
              {"NumberOfObstacles", "1"}});
    const std::array<double, 3> m = InspectionPanelCentre(kInspectedPanel);
    std::ostringstream from, to;
    from.precision(17);
    to.precision(17);
    from << 0.3 * m[0] << "," << 0.3 * m[1] << "," << m[2];
    to << m[0] << "," << m[1] - 1.0 / 3.0 << "," << m[2];
    // The width must equal the number of values: three coordinates, plus whatever the tail adds.
    // Vehicle appends three zeros to reach six. The motion runs from time 2 to 8, so a smaller end
    // stops the run before the ramp is complete.
    const auto ramp = [&](const char* name, int width, const std::string& tail) {
        return "<Lib LibName=\"base\" SimObject=\"Src/Ramp\" Name=\"" + std::string(name) +
               "\" PortWidth=\"" + std::to_string(width) + "\" StartValue=\"" + from.str() + tail +
               "\" StopValue=\"" + to.str() + tail + "\" StartTime=\"2\" StopTime=\"8\"/>";
    };
    std::ostringstream step;
    step << stepSize;
    const std::string last = std::to_string(end);
    return "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:" + last + "," + last +
           "\" STEPSIZE=\"" + step.str() + "\" INTEGRATORMETHOD=\"" + integrator +
           "\"/></INTEGRATION><OBJECTS>" + ramp("Vehicle", 6, ",0,0,0") + ramp("Probe", 3, "") +
           PopulationObject("Pop", p) + "</OBJECTS><INTERCONNECTIONS>" + WinchConnections("Pop") +
           "<Connection Pop.NetTrackPosition=\"Vehicle.Out\" Pop.PosObstacle=\"Probe.Out\" "
           "Pop.VelObstacle=\"Probe.OutDot\"/></INTERCONNECTIONS><INITIALIZATION/></Contents>";
}

} // namespace fishtest
