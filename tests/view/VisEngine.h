#pragma once

// The engine with its view (kvVisDll), bound by name as a host binds it, for tests that
// run whole models in a window and look at the frames.

#include "korvo_import.h"

#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <string>

namespace viewtest {

// A scratch folder, made the working directory, holding the link SimObjectLibraries ->
// the built model libraries.
class ModelFolder {
public:
    explicit ModelFolder(const std::string& name);
    ~ModelFolder();
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

private:
    std::string previous_;
};

// kvVisDll's functions, bound by name.
struct VisEngine : KvEngine {
    VisEngine();
    ~VisEngine();
    VisEngine(const VisEngine&) = delete;
    VisEngine& operator=(const VisEngine&) = delete;
    std::string Error(KvContext* ctx);
    // Builds a model from XML text with the built resource folder and its own window.
    KvContext* Start(const std::string& xml, int printLevel = -1, int logLevel = 3);
    // The Ogre root and the engine's render window (for screenshots).
    Ogre::Root* Root(KvContext* ctx);
    Ogre::RenderWindow* Window(KvContext* ctx);
};

} // namespace viewtest
