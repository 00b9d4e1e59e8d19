// A whole model in the engine's window: a camera flying a waypoint path while the camera
// shot writes video frames, plain and tiled at twice the window's size.
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The camera flies round three spheres until T = 2 and then stays; frames at 4 per second
// of simulation time until T = 3.
std::string Model(int refinement) {
    return R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.5:3,3" STEPSIZE="0.05"/>
 </INTEGRATION><OBJECTS>
 <Lib LibName="base" SimObject="Camera/Controller" Name="Path" Times="0,1,2"
  Distance="30,20,35" Azimuth="0,60,150" Elevation="-10,-30,-20" PositionFilterTime="0.5"/>
 <Lib LibName="base" SimObject="Camera/Shot" Name="Shot" Video="1" FrameRateValue="4"
  Stop="3" Path="frames" Filename="frame.png" Refinement=")" +
           std::to_string(refinement) + R"("/>
 </OBJECTS><INTERCONNECTIONS><Connection Path.Pos1="0,0,0"/><Connection Path.Pos2="3,0,0"/>
 <Connection Path.Pos3="0,3,0"/></INTERCONNECTIONS><INITIALIZATION/></Contents>)";
}

// An image file read back as 8-bit RGB.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;

    viewtest::Rgb At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Width and height from the PNG header: signature, then the IHDR chunk (big-endian).
std::pair<uint32_t, uint32_t> PngSize(const std::string& file) {
    const std::string bytes = testsupport::ReadFile(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto word = [&bytes](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

// Decoded by Ogre's codecs, which the running engine has loaded.
Picture Load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    Ogre::DataStreamPtr stream(new Ogre::FileStreamDataStream(&in, false));
    Ogre::Image image;
    image.load(stream, "png");
    Picture picture;
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    Ogre::PixelBox out(picture.width, picture.height, 1, Ogre::PF_BYTE_RGB, picture.rgb.data());
    Ogre::PixelUtil::bulkPixelConversion(image.getPixelBox(), out);
    return picture;
}

// Pixels below the overlay's status line that differ between two pictures of one size.
int ChangedPixels(const Picture& a, const Picture& b, uint32_t firstRow) {
    int changed = 0;
    for (uint32_t y = firstRow; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const viewtest::Rgb p = a.At(x, y), q = b.At(x, y);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 6;
        }
    return changed;
}

// Where the spheres lie: the mean of the pixels that are not background, below firstRow.
struct Blob {
    double x = 0, y = 0;
    long count = 0;
};
Blob Spheres(const Picture& p, uint32_t firstRow) {
    Blob blob;
    for (uint32_t y = firstRow; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (!viewtest::IsBackground(p.At(x, y))) {
                blob.x += x;
                blob.y += y;
                ++blob.count;
            }
    if (blob.count > 0) {
        blob.x /= static_cast<double>(blob.count);
        blob.y /= static_cast<double>(blob.count);
    }
    return blob;
}

struct FlightFrames {
    uint32_t windowWidth = 0, windowHeight = 0;
    std::vector<std::string> files; // in the folder, sorted by frame number
    std::map<int, Picture> pictures;
};

class CameraShotView : public ::testing::Test {
protected:
    // Runs the model to its end and reads back the frames the checks need.
    FlightFrames Fly(int refinement) {
        const viewtest::ModelFolder folder("camera_shot_" + std::to_string(refinement));
        FlightFrames run;
        KvContext* ctx = engine.Start(Model(refinement));
        EXPECT_EQ(engine.Error(ctx), "");
        Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
        const Ogre::Vector3 places[] = {{0, 0, 0}, {6, 0, 0}, {0, 6, -3}};
        for (const Ogre::Vector3& place : places) {
            Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(place);
            node->attachObject(scene->createEntity("kvSphere.mesh"));
            node->setScale(3, 3, 3);
        }
        Ogre::RenderWindow* window = engine.Window(ctx);
        run.windowWidth = window->getWidth();
        run.windowHeight = window->getHeight();
        Ogre::Camera* camera =
            static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"))->GetOgreCamera();
        const Ogre::RealRect extents = camera->getFrustumExtents();
        const Ogre::Matrix4 projection = camera->getProjectionMatrix();

        // A frame with the camera's update after every step: frame-timed rendering counts
        // whole milliseconds of wall time, which a step may not take.
        while (engine.Simulate(ctx, 0.05, 60))
            EXPECT_TRUE(engine.Render2(ctx, true));
        EXPECT_EQ(engine.Error(ctx), "");
        const Ogre::RealRect after = camera->getFrustumExtents();
        EXPECT_EQ(after.left, extents.left);
        EXPECT_EQ(after.right, extents.right);
        EXPECT_EQ(after.top, extents.top);
        EXPECT_EQ(after.bottom, extents.bottom);
        EXPECT_EQ(camera->getProjectionMatrix(), projection);

        std::vector<std::pair<int, std::string>> numbered;
        for (const auto& entry : fs::directory_iterator("frames")) {
            const std::string name = entry.path().filename().string();
            const std::string digits = name.substr(5, name.size() - 9);
            EXPECT_TRUE(name.rfind("frame", 0) == 0 && name.size() > 9 &&
                        name.substr(name.size() - 4) == ".png" &&
                        digits.find_first_not_of("0123456789") == std::string::npos &&
                        (digits == "0" || digits[0] != '0'))
                << name;
            numbered.emplace_back(std::stoi(digits), fs::absolute(entry.path()).string());
        }
        std::sort(numbered.begin(), numbered.end());
        for (size_t i = 0; i < numbered.size(); ++i) {
            EXPECT_EQ(numbered[i].first, static_cast<int>(i)) << "frame numbers have a gap";
            run.files.push_back(numbered[i].second);
        }
        const int n = static_cast<int>(run.files.size());
        for (int i : {0, 1, 2, 3, n - 2, n - 1})
            if (i >= 0 && i < n)
                run.pictures[i] = Load(run.files[static_cast<size_t>(i)]);
        EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
        engine.FreeContext(ctx);
        return run;
    }

    viewtest::VisEngine engine;
};

TEST_F(CameraShotView, VideoFramesFollowTheCameraPath) {
    const FlightFrames plain = Fly(1);
    const FlightFrames tiled = Fly(2);
    for (const FlightFrames* run : {&plain, &tiled}) {
        const uint32_t factor = run == &plain ? 1 : 2;
        SCOPED_TRACE("refinement " + std::to_string(factor));
        // Frames at about 0, 0.25, ... 2.75 s: the first ones while the camera flies, the
        // last ones after it stopped at T = 2.
        ASSERT_GE(run->files.size(), 8u);
        for (const std::string& file : run->files) {
            const auto size = PngSize(file);
            EXPECT_EQ(size.first, factor * run->windowWidth) << file;
            EXPECT_EQ(size.second, factor * run->windowHeight) << file;
        }
        const int n = static_cast<int>(run->files.size());
        const uint32_t belowText = 40 * factor;
        for (int i = 0; i < 3; ++i)
            EXPECT_GT(ChangedPixels(run->pictures.at(i), run->pictures.at(i + 1), belowText), 1000)
                << "frames " << i << " and " << i + 1 << " while the camera moves";
        EXPECT_EQ(ChangedPixels(run->pictures.at(n - 2), run->pictures.at(n - 1), belowText), 0)
            << "the last two frames, the camera at rest";
    }
    // The status text is an overlay: in the top-left tile only.
    auto green = [](const viewtest::Rgb& c) { return c.g > 150 && c.r < 100 && c.b < 100; };
    auto greenIn = [&green](const Picture& p, uint32_t x0, uint32_t x1) {
        int count = 0;
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                count += green(p.At(x, y));
        return count;
    };
    const uint32_t w = plain.windowWidth;
    EXPECT_GT(greenIn(plain.pictures.at(1), 0, 200), 50);
    EXPECT_GT(greenIn(tiled.pictures.at(1), 0, 200), 50);
    EXPECT_EQ(greenIn(tiled.pictures.at(1), w, w + 200), 0);
    // The tiles join into the plain picture at twice the scale: the spheres lie at twice
    // the plain picture's coordinates and cover four times its pixels.
    for (int i : {0, 2}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Blob a = Spheres(plain.pictures.at(i), 40);
        const Blob b = Spheres(tiled.pictures.at(i), 80);
        ASSERT_GT(a.count, 1000);
        EXPECT_NEAR(b.x / 2, a.x, 2.0);
        EXPECT_NEAR(b.y / 2, a.y, 2.0);
        EXPECT_NEAR(static_cast<double>(b.count) / static_cast<double>(a.count), 4.0, 0.2);
    }
}

} // namespace
