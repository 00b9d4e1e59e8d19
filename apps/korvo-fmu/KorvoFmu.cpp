// korvo-fmu: packs a model file and its variable mapping file into an FMI 2.0
// co-simulation FMU with this installation's unit, engine and model libraries.
#include "ElfObject.h"
#include "EngineApi.h"
#include "FmuArchive.h"
#include "IoMapping.h"
#include "LibraryBundle.h"
#include "ModelDescription.h"
#include "ModelFileEditor.h"
#include "Uuid.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    R"(Usage: korvo-fmu pack MODEL.xml MAPPING.xml [options] -o OUTPUT.fmu

Packs a model file and its variable mapping file into an FMI 2.0 co-simulation FMU:

  modelDescription.xml         written from the mapping file
  binaries/linux64/            kvFMUDll.so, kvSimDll.so and SimObjectLibraries/ from this
                               program's folder (with --visual also kvVisDll.so and the
                               Ogre plug-ins in OGRE/), and every shared library these
                               need beyond glibc, libstdc++ and libgcc_s (with --visual
                               also beyond the system's OpenGL, X11 and display libraries)
  resources/model.xml          MODEL.xml
  resources/iomapping.xml      MAPPING.xml
  resources/...                the files under --resources DIR (an initial-states file goes
                               in DIR/auto_copied/), with --visual also the 3-D resources

The mapping file lists one <variable> per FMI variable group under <iomapping>:
  causality="input"|"output"   a port of an external link of the model: korvo_obj,
                               korvo_port, signal_size, base_valueref (and initial_value
                               for inputs)
  causality="parameter"        a model-file variable (<Var Name=...>, which must exist):
                               name, type (real, integer, boolean, string), signal_size,
                               base_valueref, initial_value
It must declare a boolean, a string and a real parameter at value reference 0: the visual
flag (start the engine with the 3-D view), the initial-states file name (empty for none)
and the fixed step size (negative keeps the model's own). MODEL is built once with this
installation's headless engine and the mapping's start values: every mapped input and
output must be a port of one of its external links, of the mapped signal_size.

Options:
  -o, --output FILE      the FMU archive to write (required)
      --resources DIR    more files for resources/
      --visual           add the engine with the 3-D view and its resource files
      --name NAME        the model name in modelDescription.xml (default: MODEL's stem)
  -h, --help             this text

Exit status: 0 when the FMU was written, 1 when an input is wrong (the message says
which), 64 for a usage error.
)";

struct Options {
    std::string model, mapping, output, resources, name;
    bool visual = false;
};

// Returns the exit status so that main can report a usage error and leave in one statement.
int Usage(const std::string& problem) {
    std::cerr << "korvo-fmu: " << problem << "\n\n" << kUsage;
    return 64;
}

// The folder of the running executable, whatever the working directory: /opt/kv/bin/korvo-fmu
// gives /opt/kv/bin. Pack takes the engines, model libraries and 3-D resources from there.
std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so one byte is kept back for the one added below.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // Without a readable link the working directory stands in for the program's folder.
    if (n <= 0)
        return ".";
    path[n] = '\0';
    return fs::path(path).parent_path().string();
}

void RequireFile(const std::string& path) {
    if (!fs::is_regular_file(path))
        throw std::runtime_error("The file " + path + " does not exist");
}

// A parameter sets the model file's variable of its name; one that names none would set
// nothing while the master believes it set the model.
void CheckParameters(const IoMapping& mapping, const std::string& modelFile) {
    const ModelFileEditor model(modelFile);
    // Settings are exempt: they need no variable in the model file. The first unknown parameter
    // ends the check, and its mapping line is named in the message.
    for (const MappingEntry& entry : mapping.entries)
        if (entry.causality == "parameter" && !entry.IsSetting() && !model.HasVariable(entry.name))
            throw std::runtime_error("Mapping file \"" + mapping.file + "\", line " +
                                     std::to_string(entry.line) + ": the parameter \"" +
                                     entry.name + "\" names no variable of the model file " +
                                     modelFile + " (it has no <Var Name=\"" + entry.name + "\">)");
}

// A folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // An empty TMPDIR counts as unset; otherwise the folder would be made in the root
        // directory.
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                "/korvo-fmu-pack-XXXXXX";
        // mkdtemp replaces the six X in place, so path_ holds the real name afterwards and must be
        // writable storage.
        if (::mkdtemp(&path_[0]) == nullptr)
            throw std::runtime_error("Could not make a folder " + path_ + ": " +
                                     std::strerror(errno));
    }
    ~TemporaryFolder() {
        // The overload with an error code keeps a failed removal from throwing out of a
        // destructor, which would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, or while the other object still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The model as the FMU would start it with the mapping's start values, built once by the
// headless engine of this installation with its model libraries: the mapped inputs and
// outputs must be ports of the model's external links, of the mapped widths.
void CheckPorts(const IoMapping& mapping, const std::string& modelFile,
                const std::string& install) {
    // The start values go into an edited copy in the temporary folder; the user's model file is
    // only read. The engine's results and log land in the same folder and vanish with it.
    ModelFileEditor model(modelFile);
    model.SetParameters(mapping.variables, mapping.MakeArrays());
    const TemporaryFolder folder;
    const std::string edited = folder.Path() + "/model.xml";
    model.Save(edited);
    KvEngine engine;
    char reason[8192];
    if (!KvEngineBind(&engine, install.c_str(), false, reason, sizeof reason))
        throw std::runtime_error(std::string("The headless engine does not load: ") + reason);
    KvContext* context = engine.InitFromFileWithLibrariesSim(
        edited.c_str(), (folder.Path() + "/results.csv").c_str(),
        (folder.Path() + "/log.txt").c_str(), 0, -1, install.c_str());
    // From here on failures are collected instead of thrown, so that the engine is stopped, freed
    // and closed on each path before the error is raised.
    std::string problem;
    // Filled with zeros, so the message below ends cleanly even when there is no context and
    // GetErrorString is not called.
    std::vector<char> text(8192, '\0');
    if (context == nullptr || engine.GetErrorString(context, text.data(), text.size()))
        problem = "The model file " + modelFile + " does not build" + text.data();
    else
        try {
            // Throws for a port that does not fit. The catch turns that into text, because an
            // exception leaving here would skip the three clean-up calls.
            CheckMappedPorts(engine, context, mapping.entries, mapping.file);
        } catch (const std::exception& e) {
            problem = std::string(e.what()) + " " + modelFile;
        }
    engine.StopSim(context);
    engine.FreeContext(context);
    KvEngineClose(&engine);
    // By now the text is a copy of its own and needs nothing from the closed engine.
    if (!problem.empty())
        throw std::runtime_error(problem);
}

// The Ogre plug-ins of the 3-D view: their folder and names, from plugins.cfg.
struct OgrePlugins {
    std::string folder;
    std::vector<std::string> names;
};

// Reads only lines that begin exactly with one of the two keys, so comments and indented lines are
// passed over. Of several PluginFolder lines the last one counts, while plug-ins keep the order of
// the file.
OgrePlugins ReadPlugins(const std::string& file) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("The Ogre plug-in list " + file + " cannot be read");
    OgrePlugins plugins;
    std::string line;
    while (std::getline(in, line)) {
        // "Plugin=" cannot match a PluginFolder line, since the seventh character differs, so the
        // order of the two tests does not matter.
        if (line.rfind("PluginFolder=", 0) == 0)
            plugins.folder = line.substr(std::strlen("PluginFolder="));
        else if (line.rfind("Plugin=", 0) == 0)
            plugins.names.push_back(line.substr(std::strlen("Plugin=")));
    }
    return plugins;
}

// Ogre takes a plug-in folder that begins with "." from the folder of this list
// (resources/), any other relative one from the working directory, which is the master's.
std::string CarriedPluginList(const OgrePlugins& plugins) {
    // The path is relative to resources/, where this list is stored: one step up is the FMU's
    // root, and from there binaries/linux64/OGRE.
    std::string text = "# Ogre plug-ins of the 3-D view, carried in binaries/linux64/OGRE/. "
                       "A folder that\n# begins with \".\" is taken from the folder of this "
                       "file.\n"
                       "PluginFolder=../binaries/linux64/OGRE\n";
    for (const std::string& name : plugins.names)
        text += "Plugin=" + name + "\n";
    return text;
}

// Checks the inputs first, then gathers the entries, and touches the output file only in the last
// statement, so any earlier error leaves an existing output as it was. The order of the Add calls
// matters as well, because a later entry replaces an earlier one of the same name.
void Pack(const Options& options) {
    RequireFile(options.model);
    const IoMapping mapping = IoMapping::Read(options.mapping, true);
    CheckParameters(mapping, options.model);
    // Comes before CheckPorts so that a missing setting or a duplicate name is reported without
    // starting the engine.
    const std::vector<ScalarVariable> variables = ScalarVariables(mapping);
    // For models/crane.xml the default name is "crane".
    const std::string name =
        options.name.empty() ? fs::path(options.model).stem().string() : options.name;

    const std::string install = ProgramFolder();
    CheckPorts(mapping, options.model, install);
    FmuArchive archive;
    archive.AddText("modelDescription.xml",
                    ModelDescriptionXml(name, MakeUuid(), variables, options.visual));
    // Shared libraries go through the bundle, which follows their dependencies; everything else
    // goes straight into the archive.
    LibraryBundle bundle(options.visual);
    std::vector<std::string> libraries = {"kvFMUDll.so", "kvSimDll.so"};
    if (options.visual)
        libraries.push_back("kvVisDll.so");
    for (const std::string& library : libraries) {
        RequireFile(install + "/" + library);
        bundle.AddOwn("binaries/linux64/" + library, install + "/" + library);
    }
    const std::string modelLibraries = install + "/SimObjectLibraries";
    if (!fs::is_directory(modelLibraries))
        throw std::runtime_error("The folder " + modelLibraries + " does not exist");
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(modelLibraries))
        if (item.is_regular_file())
            files.push_back(item.path());
    // A directory is listed in no particular order. Sorting makes repeated runs add the libraries
    // in the same order, which also decides whose loader result for a soname is kept.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string entry = "binaries/linux64/SimObjectLibraries/" + file.filename().string();
        // Only names ending in exactly ".so" are treated as libraries; other files beside them are
        // carried unchanged.
        if (file.extension() == ".so")
            bundle.AddOwn(entry, file.string());
        else
            archive.AddFile(entry, file.string());
    }
    OgrePlugins plugins;
    if (options.visual) {
        plugins = ReadPlugins(install + "/resources/plugins.cfg");
        // Ogre opens a plug-in under its name with the version of Ogre appended: the name
        // of the file that the plug-in's unversioned name links to.
        for (const std::string& plugin : plugins.names) {
            // If X.so links to X.so.1.9.0, the entry becomes OGRE/X.so.1.9.0. canonical throws
            // when the plug-in is missing, so packing stops here.
            const fs::path file = fs::canonical(plugins.folder + "/" + plugin + ".so");
            bundle.AddOwn("binaries/linux64/OGRE/" + file.filename().string(), file.string());
        }
    }
    // Must follow the last AddOwn: it starts from the libraries added so far and also sets the run
    // path of each file read in the loop below.
    bundle.Resolve();
    // The library with its new run path exists only in memory and is added as a text; the
    // installed file stays unchanged. As a text it has no mode of its own, hence the explicit
    // 0755.
    for (const LibraryBundle::File& file : bundle.Files())
        archive.AddText(file.entry, ElfObject::Read(file.source).WithRunPath(file.runPath), 0755);
    if (options.visual) {
        archive.AddFolder("resources/", install + "/resources");
        // Replaces the installed plugins.cfg that AddFolder has just added, whose plug-in folder
        // is one on this machine.
        archive.AddText("resources/plugins.cfg", CarriedPluginList(plugins));
    }
    // Added after the installation's resources, so a user's file wins over one of the same name.
    if (!options.resources.empty())
        archive.AddFolder("resources/", options.resources);
    // These two come last so that a model.xml or iomapping.xml in the --resources folder cannot
    // displace the files that were checked above.
    archive.AddFile("resources/model.xml", options.model);
    archive.AddFile("resources/iomapping.xml", options.mapping);
    archive.Write(options.output);
}

} // namespace

// Parses the arguments, then leaves the work to Pack. Options may stand before, between or after
// the positional arguments, and a repeated option keeps its last value.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given");
    Options options;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves i past it, so in "--name -x"
        // the name is "-x" and not an unknown option. Returns false when nothing follows.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // Acts as soon as it is reached, so arguments after it are not looked at, and the text
        // goes to standard output because it was asked for.
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "-o" || a == "--output") {
            if (!value(options.output))
                return Usage(a + " needs a file");
        } else if (a == "--resources") {
            if (!value(options.resources))
                return Usage(a + " needs a folder");
        } else if (a == "--name") {
            if (!value(options.name))
                return Usage(a + " needs a name");
        } else if (a == "--visual") {
            options.visual = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional[0] != "pack")
        return Usage("the only command is pack");
    // The command itself counts as one: pack, the model and the mapping make three.
    if (positional.size() != 3)
        return Usage("pack needs MODEL.xml and MAPPING.xml");
    // Also catches an empty file name given with -o.
    if (options.output.empty())
        return Usage("no output file (-o)");
    options.model = positional[1];
    options.mapping = positional[2];
    // Errors of the inputs and of the file system arrive here as exceptions and become one line
    // and status 1, apart from the 64 of a usage error.
    try {
        Pack(options);
    } catch (const std::exception& e) {
        std::cerr << "korvo-fmu: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
