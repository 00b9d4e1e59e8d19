/*
 * Keeps the scene's movable objects until the scene manager announces its end or the owner dies,
 * whichever comes first, deregistering from a scene that is still alive.
 */
#include "SceneObjectOwner.h"

#include <OgreException.h>

SceneObjectOwner::~SceneObjectOwner() {
    if (scene_ != nullptr)
        scene_->removeListener(this);
    Release();
}

void SceneObjectOwner::Watch(Ogre::SceneManager* scene) {
    if (scene_ == scene)
        return;
    if (scene_ != nullptr)
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "Objects of one owner must belong to one scene manager",
                    "SceneObjectOwner::Adopt");
    scene_ = scene;
    scene_->addListener(this);
}

void SceneObjectOwner::sceneManagerDestroyed(Ogre::SceneManager* source) {
    if (source != scene_)
        return;
    Release();
    // With the pointer cleared, the destructor makes no call on the destroyed scene manager.
    scene_ = nullptr;
}

void SceneObjectOwner::Release() {
    // Newest first, the reverse of creation.
    while (!objects_.empty())
        objects_.pop_back();
}
