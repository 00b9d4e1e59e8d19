/*
 * Starts Ogre, opens or adopts one render window, builds the scene with its shared meshes, and
 * takes everything down again. The constructor runs the start in three stages: log, root, plug-ins
 * and renderer choice; then the window; then shader generator, overlay system and parsing of the
 * resource groups. The scene is built by a separate later call, which needs all of that in place,
 * and after it the caller alternates event pumping and frame rendering. The stages communicate
 * through member pointers that stay null until their stage is reached, and the teardown tests them
 * to learn how far the start came.
 */
#include "CKvVisualization.h"

#include "CExceptions.h"
#include "CKvCamera.h"
#include "CKvCameraController.h"
#include "CPrintDuringExec.h"
#include "CTextRenderer.h"
#include "StringUtils.h"
#include "XDisplayProbe.h"
#include "XWindowClose.h"

#include <Ogre.h>
#include <OgreBitesConfigDialog.h>
#include <OgreFontManager.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <OgreRTShaderSystem.h>
#include <OgreSGTechniqueResolverListener.h>
#include <OgreWindowEventUtilities.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kOwnWindowTitle = "Korvo - Veltromar's simulation and visualization";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An Ogre exception raised in a plug-in keeps pointers into the plug-in's memory (its
// source file name), which a failed root construction has unloaded already: only its
// own strings are safe to read.
std::string ErrorText(const std::exception& e) {
    if (const auto* ogre = dynamic_cast<const Ogre::Exception*>(&e))
        return ogre->getDescription();
    return e.what();
}

} // namespace

// The logger is used from the first statement to the last line of the teardown, so it must be
// non-null and outlive this object.
CKvVisualization::CKvVisualization(CPrintDuringExec* logger, int32_t externalWindowHandle,
                                   std::string resourcePath)
    : logger_(logger) {
    logger_->Print("The visualization is initializing. See the Ogre log file for details.",
                   LogLevel::kInfo);
    // Later code appends file names directly to the path, so it must end in a slash: "" becomes
    // "./" and "media" becomes "media/". The empty case is handled first because back() needs at
    // least one character.
    if (resourcePath.empty())
        resourcePath = "./";
    if (resourcePath.back() != '/')
        resourcePath += "/";
    resourcePath_ = resourcePath;
    // Stored before Construct runs, which reads it to choose between the host's window and one of
    // its own.
    externalWindowHandle_ = externalWindowHandle;
    try {
        Construct(resourcePath);
    } catch (const CExceptions&) {
        // C++ does not run the destructor of an object whose constructor throws, so the partly
        // built state is released by hand. The exception then travels on unchanged instead of
        // being wrapped by Fail.
        Shutdown();
        throw;
    } catch (const std::exception& e) {
        // Read before the shutdown, which unloads the plug-in that may have raised it.
        const std::string text = ErrorText(e);
        Shutdown();
        Fail("The 3-D view could not be started with the resource folder " + Quoted(resourcePath),
             text);
    }
    logger_->Print("The visualization have been initialized.", LogLevel::kInfo);
}

CKvVisualization::~CKvVisualization() {
    try {
        Shutdown();
    } catch (...) {
        // A destructor must not throw; Ogre has written the cause to its log.
    }
}

// Declared as never returning, which rests on LogAndThrow throwing every time. RenderOneFrame
// depends on it: its last handler has no return value after this call.
void CKvVisualization::Fail(const std::string& what, const std::string& cause) {
    logger_->LogAndThrow(what + ": " + cause);
}

// The singleton test comes before anything is created. When it throws, root_ is still null, so the
// Shutdown that follows leaves the managers of the other view untouched.
void CKvVisualization::Construct(const std::string& path) {
    // Ogre's root, log manager and overlay system are process-wide singletons.
    if (Ogre::Root::getSingletonPtr() != nullptr || Ogre::LogManager::getSingletonPtr() != nullptr)
        logger_->LogAndThrow("A 3-D view exists already in this process; only one at a time "
                             "is supported.");
    // A local of this function, so the connection stays open across plug-in loading and window
    // creation and closes when Construct ends.
    const XDisplayProbe display;
    if (!display.IsOpen()) {
        // A plain runtime_error is thrown so that the constructor's handler adds the resource
        // folder to the message. An empty variable reads DISPLAY="" and a missing one "DISPLAY is
        // not set", which tells the two cases apart.
        const char* name = std::getenv("DISPLAY");
        throw std::runtime_error(
            "no X display could be opened (" +
            (name != nullptr ? "DISPLAY=" + Quoted(name) : std::string("DISPLAY is not set")) +
            ")");
    }
    PreWindowCreation(path);
    // PreWindowCreation has either selected a render system or thrown, so one is active from here
    // on.
    Ogre::RenderSystem* renderSystem = root_->getRenderSystem();
    if (externalWindowHandle_ != 0) {
        // False keeps Ogre from opening a window by itself; the window is created explicitly below
        // in both branches.
        root_->initialise(false, "OGRE Render Window");
        Ogre::NameValuePairList params;
        // Ogre takes the handle as decimal text, for example 4194305 as "4194305". The cast goes
        // through a signed 64-bit type, so a negative handle is sign-extended: -1 becomes
        // 18446744073709551615.
        params["externalWindowHandle"] =
            std::to_string(static_cast<uint64_t>(static_cast<int64_t>(externalWindowHandle_)));
        // The window takes its real size from the host window.
        renderWindow_ = root_->createRenderWindow("ogre window", 38, 51, false, &params);
    } else {
        root_->initialise(false, kOwnWindowTitle);
        // Size, full-screen flag and driver options come from the render system's configuration,
        // whichever of ogre.cfg, the dialog or the defaults supplied it.
        Ogre::RenderWindowDescription desc = renderSystem->getRenderWindowDescription();
        renderWindow_ = root_->createRenderWindow(kOwnWindowTitle, desc.width, desc.height,
                                                  desc.useFullScreen, &desc.miscParams);
        // Registered so that the message pump handles the window's X events.
        OgreBites::WindowEventUtilities::_addRenderWindow(renderWindow_);
    }
    PostWindowCreation();
}

// The folder comes from the run's log and the name from the lookup below: "out/run.log" gives
// "out/ogre.log", and "run.log", whose parent path is empty, gives "ogre.log". The lookup is
// relative to the process's working directory, not to runLog.
std::string CKvVisualization::OgreLogFileName(const std::string& runLog) {
    const std::string name =
        fs::exists("../../modelDescription.xml")
            ? "ogre" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + ".log"
            : "ogre.log";
    return (fs::path(runLog).parent_path() / name).string();
}

void CKvVisualization::PreWindowCreation(const std::string& path) {
    logger_->Print(
        "Entering CKvVisualization::PreWindowCreation, with resourcePath = " + Quoted(path) + ".",
        LogLevel::kDebug);
    // Created before the root, because a root that finds a log manager uses it instead of making
    // its own. The "Ogre.log" name passed to the root below therefore does not take effect.
    logManager_ = std::make_unique<Ogre::LogManager>();
    logManager_->createLog(OgreLogFileName(logger_->LogFileName()), true, false, false);
    logger_->Print("In CKvVisualization::PreWindowCreation, using plugin script: " +
                       Quoted(path + "plugins.cfg") + ".",
                   LogLevel::kDebug);
    // The root loads the plug-ins while it is constructed, but ogre.cfg is only named here;
    // restoreConfig reads it further down.
    root_ = std::make_unique<Ogre::Root>(path + "plugins.cfg", path + "ogre.cfg", "Ogre.log");
    // This and the next call only register locations. Their scripts are parsed when
    // PostWindowCreation initialises the groups.
    ReadResourceScripts(path);
    AddZipArchives(path);
    // Also guarantees that front() in the fallback below has an element to return.
    if (root_->getAvailableRenderers().empty())
        logger_->LogAndThrow("No Ogre render system could be loaded with the plugin script " +
                             Quoted(path + "plugins.cfg") +
                             ": check its PluginFolder and Plugin lines.");
    // Ogre reads a folder of that name for ever: only a regular file is offered to it.
    std::error_code configError;
    // With the error_code overload a path that cannot be examined counts as no file instead of
    // raising an exception.
    const bool configFile = fs::is_regular_file(path + "ogre.cfg", configError);
    if (!configFile || !root_->restoreConfig()) {
        // Ogre's dialog waits for a person: a run from a batch job, CI or another program
        // takes the first render system of the plugin script with its default settings.
        if (isatty(STDIN_FILENO) == 0) {
            Ogre::RenderSystem* fallback = root_->getAvailableRenderers().front();
            logger_->Print("The Ogre configuration " + Quoted(path + "ogre.cfg") +
                               " is missing or unusable and standard input is not a terminal: "
                               "the render system " +
                               Quoted(fallback->getName()) + " is used with its default settings.",
                           LogLevel::kWarning);
            root_->setRenderSystem(fallback);
        } else if (!root_->showConfigDialog(OgreBites::getNativeConfigDialog()))
            logger_->LogAndThrow("Simulation is ended in CKvVisualization because user pressed "
                                 "<Cancel> in Ogre configuration dialog.");
    }
}

// The comparison is case-sensitive and the middle part may be empty: "resources.cfg" and
// "resources_linux.cfg" match, "Resources.cfg" and "resources.cfg.bak" do not.
bool CKvVisualization::IsResourceScriptName(const std::string& fileName) {
    // The whole name matches resources.*\.cfg, where '.' is any character but a line end.
    const std::string head = "resources";
    const std::string tail = ".cfg";
    // Thirteen characters, 9 for the head and 4 for the tail, are the shortest match; this also
    // keeps the start of the middle part from lying behind its end.
    if (fileName.size() < head.size() + tail.size() ||
        fileName.compare(0, head.size(), head) != 0 ||
        fileName.compare(fileName.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const auto middle = fileName.begin() + static_cast<std::ptrdiff_t>(head.size());
    const auto end = fileName.end() - static_cast<std::ptrdiff_t>(tail.size());
    return std::none_of(middle, end, [](char c) { return c == '\n' || c == '\r'; });
}

std::vector<std::string> CKvVisualization::FindResourceScripts(const std::string& path) {
    std::vector<std::string> names;
    // A folder that is missing or unreadable raises a filesystem error here, which ends the start
    // of the view. The order of the names is whatever the file system delivers.
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && IsResourceScriptName(name))
            names.push_back(name);
    }
    return names;
}

bool CKvVisualization::IsAbsoluteLocation(const std::string& location) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    // The third character decides: "C:/data" is absolute but "C:data" is not. The cast is needed
    // because isalpha is undefined for negative char values, which non-ASCII bytes can have.
    if (location.size() >= 3 && std::isalpha(static_cast<unsigned char>(location[0])) &&
        location[1] == ':' && separator(location[2]))
        return true;
    // Exactly two leading separators are wanted: "//server/share" passes, "///data" and "/data" do
    // not.
    return location.size() >= 3 && separator(location[0]) && separator(location[1]) &&
           !separator(location[2]);
}

std::vector<CKvVisualization::ResourceLocation>
CKvVisualization::ScriptLocations(const std::string& path, const std::string& scriptName) {
    Ogre::ConfigFile script;
    // Tab, colon and equals sign all end a key, but only the first one on a line splits it, so
    // "FileSystem=C:/data" keeps its drive colon in the value.
    script.load(path + scriptName, "\t:=", true);
    std::vector<ResourceLocation> locations;
    for (const auto& section : script.getSettingsBySection()) {
        // The settings are a multimap, so a section with several lines of the same archive type
        // yields one location for each.
        for (const auto& entry : section.second) {
            const std::string& location = entry.second;
            // With the path "media/", "models" becomes "media/models" and "/models" becomes
            // "media//models", while "C:/models" stays as written.
            locations.push_back({IsAbsoluteLocation(location) ? location : path + location,
                                 entry.first, section.first});
        }
    }
    return locations;
}

void CKvVisualization::ReadResourceScripts(const std::string& path) {
    for (const std::string& name : FindResourceScripts(path)) {
        logger_->Print("In CKvVisualization::PreWindowCreation, reading resource script: " +
                           Quoted(name) + ".",
                       LogLevel::kDebug);
        // The two flags below mean not recursive and read-only: subfolders are searched only if a
        // script names them itself.
        for (const ResourceLocation& entry : ScriptLocations(path, name))
            Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
                entry.location, entry.type, entry.group, false, true);
    }
}

std::vector<std::string> CKvVisualization::ZipArchives(const std::string& path) {
    std::vector<std::string> archives;
    // The path already ends in a slash; the doubled one, as in ".//assets/zipfiles", counts as one
    // on POSIX systems.
    const std::string folder = path + "/assets/zipfiles";
    if (!fs::exists(folder))
        return archives;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        // Only the part from the last dot counts, so "a.tar.ZIP" is accepted, while "a.zip.bak"
        // and a name without a dot are skipped.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        if (ToLower(name.substr(dot)) == ".zip")
            archives.push_back(entry.path().string());
    }
    return archives;
}

void CKvVisualization::AddZipArchives(const std::string& path) {
    for (const std::string& archive : ZipArchives(path))
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(archive, "Zip", "General",
                                                                       false, true);
}

// Runs after the window exists, since the GL render system gets its context with the first window
// and loading resources can need it.
void CKvVisualization::PostWindowCreation() {
    // No window icon is set: Ogre offers no way to give an X11 window one.
    Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
    // The shader generator's GLSL library and the shadow-volume programs it includes.
    resources.addResourceLocation(std::string(KORVO_OGRE_MEDIA_DIR) + "/RTShaderLib/GLSL",
                                  "FileSystem", Ogre::RGN_INTERNAL);
    resources.addResourceLocation(std::string(KORVO_OGRE_MEDIA_DIR) + "/ShadowVolume", "FileSystem",
                                  Ogre::RGN_INTERNAL);
    shaderGeneratorActive_ = Ogre::RTShader::ShaderGenerator::initialize();
    if (shaderGeneratorActive_) {
        logger_->Print("In CKvVisualization::PostWindowCreation, register "
                       "Ogre::RTShader::ShaderGenerator initialize and attach RTSS scheme "
                       "handler.",
                       LogLevel::kDebug);
        // The material manager keeps only a raw pointer to this listener, so Shutdown has to
        // unregister it before releasing it.
        techniqueResolver_ = std::make_unique<OgreBites::SGTechniqueResolverListener>(
            Ogre::RTShader::ShaderGenerator::getSingletonPtr());
        Ogre::MaterialManager::getSingleton().addListener(techniqueResolver_.get(), "");
    } else {
        // Not fatal: the view goes on without generated shaders, and BuildScene and Shutdown skip
        // the matching steps by flag or pointer.
        logger_->Print("Ogre::RTShader::ShaderGenerator initialize failed!", LogLevel::kDebug);
    }
    // The overlay system brings the managers that parse overlay and font scripts, so it must exist
    // before the groups are initialised on the next line.
    overlaySystem_ = std::make_unique<Ogre::OverlaySystem>();
    resources.initialiseAllResourceGroups();
}

// A failure leaves the part built so far in place; Shutdown or the destructor releases it.
void CKvVisualization::CreateScene(const std::string& sceneManagerType) {
    try {
        BuildScene(sceneManagerType);
    } catch (const CExceptions&) {
        throw;
    } catch (const std::exception& e) {
        Fail("The 3-D scene could not be created", ErrorText(e));
    }
}

void CKvVisualization::BuildScene(const std::string& sceneManagerType) {
    sceneMgr_ = root_->createSceneManager(sceneManagerType, "main");
    if (shaderGeneratorActive_)
        Ogre::RTShader::ShaderGenerator::getSingleton().addSceneManager(sceneMgr_);
    // The text box below refers to "NrvFont1" by name, so the font is created first.
    CreateOverlayFont();
    // Overlays are drawn only through this hook into the scene's render queue. Shutdown removes it
    // before the overlay system goes.
    sceneMgr_->addRenderQueueListener(overlaySystem_.get());

    textRenderer_ = std::make_unique<CTextRenderer>("main", "");
    textRenderer_->AddTextBox("korvoOverlay", "0", 0.0f, 0.0f,
                              static_cast<float>(renderWindow_->getWidth()), 16.0f,
                              Ogre::ColourValue::Green, 24, "NrvFont1");
    textRenderer_->SetTextFormatted("korvoOverlay", "Simulation time: 0");

    // Nothing in this function adds a viewport, so the camera must be built before the material
    // scheme and the background colour are set on one.
    camera_ = std::make_unique<CKvCamera>(renderWindow_, sceneMgr_);
    if (shaderGeneratorActive_)
        camera_->viewport->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
    cameraController_ = std::make_unique<CKvCameraController>(
        renderWindow_, camera_.get(), sceneMgr_, logger_, externalWindowHandle_ == 0);
    // Only the view's own window is watched for closing. With a host window the pointer stays null
    // and PumpEvents skips both checks.
    if (externalWindowHandle_ == 0)
        closeButton_ = std::make_unique<XWindowClose>(renderWindow_);

    axesEntity_ = sceneMgr_->createEntity("Axes", "axes.mesh", Ogre::RGN_AUTODETECT);
    followAxesNode_ = sceneMgr_->getRootSceneNode()->createChildSceneNode(
        "FollowAxesNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    followAxesNode_->attachObject(axesEntity_);
    // Visibility is passed on to the objects attached at this moment, so the axes are hidden only
    // after they have been attached.
    followAxesNode_->setVisible(false, true);

    sceneMgr_->setAmbientLight(Ogre::ColourValue(0.4f, 0.4f, 0.4f, 0.4f));
    renderWindow_->getViewport(0)->setBackgroundColour(Ogre::ColourValue(0.3f, 0.4f, 0.5f, 1.0f));

    // The light hangs from the camera's node, so it travels with the camera.
    sceneMgr_->destroyAllLights();
    Ogre::Light* light = sceneMgr_->createLight("pointlight");
    lightNode_ = camera_->GetSceneNode()->createChildSceneNode(
        "PointLightNode", Ogre::Vector3(2.0f, 10.0f, 10.0f), Ogre::Quaternion::IDENTITY);
    lightNode_->attachObject(light);

    // The same shapes at four levels of detail, for model objects to scale. Spheres have diameter
    // 1 and receive ".mesh" from their builder, while disk names carry it already. The last disk
    // argument is halved to get the number of sides: 60, 20, 12 and 8 give 30, 10, 6 and 4.
    CreateSphereMesh("kvSphere", 0.5f, 30, 30, true, true);
    CreateSphereMesh("kvSphere20", 0.5f, 20, 20, true, true);
    CreateSphereMesh("kvSphere12", 0.5f, 12, 12, true, true);
    CreateSphereMesh("kvSphere8", 0.5f, 8, 8, true, true);
    CreateDiskMesh("kvDisk.mesh", 0.5f, 1.0f, 60);
    CreateDiskMesh("kvDisk20.mesh", 0.5f, 1.0f, 20);
    CreateDiskMesh("kvDisk12.mesh", 0.5f, 1.0f, 12);
    CreateDiskMesh("kvDisk8.mesh", 0.5f, 1.0f, 8);
}

// Builds (rings + 1) * (segments + 1) vertices from the pole at +y down to -y, 961 for 30 by 30.
// The last column repeats the first position so that the texture coordinate can reach 1 at the
// seam. Both counts must be at least 1, as they are divisors.
void CKvVisualization::CreateSphereMesh(const std::string& name, float radius, int rings,
                                        int segments, bool normals, bool textureCoords) {
    Ogre::ManualObject* sphere = sceneMgr_->createManualObject(name);
    sphere->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST,
                  Ogre::RGN_DEFAULT);
    const float deltaRing = Ogre::Math::PI / static_cast<float>(rings);
    const float deltaSegment = 2.0f * Ogre::Math::PI / static_cast<float>(segments);
    // Index of the current vertex. It stops before the last ring, so it reaches at most rings *
    // (segments + 1), here 930, which has to fit into 16 bits.
    uint16_t k = 0;
    for (int i = 0; i <= rings; ++i) {
        const float r0 = radius * std::sin(static_cast<float>(i) * deltaRing);
        const float y0 = radius * std::cos(static_cast<float>(i) * deltaRing);
        for (int j = 0; j <= segments; ++j) {
            const Ogre::Vector3 p(r0 * std::sin(static_cast<float>(j) * deltaSegment), y0,
                                  r0 * std::cos(static_cast<float>(j) * deltaSegment));
            sphere->position(p);
            if (normals)
                sphere->normal(p.normalisedCopy());
            if (textureCoords)
                sphere->textureCoord(static_cast<float>(j) / static_cast<float>(segments),
                                     static_cast<float>(i) / static_cast<float>(rings));
            if (i != rings) {
                const uint32_t s = static_cast<uint32_t>(segments);
                // A row holds s + 1 vertices, so k + s + 1 lies directly below k. With s = 8 and k
                // = 1 the triangles are (10, 1, 9) and (10, 2, 1). At the first and last column
                // one of the two joins seam vertices of equal position and has practically no
                // area.
                sphere->triangle(k + s + 1, k, k + s);
                sphere->triangle(k + s + 1, k + 1u, k);
                ++k;
            }
        }
    }
    sphere->end();
    // The manual object stays with the scene manager but is attached to no node, so only the mesh
    // made from it is for drawing.
    sphere->convertToMesh(name + ".mesh", Ogre::RGN_DEFAULT);
}

// The disk's axis is z. Vertices lie in this order: bottom centre 0, bottom rim from 1, top centre
// n + 1, top rim from n + 2, lower outer ring from 2n + 2, upper outer ring from 3n + 2. That
// makes 4n + 2 vertices and 8n triangles, 122 and 240 for n = 30; the index formulas below depend
// on this order.
void CKvVisualization::CreateDiskMesh(const std::string& name, float thickness, float radius,
                                      int count) {
    Ogre::ManualObject disk("TEMP");
    disk.begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
    const int n = count / 2;
    const float half = thickness / 2.0f;
    const Ogre::Vector3 down(0.0f, 0.0f, -1.0f);
    const Ogre::Vector3 up(0.0f, 0.0f, 1.0f);
    auto vertex = [&disk](const Ogre::Vector3& p, const Ogre::Vector3& normal) {
        disk.position(p);
        disk.normal(normal);
    };
    auto angle = [n](int k) {
        return static_cast<float>(k) * 2.0f * Ogre::Math::PI / static_cast<float>(n);
    };
    // Faces at 0.9 R, a chamfer ring at R reaching 0.9 of the half thickness.
    vertex(Ogre::Vector3(0.0f, 0.0f, -half), down);
    for (int k = 0; k < n; ++k)
        vertex(Ogre::Vector3(0.9f * radius * std::cos(angle(k)), 0.9f * radius * std::sin(angle(k)),
                             -half),
               down);
    vertex(Ogre::Vector3(0.0f, 0.0f, half), up);
    for (int k = 0; k < n; ++k)
        vertex(Ogre::Vector3(0.9f * radius * std::cos(angle(k)), 0.9f * radius * std::sin(angle(k)),
                             half),
               up);
    // Rim vertices carry the face normal and these ring vertices a radial one, so the shading
    // blends across the chamfer instead of showing a hard edge.
    for (int k = 0; k < n; ++k)
        vertex(
            Ogre::Vector3(radius * std::cos(angle(k)), radius * std::sin(angle(k)), -0.9f * half),
            Ogre::Vector3(std::cos(angle(k)), std::sin(angle(k)), 0.0f));
    for (int k = 0; k < n; ++k)
        vertex(Ogre::Vector3(radius * std::cos(angle(k)), radius * std::sin(angle(k)), 0.9f * half),
               Ogre::Vector3(std::cos(angle(k)), std::sin(angle(k)), 0.0f));
    // Keeps a negative count from turning into a huge unsigned loop limit.
    if (n >= 1) {
        const uint32_t u = static_cast<uint32_t>(n);
        for (uint32_t k = 0; k < u; ++k) {
            // No seam vertex is stored, so the last side closes on the first: with u = 4, k = 3 is
            // followed by 0.
            const uint32_t next = k + 1 == u ? 0 : k + 1;
            // The bottom fan runs from next to k and the top fan from k to next, so that each
            // faces outwards. Then come two triangles each for the lower chamfer, the side wall
            // and the upper chamfer. For u = 4 and k = 3 the top triangle is (5, 9, 6).
            disk.triangle(0, 1 + next, 1 + k);
            disk.triangle(u + 1, u + 2 + k, u + 2 + next);
            disk.triangle(2 * u + 2 + k, 1 + k, 2 * u + 2 + next);
            disk.triangle(1 + k, 1 + next, 2 * u + 2 + next);
            disk.triangle(3 * u + 2 + k, 2 * u + 2 + k, 3 * u + 2 + next);
            disk.triangle(2 * u + 2 + k, 2 * u + 2 + next, 3 * u + 2 + next);
            disk.triangle(u + 2 + k, 3 * u + 2 + k, u + 2 + next);
            disk.triangle(3 * u + 2 + k, 3 * u + 2 + next, u + 2 + next);
        }
    }
    disk.end();
    disk.convertToMesh(name, Ogre::RGN_DEFAULT);
}

void CKvVisualization::CreateOverlayFont() {
    // Ogre finds a source with a folder part ("fonts/arial.ttf") only through a recursive
    // location. The resource folder becomes one after the groups were initialised, so
    // that no script in it is parsed twice.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(resourcePath_, "FileSystem",
                                                                   "General", true, true);
    Ogre::FontPtr font = Ogre::FontManager::getSingleton().create("NrvFont1", "General");
    font->setParameter("type", "truetype");
    font->setParameter("source", "fonts/arial.ttf");
    font->setParameter("size", "26");
    font->setParameter("resolution", "96");
    // Loads at once on the calling thread, so a missing font file is reported during scene
    // creation and not at the first frame.
    font->load(false);
}

bool CKvVisualization::RenderOneFrame(double t) {
    // The clock advances before the rendering is tried, so a frame that fails still counts as the
    // previous one.
    const double dt = frameClock_.Delta(t, true);
    try {
        return root_->renderOneFrame(static_cast<Ogre::Real>(dt));
    } catch (const CExceptions&) {
        throw;
    } catch (const std::exception& e) {
        Fail("The 3-D view could not render a frame", ErrorText(e));
    }
}

void CKvVisualization::PumpEvents() {
    // Before the controller pumps Ogre's messages, which would drop the close request.
    if (closeButton_ && closeButton_->TakeRequest())
        logger_->LogInfoAndThrow("Simulation is ended in CKvVisualization because its window was "
                                 "closed.");
    // Also true once an X error has shown the window to be missing, so a loss noticed while
    // drawing ends the run here, before the controller touches the window.
    if (closeButton_ && closeButton_->Destroyed())
        logger_->LogInfoAndThrow("Simulation is ended in CKvVisualization because its window was "
                                 "destroyed.");
    try {
        cameraController_->Update();
    } catch (const CExceptions&) {
        throw;
    } catch (const std::exception& e) {
        Fail("The 3-D view could not read its input devices", ErrorText(e));
    }
}

// Each pointer is cleared as its object goes, so a second call, such as the destructor's after an
// explicit one, finds nothing left to release.
void CKvVisualization::Shutdown() {
    logger_->Print("In CKvVisualization::Shutdown", LogLevel::kDebug);
    // Ogre's managers are singletons: touch them only while this view's root owns them.
    if (root_ != nullptr) {
        // Text areas hold their fonts; a font released after the managers were emptied
        // fails to remove its material. The overlay elements go first.
        if (overlaySystem_) {
            // The overlay manager exists only as long as the overlay system, hence the test around
            // these calls.
            Ogre::OverlayManager::getSingleton().destroyAll();
            Ogre::OverlayManager::getSingleton().destroyAllOverlayElements();
        }
        Ogre::ResourceGroupManager::getSingleton().shutdownAll();
        // The generator's scheme must not stay active once the generator is destroyed below.
        Ogre::MaterialManager::getSingleton().setActiveScheme(
            Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
        if (techniqueResolver_)
            Ogre::MaterialManager::getSingleton().removeListener(techniqueResolver_.get(), "");
        // Destroyed even before a scene exists: a live generator must not outlast the root.
        if (Ogre::RTShader::ShaderGenerator::getSingletonPtr() != nullptr) {
            if (sceneMgr_ != nullptr)
                Ogre::RTShader::ShaderGenerator::getSingleton().removeSceneManager(sceneMgr_);
            Ogre::RTShader::ShaderGenerator::destroy();
        }
    }
    techniqueResolver_.reset();
    shaderGeneratorActive_ = false;
    // The controller was given the camera's pointer and goes first. Camera and text go while the
    // scene manager and the overlay system still exist.
    cameraController_.reset();
    camera_.reset();
    textRenderer_.reset();
    if (overlaySystem_) {
        if (sceneMgr_ != nullptr)
            sceneMgr_->removeRenderQueueListener(overlaySystem_.get());
        overlaySystem_.reset();
    }
    // Viewports refer to a camera of the scene, so they are removed before the scene manager is
    // destroyed.
    if (renderWindow_ != nullptr)
        renderWindow_->removeAllViewports();
    if (sceneMgr_ != nullptr) {
        root_->destroySceneManager(sceneMgr_);
        sceneMgr_ = nullptr;
    }
    // These belonged to the scene manager and went with it; only the pointers are cleared.
    axesEntity_ = nullptr;
    followAxesNode_ = nullptr;
    lightNode_ = nullptr;
    if (renderWindow_ != nullptr) {
        OgreBites::WindowEventUtilities::_removeRenderWindow(renderWindow_);
        root_->destroyRenderTarget(renderWindow_);
        renderWindow_ = nullptr;
    }
    // The root goes after the window it destroys and before the log manager, to which it still
    // writes while closing.
    root_.reset();
    // Only now: a window destroyed from outside makes its own destruction fail in X.
    closeButton_.reset();
    logManager_.reset();
}
