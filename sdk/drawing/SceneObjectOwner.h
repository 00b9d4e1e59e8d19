#pragma once

#include <OgreSceneManager.h>
#include <memory>
#include <vector>

// Owns movable objects that were made with new and attached to nodes of one scene
// manager, which does not delete such objects. They are deleted when the scene manager is
// destroyed, while its nodes still stand, or with the owner if the scene outlives it. The
// engine shuts its 3-D view down before it deletes the model objects, so objects that hold
// one of these never touch Ogre after the view is gone.
class SceneObjectOwner : public Ogre::SceneManager::Listener {
public:
    SceneObjectOwner() = default;
    ~SceneObjectOwner() override;
    SceneObjectOwner(const SceneObjectOwner&) = delete;
    SceneObjectOwner& operator=(const SceneObjectOwner&) = delete;

    // Takes the object; every object of one owner belongs to the same scene manager.
    template <class T>
    T* Adopt(Ogre::SceneManager* scene, std::unique_ptr<T> object) {
        Watch(scene);
        T* raw = object.get();
        objects_.emplace_back(std::move(object));
        return raw;
    }

    void sceneManagerDestroyed(Ogre::SceneManager* source) override;

private:
    void Watch(Ogre::SceneManager* scene);
    void Release();

    Ogre::SceneManager* scene_ = nullptr;
    std::vector<std::unique_ptr<Ogre::MovableObject>> objects_;
};
