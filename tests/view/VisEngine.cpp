#include "VisEngine.h"

#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <OgreRenderSystem.h>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace viewtest {

ModelFolder::ModelFolder(const std::string& name) {
    previous_ = fs::current_path().string();
    fs::remove_all(name);
    fs::create_directory(name);
    fs::current_path(name);
    fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                 "SimObjectLibraries");
}

ModelFolder::~ModelFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

template <class Fn>
void VisEngine::Bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr)
        throw std::runtime_error(std::string("kvVisDll has no export ") + name);
}

VisEngine::VisEngine() {
    library = dlopen((testsupport::BinDir() + "/kvVisDll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error(dlerror());
    Bind(init, "InitFromString");
    Bind(simulate, "Simulate");
    Bind(stop, "StopSim");
    Bind(release, "FreeKvVisContext");
    Bind(errorString, "GetErrorString");
    Bind(objectPtr, "GetObjectPtr");
    Bind(render1, "Render1");
    Bind(render2, "Render2");
    Bind(frameRate, "SetFrameRate");
    Bind(camera, "SetCamDistAndBear");
}

VisEngine::~VisEngine() {
    dlclose(library);
}

std::string VisEngine::Error(KvContext* ctx) {
    char text[4096];
    errorString(ctx, text, sizeof text);
    return text;
}

KvContext* VisEngine::Start(const std::string& xml, int printLevel) {
    return init(xml.c_str(), "results.txt", "run.log", 3, printLevel, ResourceDir().c_str(), 0, 1);
}

Ogre::Root* VisEngine::Root(KvContext* ctx) {
    return static_cast<Ogre::Root*>(objectPtr(ctx, "OgreRoot"));
}

Ogre::RenderWindow* VisEngine::Window(KvContext* ctx) {
    Ogre::Root* root = Root(ctx);
    if (root == nullptr)
        return nullptr;
    if (Ogre::RenderWindow* window = root->getAutoCreatedWindow())
        return window;
    auto targets = root->getRenderSystem()->getRenderTargetIterator();
    while (targets.hasMoreElements())
        if (auto* window = dynamic_cast<Ogre::RenderWindow*>(targets.getNext()))
            return window;
    return nullptr;
}

} // namespace viewtest
