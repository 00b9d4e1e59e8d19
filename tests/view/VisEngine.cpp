/*
 * Runs the engine inside a test process: a scratch folder becomes the working directory, the
 * engine's functions are bound into a table, and a model is started from XML text. The context
 * that Start returns is the handle passed to the error, root and window lookups. The working
 * directory is shared by the whole process, so scratch folders must be destroyed in reverse order
 * of creation.
 */
#include "VisEngine.h"

#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <OgreRenderSystem.h>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace viewtest {

ModelFolder::ModelFolder(const std::string& name) {
    previous_ = fs::current_path().string();
    // Leftovers of an earlier run go first, since creating the link over an existing one would
    // throw.
    fs::remove_all(name);
    fs::create_directory(name);
    fs::current_path(name);
    fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                 "SimObjectLibraries");
}

ModelFolder::~ModelFolder() {
    // The error_code overload keeps a failed return from throwing out of the destructor.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

VisEngine::VisEngine() : KvEngine() {
    char error[8192];
    // A throw here skips the destructor, so KvEngineClose runs only after a successful bind.
    if (!KvEngineBind(this, testsupport::BinDir().c_str(), true, error, sizeof error))
        throw std::runtime_error(error);
}

VisEngine::~VisEngine() {
    KvEngineClose(this);
}

std::string VisEngine::Error(KvContext* ctx) {
    char text[4096];
    GetErrorString(ctx, text, sizeof text);
    return text;
}

KvContext* VisEngine::Start(const std::string& xml, int printLevel, int logLevel) {
    return InitFromStringVis(xml.c_str(), "results.txt", "run.log", logLevel, printLevel,
                             ResourceDir().c_str(), 0, 1);
}

Ogre::Root* VisEngine::Root(KvContext* ctx) {
    return static_cast<Ogre::Root*>(GetObjectPtr(ctx, "OgreRoot"));
}

Ogre::RenderWindow* VisEngine::Window(KvContext* ctx) {
    Ogre::Root* root = Root(ctx);
    if (root == nullptr)
        return nullptr;
    if (Ogre::RenderWindow* window = root->getAutoCreatedWindow())
        return window;
    // Without an auto-created window, the first render target that is a window is taken; the cast
    // passes over textures.
    auto targets = root->getRenderSystem()->getRenderTargetIterator();
    while (targets.hasMoreElements())
        if (auto* window = dynamic_cast<Ogre::RenderWindow*>(targets.getNext()))
            return window;
    return nullptr;
}

} // namespace viewtest
