/*
 * Builds throwaway FMU folders, the XML that fills them and the fixture that runs one instance out
 * of such a folder. FmuTest::Prepare writes the model and the mapping and then loads the master;
 * Initialize instantiates from the folder and keeps the handle in c. Reset undoes this backwards,
 * since freeing an instance needs the loaded library. RunDirectly goes another way: it runs a
 * model through the kv function table in the test's own process, which gives outputs to compare an
 * FMU run with.
 */
#include "FmuTestSupport.h"

extern "C" {
#include "KvCHost.h"
}

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fmutest {

namespace fs = std::filesystem;

const char* const kTestGuid = "{6f0d1c2e-57a4-4b1e-9f3a-2c8d4e5b6a70}";

// The GUID goes into the attribute unescaped, so it must not hold a quote, an ampersand or a
// less-than sign.
void FmuDir::WriteDescription(const std::string& root, const std::string& guid) {
    testsupport::WriteFile(root + "/modelDescription.xml",
                           "<?xml version=\"1.0\"?>\n<fmiModelDescription fmiVersion=\"2.0\" "
                           "modelName=\"test\" guid=\"" +
                               guid + "\"/>\n");
}

// The folders must exist before the links are made in them, and create_symlink throws when the
// link is already there, so dir_ has to start out empty.
FmuDir::FmuDir(const std::string& name, bool withEngine) : dir_(name) {
    WriteDescription(Path());
    const fs::path binaries = fs::path(Path()) / "binaries" / "linux64";
    fs::create_directories(binaries);
    fs::create_directories(fs::path(Path()) / "resources");
    const fs::path bin = testsupport::BinDir();
    // A link is made even if its target does not exist, so an unbuilt unit shows up only when
    // FmiLoad opens it. A relative target would be resolved from binaries/linux64.
    fs::create_symlink(bin / "kvFMUDll.so", binaries / "kvFMUDll.so");
    if (withEngine) {
        fs::create_symlink(bin / "kvSimDll.so", binaries / "kvSimDll.so");
        fs::create_directory_symlink(bin / "SimObjectLibraries", binaries / "SimObjectLibraries");
    }
}

std::string FmuDir::Location() const {
    std::vector<char> uri(4 * Path().size() + 64);
    FmiLocationOf(Path().c_str(), uri.data(), uri.size());
    return uri.data();
}

std::string FmuDir::ResourcesLocation() const {
    return Location() + "/resources";
}

void FmuDir::WriteMapping(const std::string& xml) const {
    testsupport::WriteFile(Resource("iomapping.xml"), xml);
}

void FmuDir::WriteModel(const std::string& xml) const {
    testsupport::WriteFile(Resource("model.xml"), xml);
}

Master::Master(const std::string& fmuDir) : master_(FmiLoad(fmuDir.c_str())) {
    // The destructor does not run after a throw here, so FmiUnload is not called with this null.
    if (master_ == nullptr)
        throw std::runtime_error("the test master could not load the FMU in " + fmuDir);
}

// Instances must be freed before this, while the library that holds fmi2FreeInstance is still
// loaded.
Master::~Master() {
    FmiUnload(master_);
}

std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    // The order of a directory_iterator is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Throws on none as well as on several, so a second engine start in the same folder is reported
// instead of one file being picked.
std::string EditedModel(const FmuDir& fmu) {
    const auto names = FilesStartingWith(fmu.Path(), "file_to_korvo_");
    if (names.size() != 1)
        throw std::runtime_error("expected one edited model in " + fmu.Path() + ", found " +
                                 std::to_string(names.size()));
    return testsupport::ReadFile(fmu.Path() + "/" + names[0]);
}

// The arguments are pasted in as raw XML, and variables must define k because the gain refers to
// $k. With k = 2, a constant u = 3 and initialState 0, y is 6 and z is 3t.
std::string LinkModel(const std::string& engine, const std::string& variables,
                      const std::string& initialState) {
    return "<Contents><INTEGRATION>" + engine + "</INTEGRATION><VARIABLES>" + variables +
           "</VARIABLES><OBJECTS>"
           "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" Name=\"L\" "
           "outputPortNames=\"u\" Initial_u=\"0\" inputPortNames=\"y,z\" Size_y=\"1\" "
           "Size_z=\"1\"/>"
           "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"$k\"/>"
           "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
           "</OBJECTS><INTERCONNECTIONS><Connection G.In=\"L.u\"/><Connection I.In=\"L.u\"/>"
           "<Connection L.y=\"G.Out\"/><Connection L.z=\"I.Out\"/></INTERCONNECTIONS>"
           "<INITIALIZATION><InitialCondition I.State=\"" +
           initialState + "\"/></INITIALIZATION></Contents>";
}

// Initial_u is 0, so z stays at 0 and the exit is not reached until a test sets u.
std::string ExitModel() {
    return "<Contents><INTEGRATION><Engine TOutput=\"0,0:1:1,1\" StepSize=\"0.01\" "
           "INTEGRATORMETHOD=\"2\"/></INTEGRATION><VARIABLES><Var Name=\"n\" Value=\"0\"/>"
           "</VARIABLES><OBJECTS>"
           "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" Name=\"L\" "
           "outputPortNames=\"u\" Initial_u=\"0\" inputPortNames=\"z\" Size_z=\"1\"/>"
           "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
           "<Lib LibName=\"base\" SimObject=\"Sink/Exit\" Name=\"E\" NumInput=\"1\" "
           "InPortWidth0=\"1\"/>"
           "</OBJECTS><INTERCONNECTIONS><Connection I.In=\"L.u\"/><Connection E.In0=\"I.Out\"/>"
           "<Connection L.z=\"I.Out\"/></INTERCONNECTIONS>"
           "<INITIALIZATION><InitialCondition I.State=\"0\"/></INITIALIZATION></Contents>";
}

// The mapping starts k at 2 while LinkModel defaults it to 1, so y = 2u shows that the mapping's
// value reached the model. The first mapping of a reference wins, so more cannot take over the
// real references used here.
std::string LinkMapping(const std::string& more) {
    return Mapping(Settings() + Parameter(1, 1, "real", "k", "2") + Input(10, 1, "L", "u", "0") +
                   Output(20, 1, "L", "y") + Output(21, 1, "L", "z") + more);
}

DirectRun RunDirectly(const std::string& model, double u, const std::vector<double>& times) {
    KvStartHost(testsupport::BinDir().c_str());
    KvContext* context = kv.InitFromStringSim(model.c_str(), "direct.csv", "direct.log", 4, 1);
    char text[4096] = "";
    // A null context is not asked for its error; text is then still empty and the message ends
    // after the colon.
    if (context == nullptr || kv.GetErrorString(context, text, sizeof text))
        throw std::runtime_error(std::string("the direct run did not start: ") + text);
    const double input[1] = {u};
    kv.SetInput(context, "L", "u", input);
    DirectRun run;
    // Both ports have width 1, hence the [0]. Each call appends to both vectors, so they end with
    // times.size() + 1 entries.
    const auto read = [&] {
        run.y.push_back(kv.GetOutput(context, "L", "y")[0]);
        run.z.push_back(kv.GetOutput(context, "L", "z")[0]);
    };
    read();
    const double start = kv.GetTCurr(context);
    double previous = start;
    // Simulate is given the length of a step, not its end: from a start of 0, the times 0.5 and
    // 1.2 give steps of 0.5 and 0.7. The times must therefore ascend.
    for (const double t : times) {
        kv.Simulate(context, t - previous, 100.0);
        previous = t;
        read();
    }
    kv.StopSim(context);
    kv.FreeContext(context);
    return run;
}

void FmuTest::Prepare(const std::string& model, const std::string& mapping) {
    // The folder is named after the test, so an earlier one must be gone before a second Prepare
    // in the same test builds its own.
    Reset();
    fmu = std::make_unique<FmuDir>(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                   true);
    fmu->WriteModel(model);
    fmu->WriteMapping(mapping);
    master = std::make_unique<Master>(fmu->Path());
}

fmi2Status FmuTest::Initialize(double start, bool stopDefined, double stop) {
    c = master->Instantiate(fmu->Location());
    // A failed instantiation becomes fmi2Fatal, so callers check one status. When only the
    // initialisation fails, c stays set and Reset frees it.
    if (c == nullptr)
        return fmi2Fatal;
    return FmiInitialize(master->Get(), c, start, stopDefined ? 1 : 0, stop);
}

void FmuTest::Reset() {
    if (c != nullptr)
        (*master)->fmi2FreeInstance(c);
    // Clearing c lets TearDown run after a test's own Reset without freeing the instance twice.
    c = nullptr;
    master.reset();
    fmu.reset();
}

std::string Mapping(const std::string& variables) {
    return "<?xml version=\"1.0\"?>\n<iomapping>\n" + variables + "</iomapping>\n";
}

namespace {

// Leaves the element open; the callers add their attributes and the closing "/>".
std::string Head(const char* causality, int base, int size) {
    return std::string("  <variable causality=\"") + causality + "\" base_valueref=\"" +
           std::to_string(base) + "\" signal_size=\"" + std::to_string(size) + "\"";
}

} // namespace

std::string Input(int base, int size, const char* object, const char* port, const char* initial) {
    return Head("input", base, size) + " korvo_obj=\"" + object + "\" korvo_port=\"" + port +
           "\" initial_value=\"" + initial + "\"/>\n";
}

std::string Output(int base, int size, const char* object, const char* port) {
    return Head("output", base, size) + " korvo_obj=\"" + object + "\" korvo_port=\"" + port +
           "\"/>\n";
}

std::string Parameter(int base, int size, const char* type, const char* name, const char* initial) {
    return Head("parameter", base, size) + " type=\"" + type + "\" name=\"" + name +
           "\" initial_value=\"" + initial + "\"/>\n";
}

// The three can share reference 0 because each type has its own map. std::to_string writes six
// decimals, so 0.01 becomes "0.010000" and a step below 0.0000005 would become zero.
std::string Settings(bool visual, const char* statesFile, double stepSize) {
    return Parameter(0, 1, "boolean", "fmu_visual", visual ? "true" : "false") +
           Parameter(0, 1, "string", "fmu_states", statesFile) +
           Parameter(0, 1, "real", "fmu_step", std::to_string(stepSize).c_str());
}

} // namespace fmutest
