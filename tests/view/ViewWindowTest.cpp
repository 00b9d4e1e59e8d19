/*
 * Runs the 3-D view with real windows on an X display and checks its pixels, its Ogre scene and
 * its behaviour at start and shutdown. A test usually gets its view from the fixture, which also
 * creates the scene, then pumps events, renders frames and reads the result from the window or
 * from Ogre's singletons. Only one view can exist at a time, so each must be gone before the next
 * one starts. Tests that need other resources or settings work on a scratch copy of the resource
 * folder, and those that change the working directory or standard input put it back.
 */
#include "CExceptions.h"
#include "CKvCamera.h"
#include "CKvCameraController.h"
#include "CKvVisualization.h"
#include "CPrintDuringExec.h"
#include "CTextRenderer.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "ViewTestSupport.h"

#include <Ogre.h>
#include <OgreFontManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <OgreRTShaderSystem.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteFile;
using viewtest::IsBackground;
using viewtest::Rgb;
using viewtest::Screenshot;

// A zip archive holding one uncompressed file.
std::string StoredZip(const std::string& name, const std::string& data) {
    // CRC-32 as zip uses it: the register starts with all bits set and is inverted at the end, so
    // empty data gives 0. A reader that verifies checksums would refuse the entry if this value
    // were wrong.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        // Subtracting the low bit from 0 gives a mask of all ones when the bit is set and 0
        // otherwise, so the polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    std::string out;
    // Zip numbers are little-endian whatever the host is. The low byte goes first, so the
    // signature 0x04034b50 is written as the bytes 50 4B 03 04.
    auto u16 = [&out](uint32_t v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const uint32_t size = uint32_t(data.size()), nameSize = uint32_t(name.size());
    u32(0x04034b50); // local file header
    // Method 0 means stored, so the compressed and the uncompressed size are the same number. The
    // header takes 30 bytes: with the name "zipped.txt" and the data "from the zip" the central
    // directory starts at 30 + 10 + 12 = 52.
    u16(10), u16(0), u16(0), u16(0), u16(0), u32(crc), u32(size), u32(size);
    u16(nameSize), u16(0);
    out += name + data;
    const uint32_t centralStart = uint32_t(out.size());
    u32(0x02014b50); // central directory entry
    // The last field is the offset of the local header, 0 because the only entry opens the
    // archive. An entry takes 46 bytes plus its name, 56 for "zipped.txt".
    u16(20), u16(10), u16(0), u16(0), u16(0), u16(0), u32(crc), u32(size), u32(size);
    u16(nameSize), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
    out += name;
    const uint32_t centralSize = uint32_t(out.size()) - centralStart;
    u32(0x06054b50); // end of central directory
    // One entry on this disk and one in total, then the size and the start of the central
    // directory, by which a reader finds the entry from the end of the file.
    u16(0), u16(0), u16(1), u16(1), u32(centralSize), u32(centralStart), u16(0);
    return out;
}

class ViewTest : public ::testing::Test {
protected:
    // With handle 0 the view opens a window of its own; any other value is the X window to draw
    // into. The caller owns the view and must release it before starting another.
    std::unique_ptr<CKvVisualization> StartView(const std::string& path, int32_t handle = 0) {
        auto view = std::make_unique<CKvVisualization>(&logger, handle, path);
        view->CreateScene("DefaultSceneManager");
        return view;
    }

    // The view keeps using this logger through a pointer. The views are locals of the test bodies,
    // so they are gone before the fixture destroys it.
    CPrintDuringExec logger{0, 0, "", nullptr};
    const std::string res = viewtest::ResourceDir();
};

TEST_F(ViewTest, AFrameShowsBackgroundStatusTextAndADrawnObject) {
    auto view = StartView(res);
    Ogre::SceneManager* scene = view->GetSceneManager();
    Ogre::SceneNode* ball = scene->getRootSceneNode()->createChildSceneNode("ball");
    ball->attachObject(scene->createEntity("ballEntity", "kvSphere.mesh"));
    ball->setScale(10, 10, 10);
    view->GetTextRenderer()->SetTextFormatted("korvoOverlay", "Simulation time: %f", 12.5);
    for (double t : {0.1, 0.2}) {
        view->PumpEvents();
        EXPECT_TRUE(view->RenderOneFrame(t));
    }
    const Screenshot shot(view->GetRenderWindow());
    const unsigned w = shot.Width(), h = shot.Height();
    ASSERT_GT(w, 100u);
    ASSERT_GT(h, 100u);
    // Both points lie at the bottom edge, away from the ball in the middle and the status line at
    // the top.
    EXPECT_TRUE(IsBackground(shot.At(w - 2, h - 2)));
    EXPECT_TRUE(IsBackground(shot.At(2, h - 2)));
    const Rgb centre = shot.At(w / 2, h / 2);
    // The smallest of the three channels must be bright, which a strongly coloured pixel would not
    // pass.
    EXPECT_GT(std::min({centre.r, centre.g, centre.b}), 200) << "no white ball in the middle";

    auto green = [](const Rgb& c) { return c.g > 150 && c.r < 100 && c.b < 100; };
    EXPECT_GT(shot.CountIn(0, 0, std::min(w, 400u), 30, green), 100) << "no green status text";
    // Rows 30 to 39 are left out of both counts, so the exact lower edge of the glyphs does not
    // matter.
    EXPECT_EQ(shot.CountIn(0, 40, w, h, green), 0) << "green outside the status line";
}

TEST_F(ViewTest, TheSceneHasItsFixedNames) {
    auto view = StartView(res);
    Ogre::Root* root = view->GetRoot();
    ASSERT_EQ(root, Ogre::Root::getSingletonPtr());
    Ogre::SceneManager* scene = root->getSceneManager("main");
    EXPECT_EQ(scene, view->GetSceneManager());

    CKvCamera* camera = view->GetCamera();
    EXPECT_EQ(camera->GetOgreCamera(), scene->getCamera("mainCamera"));
    EXPECT_EQ(camera->GetRenderWindow(), view->GetRenderWindow());
    EXPECT_EQ(camera->viewport, view->GetRenderWindow()->getViewport(0));
    EXPECT_NEAR(camera->GetOgreCamera()->getAspectRatio(),
                double(view->GetRenderWindow()->getWidth()) / view->GetRenderWindow()->getHeight(),
                1e-6);
    EXPECT_EQ(camera->viewport->getBackgroundColour(), Ogre::ColourValue(0.3f, 0.4f, 0.5f, 1.0f));
    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue(0.4f, 0.4f, 0.4f, 0.4f));
    ASSERT_TRUE(view->ShaderGeneratorActive());
    EXPECT_EQ(camera->viewport->getMaterialScheme(),
              Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);

    Ogre::SceneNode* axes = scene->getSceneNode("FollowAxesNode");
    EXPECT_EQ(axes->getParent(), scene->getRootSceneNode());
    EXPECT_EQ(axes->getPosition(), Ogre::Vector3::ZERO);
    Ogre::Entity* axesEntity = scene->getEntity("Axes");
    EXPECT_EQ(axesEntity->getParentSceneNode(), axes);
    EXPECT_FALSE(axesEntity->isVisible());
    EXPECT_EQ(axesEntity->getMesh()->getName(), "axes.mesh");
    EXPECT_EQ(axesEntity->getSubEntity(0)->getMaterialName(), "Simple/Dynamic");
    EXPECT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists("Simple/Dynamic"));

    Ogre::Light* light = scene->getLight("pointlight");
    Ogre::SceneNode* lightNode = scene->getSceneNode("PointLightNode");
    EXPECT_EQ(light->getParentSceneNode(), lightNode);
    // The light hangs on the camera's node, so its position is relative to the camera and it moves
    // along with it.
    EXPECT_EQ(lightNode->getParent(), camera->GetSceneNode());
    EXPECT_EQ(lightNode->getPosition(), Ogre::Vector3(2, 10, 10));
    EXPECT_EQ(light->getType(), Ogre::Light::LT_POINT);

    // The camera's node comes first among the root's children, then the axes: key 1.
    const auto& children = scene->getRootSceneNode()->getChildren();
    // An assertion rather than an expectation, because the next lines index the first two
    // children.
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(children[0], camera->GetSceneNode());
    EXPECT_EQ(children[1], axes);

    Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
    EXPECT_TRUE(overlays.getByName("main")->isVisible());
    Ogre::OverlayElement* status = overlays.getOverlayElement("korvoOverlay");
    EXPECT_EQ(status->getCaption(), "Simulation time: 0");
    EXPECT_EQ(status->getColour(), Ogre::ColourValue::Green);
    EXPECT_EQ(status->getParameter("font_name"), "NrvFont1");
    EXPECT_EQ(status->getParameter("char_height"), "24");
    EXPECT_EQ(status->getMetricsMode(), Ogre::GMM_PIXELS);
    EXPECT_EQ(status->getLeft(), 0.0f);
    EXPECT_EQ(status->getTop(), 0.0f);
    EXPECT_EQ(status->getWidth(), float(view->GetRenderWindow()->getWidth()));
    EXPECT_EQ(status->getHeight(), 16.0f);
    EXPECT_EQ(status->getParent(), view->GetTextRenderer()->panel);

    Ogre::FontPtr font = Ogre::FontManager::getSingleton().getByName("NrvFont1", "General");
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isLoaded());
    EXPECT_EQ(font->getSource(), "fonts/arial.ttf");
    EXPECT_EQ(font->getTrueTypeSize(), 26.0f);
    EXPECT_EQ(font->getTrueTypeResolution(), 96u);
    font.reset();

    EXPECT_TRUE(fs::exists("ogre.log"));
}

TEST_F(ViewTest, SphereAndDiskMeshesHaveTheirVertexAndTriangleCounts) {
    auto view = StartView(res);
    struct Case {
        const char* mesh;
        size_t vertices, triangles;
    };
    // A sphere of n segments has (n + 1) * (n + 1) vertices and 2n(n + 1) triangles: n = 8 gives
    // 81 and 144. A disk of n segments has 4n + 2 vertices and 8n triangles: n = 4 gives the 18
    // and 32 of kvDisk8. The number in a disk's name is thus 2n, that in a sphere's name n.
    const Case cases[] = {
        {"kvSphere.mesh", 31 * 31, 30 * 31 * 2},   {"kvSphere20.mesh", 21 * 21, 20 * 21 * 2},
        {"kvSphere12.mesh", 13 * 13, 12 * 13 * 2}, {"kvSphere8.mesh", 9 * 9, 8 * 9 * 2},
        {"kvDisk.mesh", 4 * 30 + 2, 8 * 30},       {"kvDisk20.mesh", 4 * 10 + 2, 8 * 10},
        {"kvDisk12.mesh", 4 * 6 + 2, 8 * 6},       {"kvDisk8.mesh", 18, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(c.mesh);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->getNumSubMeshes(), 1u);
        const Ogre::SubMesh* sub = mesh->getSubMesh(0);
        EXPECT_EQ(sub->vertexData->vertexCount, c.vertices);
        // Triangle lists share no indices between triangles, so each takes three: 144 triangles
        // need 432.
        EXPECT_EQ(sub->indexData->indexCount, 3 * c.triangles);
        EXPECT_EQ(sub->operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    }
    // Sphere vertices lie on the radius 0.5; the disk spans radius 1 and thickness 0.5.
    // Ogre pads mesh bounds by a fraction of their extent.
    const double pad = Ogre::MeshManager::getSingleton().getBoundsPaddingFactor();
    Ogre::MeshPtr sphere = Ogre::MeshManager::getSingleton().getByName("kvSphere8.mesh");
    EXPECT_NEAR(sphere->getBounds().getMaximum().y, 0.5 + pad * 1.0, 1e-5);
    EXPECT_NEAR(sphere->getBounds().getMinimum().y, -0.5 - pad * 1.0, 1e-5);
    EXPECT_EQ(sphere->getSubMesh(0)->getMaterialName(), "BaseWhiteNoLighting");
    Ogre::MeshPtr disk = Ogre::MeshManager::getSingleton().getByName("kvDisk8.mesh");
    // The padding is scaled by the full extent, 2 across the disk and 0.5 through it. A factor of
    // 0.01 would give bounds of 1.02 and 0.255.
    EXPECT_NEAR(disk->getBounds().getMaximum().x, 1.0 + pad * 2.0, 1e-5);
    EXPECT_NEAR(disk->getBounds().getMaximum().z, 0.25 + pad * 0.5, 1e-5);
    EXPECT_NEAR(disk->getBounds().getMinimum().z, -0.25 - pad * 0.5, 1e-5);
    EXPECT_EQ(disk->getSubMesh(0)->getMaterialName(), "BaseWhite");
    // The sphere's manual object stays in the scene, the disk's temporary one does not.
    EXPECT_TRUE(view->GetSceneManager()->hasManualObject("kvSphere"));
    EXPECT_FALSE(view->GetSceneManager()->hasManualObject("TEMP"));
}

TEST_F(ViewTest, OgreFrameTimeIsTheChangeOfSimulationTime) {
    // Ogre keeps only a pointer to the listener. It is declared before the view and so outlives
    // it, and it returns true because false would stop the rendering.
    struct Recorder : Ogre::FrameListener {
        std::vector<float> times;
        bool frameStarted(const Ogre::FrameEvent& e) override {
            times.push_back(e.timeSinceLastFrame);
            return true;
        }
    } recorder;
    auto view = StartView(res);
    view->GetRoot()->addFrameListener(&recorder);
    view->RenderOneFrame(0.5);
    view->RenderOneFrame(0.6);
    view->GetRoot()->removeFrameListener(&recorder);
    ASSERT_EQ(recorder.times.size(), 2u);
    // The first frame counts from time 0 and reports 0.5; the second reports 0.6 - 0.5 = 0.1,
    // however long the drawing really took.
    EXPECT_NEAR(recorder.times[0], 0.5, 1e-6);
    EXPECT_NEAR(recorder.times[1], 0.1, 1e-6);
}

TEST_F(ViewTest, AnEmbeddedWindowRendersWithoutInput) {
    const unsigned long host = viewtest::CreateHostWindow(320, 240);
    ASSERT_NE(host, 0u);
    {
        // X resource ids use at most 29 bits, so the handle fits into 32 signed bits. The inner
        // block ends the view before its host window is destroyed.
        auto view = StartView(res, static_cast<int32_t>(host));
        Ogre::RenderWindow* window = view->GetRenderWindow();
        EXPECT_EQ(window->getWidth(), 320u);
        EXPECT_EQ(window->getHeight(), 240u);
        EXPECT_FALSE(view->GetCameraController()->HasInput());
        view->PumpEvents();
        EXPECT_TRUE(view->RenderOneFrame(0.1));
        const Screenshot shot(window);
        EXPECT_TRUE(IsBackground(shot.At(300, 200)));
    }
    viewtest::DestroyHostWindow(host);
}

TEST_F(ViewTest, OwnWindowHasInputAndASecondControllerIsWarnedAndGetsNone) {
    auto view = StartView(res);
    CKvCameraController* first = view->GetCameraController();
    EXPECT_TRUE(first->HasInput());

    CPrintDuringExec warnings(0, 2, "", nullptr);
    // The order of the rounds matters: the second one shuts the view down, after which its own
    // controller cannot be used again.
    for (bool secondGoesFirst : {true, false}) {
        SCOPED_TRACE(secondGoesFirst);
        testsupport::CoutCapture out;
        auto second = std::make_unique<CKvCameraController>(
            view->GetRenderWindow(), view->GetCamera(), view->GetSceneManager(), &warnings, true);
        EXPECT_FALSE(second->HasInput());
        EXPECT_EQ(out.Text().rfind("Warning!     ", 0), 0u) << out.Text();
        // Without input devices an update must still work, as the controller is called for every
        // frame.
        second->Update();
        if (secondGoesFirst) {
            second.reset();
            EXPECT_TRUE(first->HasInput());
            EXPECT_NO_THROW(view->PumpEvents());
        } else {
            // The view's controller leaves first; the other keeps a working manager.
            view->Shutdown();
            EXPECT_NO_THROW(second->Update());
            second.reset();
        }
    }
}

TEST_F(ViewTest, ManyViewsRunOneAfterAnother) {
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        auto view = StartView(res);
        Ogre::SceneManager* scene = view->GetSceneManager();
        // The same node and entity names are used in every run, so anything left over from the run
        // before would show up as a duplicate in Ogre's log.
        scene->getRootSceneNode()
            ->createChildSceneNode("shipFollow")
            ->attachObject(scene->createEntity("ship", "kvDisk.mesh"));
        for (int frame = 1; frame <= 3; ++frame) {
            view->GetTextRenderer()->SetTextFormatted("korvoOverlay", "Simulation time: %f",
                                                      0.1 * frame);
            view->PumpEvents();
            EXPECT_TRUE(view->RenderOneFrame(0.1 * frame));
        }
        // Ends the view, and Ogre with it, before the log is read, so that messages written during
        // shutdown are searched too.
        view.reset();
        // Ogre logs duplicate names and other errors it does not raise.
        const std::string log = testsupport::ReadFile("ogre.log");
        EXPECT_EQ(log.find("Error"), std::string::npos);
        EXPECT_EQ(log.find("EXCEPTION"), std::string::npos);
        EXPECT_EQ(log.find("already exists"), std::string::npos);
    }
    EXPECT_EQ(Ogre::Root::getSingletonPtr(), nullptr);
}

TEST_F(ViewTest, OnlyOneViewAtATime) {
    auto view = StartView(res);
    try {
        CKvVisualization second(&logger, 0, res);
        ADD_FAILURE() << "a second view started";
    } catch (const CExceptions& e) {
        EXPECT_NE(std::string(e.what()).find("only one at a time"), std::string::npos);
    }
    // The refused second view must not have taken down the Ogre singletons that the first one
    // still uses.
    EXPECT_TRUE(view->RenderOneFrame(0.1));
}

TEST_F(ViewTest, ResourceFolderScriptsAndZipArchivesAreRead) {
    ScratchDir dir("res");
    viewtest::CopyResources(dir.Path());
    fs::create_directories(dir.File("media/models"));
    WriteFile(dir.File("resources_extra.cfg"), "[Extra]\nFileSystem=media/models\n");
    // Not resource scripts: read, they would break the start.
    WriteFile(dir.File("my_resources.cfg"), "[General]\nBogusArchive=x\n");
    WriteFile(dir.File("resources.cfg.bak"), "[General]\nBogusArchive=x\n");
    // Also creates the zipfiles folder for the two files below. The folder x.zip must not be
    // opened as an archive.
    fs::create_directories(dir.File("assets/zipfiles/x.zip"));
    WriteFile(dir.File("assets/zipfiles/PACK.ZIP"), StoredZip("zipped.txt", "from the zip"));
    WriteFile(dir.File("assets/zipfiles/pack.zip.old"), "not a zip");

    auto locations = [](const std::string& group) {
        std::vector<std::string> names;
        for (const auto& l :
             Ogre::ResourceGroupManager::getSingleton().getResourceLocationList(group))
            names.push_back(l.archive->getName());
        return names;
    };
    // Without the trailing slash: the view adds it.
    auto view = StartView(dir.Path());
    const std::string folder = dir.Path() + "/";
    EXPECT_EQ(locations("Extra"), std::vector<std::string>{folder + "media/models"});
    const std::vector<std::string> general = locations("General");
    // Archives are compared by name as text, so the double slash counts: the folder ends in one
    // and "/assets/zipfiles" begins with another.
    EXPECT_NE(std::find(general.begin(), general.end(), folder + "/assets/zipfiles/PACK.ZIP"),
              general.end());
    EXPECT_NE(std::find(general.begin(), general.end(), folder + "materials"), general.end());
    for (const std::string& name : general)
        EXPECT_EQ(name.find("pack.zip.old"), std::string::npos);
    // Reading the entry shows that the archive was really opened and its contents are reachable in
    // the group General, not just that its name was listed.
    EXPECT_EQ(Ogre::ResourceGroupManager::getSingleton()
                  .openResource("zipped.txt", "General")
                  ->getAsString(),
              "from the zip");
}

TEST_F(ViewTest, AnEmptyResourcePathIsTheWorkingDirectory) {
    ScratchDir dir("cwd");
    viewtest::CopyResources(dir.Path());
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    bool rendered = false;
    try {
        // The view lives only inside this block, so it is shut down while the working directory is
        // still the one its relative paths refer to.
        auto view = StartView("");
        rendered = view->RenderOneFrame(0.1);
        EXPECT_TRUE(fs::exists("ogre.log"));
    } catch (...) {
        // The working directory belongs to the whole process. Without this, an exception would
        // leave later tests in a folder that is about to be removed.
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    EXPECT_TRUE(rendered);
}

// Standard input on /dev/null for the life of the object, as in a batch job or CI.
class NoTerminal {
public:
    // Keeps a duplicate of the original descriptor, since dup2 below closes whatever descriptor 0
    // refers to.
    NoTerminal() : saved_(dup(STDIN_FILENO)) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    ~NoTerminal() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    NoTerminal(const NoTerminal&) = delete;
    NoTerminal& operator=(const NoTerminal&) = delete;

private:
    int saved_;
};

// Ogre's configuration dialog would wait for a person: without a terminal the first render
// system of the plugin script is taken, with a warning, and the view starts.
TEST_F(ViewTest, WithoutATerminalAnUnusableConfigurationTakesTheFirstRenderSystem) {
    struct Case {
        const char* what;
        const char* config; // nullptr: no ogre.cfg; "/": a folder of that name
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"unreadable", "/"},
        {"an absent render system", "Render System=Direct3D9 Rendering Subsystem\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("config");
        viewtest::CopyResources(dir.Path());
        // The copied resources may bring a configuration of their own; each case needs to start
        // without one. Removing a file that does not exist is no error.
        fs::remove(dir.File("ogre.cfg"));
        // The text is compared as a std::string because comparing two character pointers would
        // compare addresses.
        if (c.config != nullptr && std::string(c.config) == "/")
            fs::create_directory(dir.File("ogre.cfg"));
        else if (c.config != nullptr)
            WriteFile(dir.File("ogre.cfg"), c.config);
        CPrintDuringExec warnings{0, 2, "", nullptr};
        // Declared before the view, so standard input returns to the terminal only after the view
        // is gone.
        NoTerminal batch;
        testsupport::CoutCapture out;
        auto view = std::make_unique<CKvVisualization>(&warnings, 0, dir.Path());
        view->CreateScene("DefaultSceneManager");
        EXPECT_TRUE(view->RenderOneFrame(0.1));
        // The logger wraps long lines with an indent.
        std::string text = out.Text();
        // Undoes the wrapping: each line break and the blanks after it become one space, so "is"
        // and an indented "used" on the next line read "is used". Each pass removes a line break,
        // so the loop ends.
        for (size_t at = text.find("\n "); at != std::string::npos; at = text.find("\n "))
            text.replace(at, text.find_first_not_of(' ', at + 1) - at, " ");
        EXPECT_NE(text.find("Warning!     The Ogre configuration \"" + dir.Path() +
                            "/ogre.cfg\" is missing or unusable and standard input is not a "
                            "terminal: the render system \"OpenGL 3+ Rendering Subsystem\" is "
                            "used with its default settings."),
                  std::string::npos)
            << text;
    }
}

} // namespace
