// The fish-farm objects drawn by the engine's view (an X display is needed), found by their
// colours and by hiding them and looking for the pixels that change.
#include "CKvCamera.h"
#include "FishTestSupport.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using viewtest::Rgb;

// Frames in real time, so that the particle systems emit.
void RenderFor(viewtest::VisEngine& engine, KvContext* ctx, int milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds))
        ASSERT_TRUE(engine.Render2(ctx, true));
}

std::string Model(const std::string& objects, const std::string& connections = "",
                  const char* step = "0.05") {
    return "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:100,100\" STEPSIZE=\"" +
           std::string(step) + "\" INTEGRATORMETHOD=\"0\"/></INTEGRATION><OBJECTS>" + objects +
           "</OBJECTS><INTERCONNECTIONS>" + connections +
           "</INTERCONNECTIONS><INITIALIZATION/></Contents>";
}

std::string Sea(const char* current) {
    return "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"100\" "
           "CurrentVelocity=\"" +
           std::string(current) + "\"/>";
}

// A running model in the view with its camera, and frames of it.
struct View {
    // prepare writes the model's files into the scratch folder before the model starts.
    View(
        const char* folderName, const std::string& model,
        const std::function<void()>& prepare = [] {})
        : folder(folderName) {
        prepare();
        ctx = engine.Start(model);
        error = engine.Error(ctx);
        engine.SetFrameRate(ctx, 1e6);
        scene = engine.Root(ctx)->getSceneManager("main");
        camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"))->GetOgreCamera();
    }
    ~View() {
        EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
        engine.FreeContext(ctx);
    }
    viewtest::Screenshot Frame() {
        EXPECT_TRUE(engine.Render2(ctx, true));
        return viewtest::Screenshot(engine.Window(ctx));
    }
    // The pixel of a world point in the window; fails the test outside the frame.
    void Pixel(const viewtest::Screenshot& shot, const Ogre::Vector3& p, unsigned& x,
               unsigned& y) const {
        EXPECT_TRUE(viewtest::PixelOf(camera, shot, p, x, y)) << p;
    }
    // Pixels within h of the world point p that satisfy pred.
    int Around(const viewtest::Screenshot& shot, const Ogre::Vector3& p, unsigned h,
               const std::function<bool(const Rgb&)>& pred) const {
        unsigned x = 0, y = 0;
        Pixel(shot, p, x, y);
        const unsigned x0 = x > h ? x - h : 0, y0 = y > h ? y - h : 0;
        return shot.CountIn(x0, y0, std::min(x + h + 1, shot.Width()),
                            std::min(y + h + 1, shot.Height()), pred);
    }
    // The manual objects of the scene drawn with the given material in their first section.
    std::vector<Ogre::ManualObject*> WithMaterial(const std::string& material) const {
        std::vector<Ogre::ManualObject*> found;
        for (const auto& [name, object] : scene->getMovableObjects("ManualObject")) {
            auto* manual = static_cast<Ogre::ManualObject*>(object);
            if (!manual->getSections().empty() &&
                manual->getSections()[0]->getMaterialName() == material)
                found.push_back(manual);
        }
        return found;
    }
    viewtest::ModelFolder folder;
    viewtest::VisEngine engine;
    KvContext* ctx = nullptr;
    std::string error;
    Ogre::SceneManager* scene = nullptr;
    Ogre::Camera* camera = nullptr;
};

bool Near(const Rgb& c, int r, int g, int b, int tolerance = 12) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

// Feed spread round the middle of a field of 16 x 16 x 6 cells of 1 m: the pellets show
// where the feed is, and nowhere else.
TEST(FishView, PelletsShowWhereTheFeedIs) {
    View view("fish_pellets_view",
              "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:100,100\" STEPSIZE=\"0.125\" "
              "INTEGRATORMETHOD=\"0\"/></INTEGRATION><OBJECTS>"
              "<Lib LibName=\"dezEvu.dll\" SimObject=\"Particles/PelletField\" Name=\"Feed\" "
              "numThreads=\"2\" dx=\"1\" imax=\"16\" jmax=\"16\" kmax=\"6\" feedingLevel=\"1\" "
              "diffKappaXY=\"0\" diffKappaZ=\"0\" cageRad=\"6\" cageCylDepth=\"4\" "
              "cageTotDepth=\"6\" feederCenterX=\"8\" feederCenterY=\"8\" feederType=\"0\" "
              "feederTilt=\"1\" feederAirSpeed=\"15\" feederAngle=\"0\" pelletWeight=\"0.05\" "
              "sinkingSpeed=\"0\" feedingRate=\"40\" visParticleSize=\"0.4\" "
              "visParticleMultiplier=\"20\" visSinkingSpeedMultiplier=\"1\" "
              "visParticleTimeToLive=\"3\" visParticleColor=\"ffff00\" "
              "visParticleFadeRate=\"0\" visParticleQuota=\"20000\" visAngleSpread=\"0.2\"/>"
              "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>");
    ASSERT_EQ(view.error, "");
    ASSERT_TRUE(view.engine.Simulate(view.ctx, 3, 60));
    // Looking down on the feeding layer from above the surface.
    ASSERT_TRUE(view.engine.SetCamDistAndBear(view.ctx, 0, 0, 1.5, 30, 0.3, 1.2));
    RenderFor(view.engine, view.ctx, 1500);
    const viewtest::Screenshot shown(view.engine.Window(view.ctx));
    view.scene->getParticleSystem("FeedCloud")->setVisible(false);
    const viewtest::Screenshot hidden = view.Frame();
    unsigned x = 0, y = 0;
    // The spreader throws the feed a few metres round the feeder at the grid's centre.
    view.Pixel(shown, Ogre::Vector3(0, 0, 1.5), x, y);
    EXPECT_GT(viewtest::ChangedAround(shown, hidden, x, y, 120), 200);
    // A corner of the frame far from the grid shows nothing of it.
    EXPECT_EQ(viewtest::ChangedAround(shown, hidden, 20, 20, 15), 0);
    if (HasFailure())
        view.engine.Window(view.ctx)->writeContentsToFile("fish_pellets.png");
}

// Two cages side by side in a current: a flexible one with a rigid bottom ring, drawn in red
// lines over a blue net surface, and a rigid one 20 m east in green lines with a yellow
// skirt down to 3 m.
TEST(FishView, CageDrawnInItsColoursWithSurfacesAndTheRingAsATorus) {
    fishtest::CageGeometry geometry;
    auto net = fishtest::PopulationParameters(0, geometry);
    net.insert({{"RigidCage", "0"},
                {"TopConnectionLength", "-1"},
                {"BottomRingSubmergedWeight", "300"},
                {"NetColor", "1,0,0"},
                {"NetRender", "1"},
                {"NetRenderColor", "0,0,1"}});
    auto skirt = fishtest::PopulationParameters(0, geometry);
    skirt.insert({{"InitialPosition", "0,20,0"},
                  {"NetColor", "0,1,0"},
                  {"SkirtRender", "1"},
                  {"SkirtDepth", "3"},
                  {"SkirtRenderColor", "1,1,0"},
                  {"BottomRingForce", "1"}});
    View view("fish_cage_view",
              Model(Sea("0.3,0,0") + fishtest::PopulationObject("Net", net) +
                        fishtest::PopulationObject("Skirt", skirt),
                    fishtest::WinchConnections("Net") + fishtest::WinchConnections("Skirt")),
              [&] { fishtest::WriteStandardFiles(geometry); });
    ASSERT_EQ(view.error, "");
    ASSERT_TRUE(view.engine.Simulate(view.ctx, 2, 60));
    // From the west, level with 3 m depth, both cages in the frame.
    ASSERT_TRUE(view.engine.SetCamDistAndBear(view.ctx, 0, 10, 3, 45, 0, 0));
    const viewtest::Screenshot shot = view.Frame();
    const auto red = [](const Rgb& c) { return Near(c, 255, 0, 0); };
    const auto blue = [](const Rgb& c) { return Near(c, 0, 0, 255); };
    const auto green = [](const Rgb& c) { return Near(c, 0, 255, 0); };
    const auto yellow = [](const Rgb& c) { return Near(c, 255, 255, 0); };
    // The flexible net: its surface fills the wall, its lines cross it.
    EXPECT_GT(view.Around(shot, {0, 0, 3}, 10, blue), 200);
    EXPECT_GT(view.Around(shot, {0, 0, 3}, 60, red), 50);
    EXPECT_EQ(view.Around(shot, {0, 0, 3}, 60, yellow), 0);
    // The rigid net: a skirt above 3 m, none below it.
    EXPECT_GT(view.Around(shot, {0, 20, 1.5}, 10, yellow), 200);
    EXPECT_EQ(view.Around(shot, {0, 20, 5}, 10, yellow), 0);
    EXPECT_GT(view.Around(shot, {0, 20, 5}, 60, green), 50);
    EXPECT_EQ(view.Around(shot, {0, 20, 5}, 60, blue), 0);
    // The rigid ring of the flexible cage as a lit grey torus, the only object drawn in
    // "DiffuseSpecular".
    const auto tori = view.WithMaterial("DiffuseSpecular");
    ASSERT_EQ(tori.size(), 1u);
    tori[0]->setVisible(false);
    const viewtest::Screenshot noRing = view.Frame();
    unsigned x = 0, y = 0;
    view.Pixel(shot, Ogre::Vector3(0, -5, 6), x, y);
    EXPECT_GT(viewtest::ChangedAround(shot, noRing, x, y, 20), 20);
    view.Pixel(shot, Ogre::Vector3(0, 20, 6), x, y);
    EXPECT_EQ(viewtest::ChangedAround(shot, noRing, x, y, 20), 0);
    if (HasFailure())
        view.engine.Window(view.ctx)->writeContentsToFile("fish_cage.png");
}

// Fish lines of a population of 40: in the fish's own colour by default (light green while
// no feed is about), all red with FishColor (1, 0, 0); a single fish draws none.
TEST(FishView, FishLinesInTheirOwnColoursOrOneColour) {
    for (const char* colour : {"", "1,0,0"}) {
        SCOPED_TRACE(*colour ? "red" : "own colours");
        auto p = fishtest::PopulationParameters(40);
        p["NetColor"] = "0,0,0";
        if (*colour)
            p["FishColor"] = colour;
        View view("fish_lines_view",
                  Model(fishtest::PopulationObject("Pop", p), fishtest::WinchConnections("Pop")),
                  [] { fishtest::WriteStandardFiles(); });
        ASSERT_EQ(view.error, "");
        ASSERT_TRUE(view.engine.Simulate(view.ctx, 1, 60));
        ASSERT_TRUE(view.engine.SetCamDistAndBear(view.ctx, 0, 0, 3, 14, 0, 0));
        const viewtest::Screenshot shown = view.Frame();
        ASSERT_TRUE(view.scene->hasManualObject("Pop_FishLines"));
        view.scene->getManualObject("Pop_FishLines")->setVisible(false);
        const viewtest::Screenshot hidden = view.Frame();
        int changed = 0, expected = 0;
        for (unsigned v = 0; v < shown.Height(); ++v)
            for (unsigned u = 0; u < shown.Width(); ++u) {
                const Rgb a = shown.At(u, v), b = hidden.At(u, v);
                if (a.r == b.r && a.g == b.g && a.b == b.b)
                    continue;
                ++changed;
                expected += (*colour ? Near(a, 255, 0, 0, 40) : Near(a, 128, 255, 128, 40)) ? 1 : 0;
            }
        EXPECT_GT(changed, 40);
        // Lines are drawn without smoothing: nearly every changed pixel has the line colour.
        EXPECT_GT(expected, 0.9 * changed);
        if (HasFailure())
            view.engine.Window(view.ctx)->writeContentsToFile("fish_lines.png");
    }
    View one("fish_line_view",
             Model(fishtest::PopulationObject("Pop", fishtest::PopulationParameters(1)),
                   fishtest::WinchConnections("Pop")),
             [] { fishtest::WriteStandardFiles(); });
    ASSERT_EQ(one.error, "");
    ASSERT_TRUE(one.engine.Simulate(one.ctx, 0.2, 60));
    EXPECT_FALSE(one.scene->hasManualObject("Pop_FishLines"));
}

// Flow particles from a lattice of 3 x 3 x 2 emitters 1 m apart round the cage's centre in
// a current of 1 m/s along x, living 5 s: after 3 s they have drifted 3 m downstream and
// show nowhere upstream. A grid of
// 5 m cells, 40 m wide, is drawn in its own colour.
TEST(FishView, FlowParticlesFollowTheCurrentAndTheGridIsDrawn) {
    auto p = fishtest::PopulationParameters(0);
    p.insert({{"VisParticleGridSize", "1,1,1"},
              {"VisParticleGridOrigin", "0,0,2"},
              {"VisParticleGridDimensions", "2,2,2"},
              {"VisParticleSize", "0.3,0.3"},
              {"VisParticleMultiplier", "20"},
              {"VisParticleSpeedMultiplier", "1"},
              {"VisParticleTimeToLive", "5"},
              {"VisParticleFadeRate", "0"},
              {"VisParticleQuota", "200"},
              {"VisParticleAngleSpread", "0"},
              {"VisParticleColorRange", "0,0,1"}});
    const std::string grid =
        "<Lib LibName=\"dezEvu.dll\" SimObject=\"Environment/GridEnvironment\" "
        "Name=\"Grid\" SouthWestUpCorner=\"-20,-20,10\" "
        "NorthEastDownCorner=\"20,20,11\" GridCellSize=\"5\" RenderGrid=\"1\"/>";
    View view("fish_flow_view",
              Model(Sea("1,0,0") + fishtest::PopulationObject("Pop", p) + grid,
                    fishtest::WinchConnections("Pop")),
              [] { fishtest::WriteStandardFiles(); });
    ASSERT_EQ(view.error, "");
    ASSERT_TRUE(view.engine.SetCamDistAndBear(view.ctx, 0, 0, 3, 25, 1.5708, 0));
    // The view's frames advance the particles by the simulated time since the last frame.
    view.engine.SetFrameRate(view.ctx, 0);
    for (int k = 0; k < 30; ++k) {
        ASSERT_TRUE(view.engine.Simulate(view.ctx, 0.1, 60));
        ASSERT_TRUE(view.engine.Render2(view.ctx, true));
    }
    const viewtest::Screenshot shown = view.Frame();
    view.scene->getParticleSystem("PopCloud")->setVisible(false);
    const viewtest::Screenshot hidden = view.Frame();
    unsigned x = 0, y = 0;
    view.Pixel(shown, Ogre::Vector3(2.5, 0, 2.5), x, y); // 1.5 to 3.5 m downstream
    EXPECT_GT(viewtest::ChangedAround(shown, hidden, x, y, 15), 20);
    view.Pixel(shown, Ogre::Vector3(-3.5, 0, 2.5), x, y); // upstream
    EXPECT_EQ(viewtest::ChangedAround(shown, hidden, x, y, 15), 0);
    // The grid's floor at 10 m, seen from level with 3 m: its lines of 40 m.
    ASSERT_TRUE(view.scene->hasManualObject("EnvironmentRenderNode0"));
    view.scene->getManualObject("EnvironmentRenderNode0")->setVisible(false);
    const viewtest::Screenshot noGrid = view.Frame();
    view.Pixel(shown, Ogre::Vector3(0, 10, 10), x, y);
    EXPECT_GT(viewtest::ChangedAround(hidden, noGrid, x, y, 30), 10);
    if (HasFailure())
        view.engine.Window(view.ctx)->writeContentsToFile("fish_flow.png");
}

// Emitters on a line along the current of 1 m/s through the cage of radius 5 m: inside the
// cage the flow reduction of 0.5 halves their speed, upstream it stays whole, downstream it
// recovers as the root of the distance behind the net over six radii. Every emitter points
// along the current and, with its time to live adapted, lives as long as its particles take
// to cross half a cell. The template's affectors stand still, the fader at the fade rate
// to four digits.
TEST(FishView, FlowEmittersSlowedInAndBehindTheCageAndLivingHalfACell) {
    auto p = fishtest::PopulationParameters(0);
    p.insert({{"VisParticleGridSize", "1,1,1"},
              {"VisParticleGridOrigin", "0,0,2"},
              {"VisParticleGridDimensions", "16,2,1"}, // x -8 ... 8, y -1 ... 1, z 2
              {"VisParticleSize", "0.3,0.3"},
              {"VisParticleMultiplier", "7"},
              {"VisParticleSpeedMultiplier", "2"},
              {"VisParticleFadeRate", "0.12345"},
              {"VisParticleQuota", "3"},
              {"VisParticleAngleSpread", "0"},
              {"VisParticleColorRange", "0,0,0.5"},
              {"VisParticleFlowReduction", "0.5"}});
    View view("fish_emitter_view",
              Model(Sea("1,0,0") + fishtest::PopulationObject("Pop", p),
                    fishtest::WinchConnections("Pop")),
              [] { fishtest::WriteStandardFiles(); });
    ASSERT_EQ(view.error, "");
    ASSERT_TRUE(view.engine.Simulate(view.ctx, 0.2, 60));
    view.Frame();
    Ogre::ParticleSystem* cloud = view.scene->getParticleSystem("PopCloud");
    ASSERT_EQ(cloud->getNumEmitters(), 17u * 3u);
    EXPECT_EQ(cloud->getParticleQuota(), 17u * 3u * 3u);
    // The emitter of x index i on the middle line y = 0.
    const auto emitter = [&](int x) { return cloud->getEmitter((x + 8) * 3 + 1); };
    struct Case {
        int x;
        double speed; // of the flow at the emitter [m/s]
    };
    const Case cases[] = {{-8, 1.0},
                          {-6, 1.0},
                          {-4, 0.5},
                          {0, 0.5},
                          {4, 0.5},
                          {6, std::sqrt(1.0 / 30.0)},
                          {8, std::sqrt(3.0 / 30.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Ogre::ParticleEmitter* e = emitter(c.x);
        EXPECT_EQ(e->getPosition(), Ogre::Vector3(static_cast<float>(c.x), 0, 2));
        EXPECT_NEAR(e->getMinParticleVelocity(), 2.0 * c.speed, 1e-5);
        EXPECT_NEAR(e->getMaxParticleVelocity(), 2.0 * c.speed, 1e-5);
        EXPECT_EQ(e->getDirection(), Ogre::Vector3::UNIT_X);
        EXPECT_EQ(e->getEmissionRate(), 7.0f);
        EXPECT_EQ(e->getColour(), Ogre::ColourValue(0, 0, 1, 0.5f)); // no wake: the scale's 0
        // 0.5 m over 1 m/s, shortened by the speed factor of 2.
        EXPECT_NEAR(e->getTimeToLive(), 0.25, 1e-6);
    }
    // Off the middle line the shadow behind the cage is narrower than the cage.
    EXPECT_NEAR(cloud->getEmitter((6 + 8) * 3 + 2)->getMinParticleVelocity(),
                2.0 * std::sqrt((std::sqrt(37.0) - 5.0) / 30.0), 1e-5);
    ASSERT_EQ(cloud->getNumAffectors(), 3u);
    for (unsigned short a = 0; a < cloud->getNumAffectors(); ++a) {
        Ogre::ParticleAffector* affector = cloud->getAffector(a);
        SCOPED_TRACE(affector->getType());
        if (affector->getType() == "LinearForce")
            EXPECT_EQ(Ogre::StringConverter::parseVector3(affector->getParameter("force_vector")),
                      Ogre::Vector3::ZERO);
        else if (affector->getType() == "Scaler")
            EXPECT_EQ(std::stod(affector->getParameter("rate")), 0.0);
        else
            EXPECT_NEAR(std::stod(affector->getParameter("alpha")), -0.1235, 1e-6);
    }
}

// The inspection of the second wall band (see InspectionModel), framed only when asked so
// that each frame makes one tracking pass: nothing shows before the first pass at 2 s; the
// panel the vehicle heads for turns the track colour once it is within 1 m, its neighbours
// on either side as it comes closer; once the vehicle is out through the net beside the
// panel's centre that panel turns black. The panel file holds the statuses and their area.
TEST(FishView, PanelTrackingMarksWhatTheVehicleSees) {
    View view("fish_panels_view", fishtest::InspectionModel(0.05, "0", 100),
              fishtest::WriteInspectionFiles);
    ASSERT_EQ(view.error, "");
    view.engine.SetFrameRate(view.ctx, 0);
    const auto centre = [](int k) {
        const auto m = fishtest::InspectionPanelCentre(k);
        return Ogre::Vector3(static_cast<float>(m[0]), static_cast<float>(m[1]),
                             static_cast<float>(m[2]));
    };
    const auto magenta = [](const Rgb& c) { return Near(c, 255, 0, 255); };
    const auto black = [](const Rgb& c) { return Near(c, 0, 0, 0); };
    const int target = fishtest::kInspectedPanel;
    const auto marked = [&](const viewtest::Screenshot& shot, int k) {
        return view.Around(shot, centre(k), 8, magenta) > 150;
    };
    // From outside, south of the panel.
    const Ogre::Vector3 m = centre(target);
    ASSERT_TRUE(view.engine.SetCamDistAndBear(view.ctx, m.x, m.y, m.z, 12, 1.5708, 0));
    ASSERT_TRUE(view.engine.Simulate(view.ctx, 1.5, 60));
    viewtest::Screenshot shot = view.Frame();
    EXPECT_EQ(shot.CountIn(0, 0, shot.Width(), shot.Height(), magenta), 0);

    ASSERT_TRUE(view.engine.Simulate(view.ctx, 4.7, 60)); // t = 6.2 s, 0.78 m from the centre
    shot = view.Frame();
    EXPECT_TRUE(marked(shot, target));
    EXPECT_FALSE(marked(shot, target - 1));
    EXPECT_FALSE(marked(shot, target + 1));
    EXPECT_EQ(view.Around(shot, m, 8, black), 0);

    ASSERT_TRUE(view.engine.Simulate(view.ctx, 1, 60)); // t = 7.2 s, 0.17 m inside
    shot = view.Frame();
    for (int k : {target - 1, target, target + 1})
        EXPECT_TRUE(marked(shot, k)) << "panel " << k;
    EXPECT_FALSE(marked(shot, target - 2));
    EXPECT_FALSE(marked(shot, target + 2));

    ASSERT_TRUE(view.engine.Simulate(view.ctx, 2, 60)); // t = 9.2 s, outside
    shot = view.Frame();
    EXPECT_GT(view.Around(shot, m, 8, black), 150);
    EXPECT_TRUE(marked(shot, target - 1));
    EXPECT_TRUE(marked(shot, target + 1));
    if (HasFailure())
        view.engine.Window(view.ctx)->writeContentsToFile("fish_panels.png");

    // One file per frame from the second on, named by the whole seconds: count, statuses,
    // inspected area.
    // The file of the frame before the first pass: nothing inspected.
    std::ifstream before("panels1.dat");
    ASSERT_TRUE(before.is_open());
    std::string line, text;
    while (std::getline(before, line))
        text += line + ";";
    std::string none = std::to_string(fishtest::kInspectionPanels) + ";";
    for (int k = 0; k < fishtest::kInspectionPanels; ++k)
        none += "-1;";
    EXPECT_EQ(text, none + "0;");
    for (const char* earlier : {"panels6.dat", "panels7.dat"})
        EXPECT_TRUE(std::ifstream(earlier).is_open()) << earlier;
    std::ifstream file("panels9.dat");
    ASSERT_TRUE(file.is_open());
    int count = 0;
    file >> count;
    ASSERT_EQ(count, fishtest::kInspectionPanels);
    double area = 0.0;
    for (int k = 0; k < count; ++k) {
        int status = -2;
        file >> status;
        const int expected = k == target ? 1000 : (k == target - 1 || k == target + 1 ? 0 : -1);
        EXPECT_EQ(status, expected) << "panel " << k;
        if (status >= 0)
            area += fishtest::InspectionPanelArea(k);
    }
    double inspected = -1.0;
    file >> inspected;
    EXPECT_EQ(inspected, area);
    EXPECT_EQ(area, 21.0);
    std::string rest;
    file >> rest;
    EXPECT_TRUE(file.eof() && rest.empty());
}

} // namespace
