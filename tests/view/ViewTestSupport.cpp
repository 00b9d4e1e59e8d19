/*
 * Helpers for the view tests: they locate or copy the built resources and provoke a failing start.
 */
#include "ViewTestSupport.h"

#include "CExceptions.h"
#include "CKvVisualization.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"

#include <OgreLogManager.h>
#include <OgreRoot.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace viewtest {

std::string ResourceDir() {
    return testsupport::BinDir() + "/resources";
}

void CopyResources(const std::string& dest) {
    std::filesystem::create_directories(dest);
    std::filesystem::copy(ResourceDir(), dest,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

// The constructor has unwound by the time the handler runs, so the singletons are checked after
// its cleanup. If the view starts after all, the test is marked as failed and gets an empty text.
std::string StartupError(const std::string& resourcePath) {
    CPrintDuringExec logger(0, 0, "", nullptr);
    try {
        CKvVisualization view(&logger, 0, resourcePath);
    } catch (const CExceptions& e) {
        EXPECT_EQ(Ogre::Root::getSingletonPtr(), nullptr);
        EXPECT_EQ(Ogre::LogManager::getSingletonPtr(), nullptr);
        return e.what();
    }
    ADD_FAILURE() << "the view started on " << resourcePath;
    return "";
}

} // namespace viewtest
