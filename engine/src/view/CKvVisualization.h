#pragma once

#include "NumericHelpers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKvCamera;
class CKvCameraController;
class CPrintDuringExec;
class CTextRenderer;
class XWindowClose;
namespace Ogre {
class Entity;
class LogManager;
class OverlaySystem;
class RenderWindow;
class Root;
class SceneManager;
class SceneNode;
} // namespace Ogre
namespace OgreBites {
class SGTechniqueResolverListener;
}

// Everything Ogre-side of the engine's 3-D view: the root with its log, the plug-in,
// configuration and resource files of the resource folder, the render window (its own, or
// the host's X window given by id), the shader generator, the overlay system and the scene
// "main" every model object draws into. One view per process at a time: Ogre's root is a
// process-wide singleton. Failures reach the caller as CExceptions, logged as errors.
class CKvVisualization {
public:
    // externalWindowHandle: 0 opens a window of the view's own, with keyboard and mouse;
    // any other value is the X window id to render into, without input. An empty resource
    // path is the working directory.
    CKvVisualization(CPrintDuringExec* logger, int32_t externalWindowHandle,
                     std::string resourcePath);
    ~CKvVisualization();
    CKvVisualization(const CKvVisualization&) = delete;
    CKvVisualization& operator=(const CKvVisualization&) = delete;

    // Builds the scene; called once, after construction.
    void CreateScene(const std::string& sceneManagerType);
    // One frame for simulation time t [s]; Ogre's frame time is the change of t since the
    // previous frame. Returns what Ogre's renderOneFrame returns.
    bool RenderOneFrame(double t);
    // Window messages, keyboard and mouse, camera motion; ESC and the window manager's close
    // button of the view's own window raise CExceptions here.
    void PumpEvents();
    // Releases everything in Ogre's required order; safe after a partial construction.
    void Shutdown();

    CKvCamera* GetCamera() const { return camera_.get(); }
    CTextRenderer* GetTextRenderer() const { return textRenderer_.get(); }
    CKvCameraController* GetCameraController() const { return cameraController_.get(); }
    Ogre::Root* GetRoot() const { return root_.get(); }
    Ogre::RenderWindow* GetRenderWindow() const { return renderWindow_; }
    Ogre::SceneManager* GetSceneManager() const { return sceneMgr_; }
    bool ShaderGeneratorActive() const { return shaderGeneratorActive_; }

    // The resource scripts of a folder (not its subfolders), in listing order.
    static std::vector<std::string> FindResourceScripts(const std::string& path);
    struct ResourceLocation {
        std::string location;
        std::string type;  // Ogre archive type: "FileSystem", "Zip"
        std::string group; // resource group
    };
    // The locations a resource script of the folder names: sections are resource groups,
    // keys archive types, values locations (relative ones inside the folder).
    static std::vector<ResourceLocation> ScriptLocations(const std::string& path,
                                                         const std::string& scriptName);
    // The zip archives of path + "/assets/zipfiles" (not its subfolders); none when that
    // folder does not exist.
    static std::vector<std::string> ZipArchives(const std::string& path);
    // Whole-name match of "resources.*\.cfg".
    static bool IsResourceScriptName(const std::string& fileName);
    // A location that a resource script gives is taken as written only with a drive
    // letter ("C:/data") or a network root ("//server/share"); anything else, a leading
    // single slash included, lies inside the resource folder.
    static bool IsAbsoluteLocation(const std::string& location);
    // Ogre's log file, in the folder of the run's log (runLog; the working folder for a
    // name without one): "ogre.log", or "ogre<thread id>.log" inside an unpacked
    // co-simulation unit (where "../../modelDescription.xml" exists), so that each thread
    // running an engine writes its own.
    static std::string OgreLogFileName(const std::string& runLog);

private:
    void Construct(const std::string& path);
    void PreWindowCreation(const std::string& path);
    void ReadResourceScripts(const std::string& path);
    void AddZipArchives(const std::string& path);
    void PostWindowCreation();
    void BuildScene(const std::string& sceneManagerType);
    void CreateSphereMesh(const std::string& name, float radius, int rings, int segments,
                          bool normals, bool textureCoords);
    void CreateDiskMesh(const std::string& name, float thickness, float radius, int n);
    void CreateOverlayFont();
    [[noreturn]] void Fail(const std::string& what, const std::string& cause);

    CPrintDuringExec* logger_; // borrowed
    int32_t externalWindowHandle_ = 0;
    std::string resourcePath_;
    std::unique_ptr<Ogre::LogManager> logManager_;
    std::unique_ptr<Ogre::Root> root_;
    Ogre::RenderWindow* renderWindow_ = nullptr; // destroyed through the root
    Ogre::SceneManager* sceneMgr_ = nullptr;     // destroyed through the root
    Ogre::Entity* axesEntity_ = nullptr;
    Ogre::SceneNode* followAxesNode_ = nullptr;
    Ogre::SceneNode* lightNode_ = nullptr;
    bool shaderGeneratorActive_ = false;
    std::unique_ptr<OgreBites::SGTechniqueResolverListener> techniqueResolver_;
    std::unique_ptr<Ogre::OverlaySystem> overlaySystem_;
    std::unique_ptr<CTextRenderer> textRenderer_;
    std::unique_ptr<CKvCamera> camera_;
    std::unique_ptr<CKvCameraController> cameraController_;
    std::unique_ptr<XWindowClose> closeButton_; // of the view's own window
    DeltaTracker frameClock_;                   // simulation time of the previous frame [s]
};
