#pragma once

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <memory>

namespace viewtest {

// An Ogre root without a render system, in-memory buffers and the scene "main": enough for cameras,
// nodes and overlay elements, no window and no display.
class HeadlessScene {
public:
    HeadlessScene() {
        logs_ = std::make_unique<Ogre::LogManager>();
        logs_->createLog("ogre.log", true, false, true);
        root_ = std::make_unique<Ogre::Root>("", "", "");
        // In-memory buffers stand in for a render system's.
        buffers_ = std::make_unique<Ogre::DefaultHardwareBufferManager>();
        Ogre::MaterialManager::getSingleton().initialise();
        sceneMgr_ = root_->createSceneManager("DefaultSceneManager", "main");
    }
    ~HeadlessScene() {
        root_->destroySceneManager(sceneMgr_);
        buffers_.reset();
        root_.reset();
        logs_.reset();
    }
    HeadlessScene(const HeadlessScene&) = delete;
    HeadlessScene& operator=(const HeadlessScene&) = delete;

    Ogre::SceneManager* Scene() const { return sceneMgr_; }

private:
    std::unique_ptr<Ogre::LogManager> logs_;
    std::unique_ptr<Ogre::Root> root_;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers_;
    Ogre::SceneManager* sceneMgr_ = nullptr;
};

} // namespace viewtest
