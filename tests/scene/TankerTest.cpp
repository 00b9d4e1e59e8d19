// The manoeuvring tanker driven through a test creator: data-set selection, table values,
// error texts, the equations' edge cases and its drawing on a scene without a render system.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "HeadlessScene.h"
#include "environment/CDefaultEnvironment.h"
#include "vessels/CNorrbinTanker.h"

#include <OgreResourceGroupManager.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace basetest;

namespace {

constexpr double kPi = 3.14159265358979323846;

CNorrbinTanker& Tanker(Built& b) {
    return dynamic_cast<CNorrbinTanker&>(*b.object);
}

TEST(Tanker, DataSetsIgnoreLetterCase) {
    struct Case {
        Params params;
        int set, rudder;
    };
    const Case cases[] = {
        {{{"ModelType", "LB-Series"}, {"DataSet", "100000DWT"}, {"RudderType", "Medium"}}, 1, 1},
        {{{"ModelType", "lb-series"}, {"DataSet", "500000dwt"}, {"RudderType", "small"}}, 3, 0},
        {{{"ModelType", "Geosim-Series"}, {"DataSet", "304M"}, {"RudderType", "LARGE"}}, 6, 2},
        // "bernica" and any other type: set 8, without reading "DataSet".
        {{{"ModelType", "Bernica"}, {"RudderType", "small"}}, 8, 0},
        {{{"ModelType", "clipper"}, {"RudderType", "medium"}}, 8, 1},
    };
    for (const Case& c : cases) {
        Built b("Vessels/Tanker", c.params);
        EXPECT_EQ(Tanker(b).DataSet(), c.set);
        EXPECT_EQ(Tanker(b).RudderSize(), c.rudder);
    }
    // Rows in units of 1e-3 and 1e-6, rudder-dependent rows.
    EXPECT_DOUBLE_EQ(NorrbinDataSet(0, 1).Tuu, -0.0155);
    EXPECT_DOUBLE_EQ(NorrbinDataSet(8, 1).Nccbbd, 0.688);
    EXPECT_DOUBLE_EQ(NorrbinDataSet(3, 1).Jm, 0.018e-6);
    EXPECT_DOUBLE_EQ(NorrbinDataSet(4, 1).Yccd, 0.137);
    EXPECT_DOUBLE_EQ(NorrbinDataSet(4, 2).Yccd, 0.25);
    EXPECT_DOUBLE_EQ(NorrbinDataSet(8, 0).L, 304.8);
}

TEST(Tanker, ParameterErrors) {
    struct Case {
        Params params;
        const char* error;
    };
    const Case cases[] = {
        {{{"ModelType", "LB-series"}, {"DataSet", "30000DWT"}, {"RudderType", "small"}},
         "Simobject <B>: Unknown <DataSet> variable for lb-series: 30000dwt. allowed values: "
         "20000dwt|100000dwt|200000dwt|500000dwt"},
        {{{"ModelType", "geosim-series"}, {"DataSet", "250m"}, {"RudderType", "small"}},
         "Simobject <B>: Unknown <DataSet> variable for geosim-series: 250m. allowed values: "
         "240m|274m|304m|332m"},
        {{{"ModelType", "bernica"}, {"RudderType", "huge"}},
         "Simobject <B>: Unknown parameter for <RudderType>, allowed values large|medium|small"},
        {{{"ModelType", "lb-series"}, {"RudderType", "small"}},
         "Simobject <B>, Parameter <DataSet>: requested but not found"},
        {{{"RudderType", "small"}},
         "Simobject <B>, Parameter <ModelType>: requested but not found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstructionError("Vessels/Tanker", c.params), c.error);
}

// The bernica tanker without an environment, its inputs fed by the test.
struct Rig {
    Rig() : ship("Vessels/Tanker", {{"ModelType", "bernica"}, {"RudderType", "medium"}}) {
        ship.creator.Connect("Force", &force);
        ship.creator.Connect("Torque", &torque);
        ship.creator.Connect("Engine", &engine);
        ship.creator.Connect("Rudder", &rudder);
        ship.creator.EndConstruction();
        x.assign(14, 0.0);
        ship.object->FinalSetup(0.0, x.data(), &ship.creator);
    }
    // State layout: position 0-2, velocity 3-5, rotation 6-8, omega 9-11, rpm 12, rudder 13.
    std::vector<double> Rates() {
        std::vector<double> dx(14, 0.0);
        ship.object->OdeFcn(0.0, x.data(), dx.data(), true);
        return dx;
    }
    Built ship;
    TestPort force{{0, 0, 0}}, torque{{0, 0, 0}}, engine{{0}}, rudder{{0}};
    std::vector<double> x;
};

// With the shaft stopped the rudder does nothing; only Fx, Fy and Mz act, scaled by rho g V
// and rho g V L.
TEST(Tanker, StoppedShaftNoRudderForceOnlyPlanarLoads) {
    Rig rig;
    rig.force.values = {3e6, -2e6, 5e6};
    rig.torque.values = {7e8, 8e8, 4e9};
    rig.x[13] = 0.5; // rudder over, shaft at 0
    const auto dx = rig.Rates();
    const double weight = 1025 * 9.81 * 220000;
    EXPECT_DOUBLE_EQ(dx[3], 3e6 / weight);
    EXPECT_DOUBLE_EQ(dx[4], -2e6 / weight);
    EXPECT_EQ(dx[5], 0.0);
    EXPECT_EQ(dx[9], 0.0);
    EXPECT_EQ(dx[10], 0.0);
    EXPECT_DOUBLE_EQ(dx[11], 4e9 / (weight * 304.8));
    // Moving ahead with the shaft stopped: the hull acts, the rudder still does not.
    rig.x[3] = 5.0;
    const auto over = rig.Rates();
    rig.x[13] = 0.0;
    const auto amidships = rig.Rates();
    for (int i : {3, 4, 11})
        EXPECT_EQ(over[i], amidships[i]) << i;
    // The stopped shaft's friction takes the sign 1/60.
    const NorrbinCoefficients c = NorrbinDataSet(8, 1);
    EXPECT_NEAR(amidships[12], (c.Quu * 25 / (304.8 * 304.8) + 9.81 / 304.8 * c.Qf / 60.0) / c.Jm,
                1e-9);
}

TEST(Tanker, RudderLagsItsClampedCommandAndSidewaysMotionStaysFinite) {
    Rig rig;
    rig.rudder.values = {2.0};
    rig.x[13] = 0.3;
    EXPECT_DOUBLE_EQ(rig.Rates()[13], (1.0471975511965976 - 0.3) / 60);
    rig.rudder.values = {-2.0};
    EXPECT_DOUBLE_EQ(rig.Rates()[13], (-1.0471975511965976 - 0.3) / 60);
    // Moving purely sideways (u = 0): the drift ratio is taken as 0.
    rig.x[4] = 1.0;
    rig.x[12] = 1.0;
    for (double r : rig.Rates())
        EXPECT_TRUE(std::isfinite(r));
}

TEST(Tanker, SeaNoDeeperThanTheDraughtEndsTheRun) {
    basetest::TestCreator seaCreator("Sea", {{"Seadepth", "15"}});
    CDefaultEnvironment sea("Sea", &seaCreator);
    Rig rig;
    rig.ship.creator.publishedResources["CSeaEnvironment"] = static_cast<CEnvironment*>(&sea);
    rig.ship.object->FinalSetup(0.0, rig.x.data(), &rig.ship.creator);
    try {
        rig.Rates();
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <B>: sea depth 15 m is not greater than the draught "
                               "18.46 m, at time 0 s");
    }
}

// The scene file under the follow node, its nodes prefixed with the ship's name and scaled;
// the node turned by the heading alone.
TEST(Tanker, ShowsItsSceneFileAtItsPose) {
    viewtest::HeadlessScene scene;
    const char* bin = std::getenv("KORVO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // The scene file and the meshes, without the material scripts (no render system here).
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(std::string(bin) + "/resources", "FileSystem", Ogre::RGN_DEFAULT);
    groups.addResourceLocation(std::string(bin) + "/resources/meshes", "FileSystem",
                               Ogre::RGN_DEFAULT);
    groups.initialiseResourceGroup(Ogre::RGN_DEFAULT);
    Built ship("Vessels/Tanker",
               {{"ModelType", "bernica"}, {"RudderType", "medium"}, {"ScaleX", "2"}});
    ship.creator.EndConstruction();
    ship.object->RenderInit(Ogre::Root::getSingletonPtr(), &ship.creator);
    Ogre::SceneNode* follow = scene.Scene()->getSceneNode("BFollowNode");
    ASSERT_TRUE(scene.Scene()->hasSceneNode("BHull"));
    EXPECT_EQ(scene.Scene()->getSceneNode("BHull")->getParentSceneNode(), follow);
    EXPECT_EQ(follow->getScale(), Ogre::Vector3(2, 1, 1));
    EXPECT_EQ(scene.Scene()->getSceneNode("BHull")->getScale(), Ogre::Vector3(2, 1, 1));
    EXPECT_EQ(scene.Scene()->getSceneNode("BHull")->numAttachedObjects(), 1u);
    std::vector<double> x(14, 0.0);
    x[0] = 100;
    x[1] = -50;
    x[6] = 0.4; // roll does not show
    x[8] = kPi / 2;
    ship.object->RenderUpdate(0.0, x.data());
    EXPECT_EQ(follow->getPosition(), Ogre::Vector3(100, -50, 0));
    EXPECT_TRUE(follow->getOrientation().equals(
        Ogre::Quaternion(std::cos(kPi / 4), 0, 0, std::sin(kPi / 4)), Ogre::Degree(1e-4)));
    Ogre::MeshManager::getSingleton().removeAll();
}

} // namespace
