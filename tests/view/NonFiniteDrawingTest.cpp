// Whole models run by korvo-run in its 3-D view whose drawn values stop being finite, as
// a user's diverging or badly wired model gives them: each object says so once and keeps
// its last frame, and the run ends normally with every row and the final states written.
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// sqrt(1 - t) turns NaN after t = 1 (paced, so that frames are drawn on either side); "Far" lies
// beyond single precision, where Ogre keeps its coordinates. Every display object of the base
// library reads one of them.
const char* kModel =
    R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.05:2,2" STEPSIZE="0.01" FILEOUTPUT="objects:ports"
 FINALSTATESFILE="final.bin"/></INTEGRATION><OBJECTS>
 <Lib LibName="base" SimObject="Src/Ramp" Name="R" StartValue="1" StopValue="-1" StartTime="0"
  StopTime="2"/>
 <Lib LibName="base" SimObject="Math/Mathfunction" Name="Q" MathType="sqrt"/>
 <Lib LibName="base" SimObject="Signal/Mux" Name="V" NumInput="3" InPortWidth1="1"
  InPortWidth2="1" InPortWidth3="1"/>
 <Lib LibName="base" SimObject="Math/Integrator" Name="I"/>
 <Lib LibName="base" SimObject="Visual/BillboardText" Name="Text" PortWidth="3"/>
 <Lib LibName="base" SimObject="Visual/BillboardArrow" Name="Arrow"/>
 <Lib LibName="base" SimObject="Visual/DistArrow" Name="Dist"/>
 <Lib LibName="base" SimObject="Visual/SimpleBillboardArrow" Name="Simple"/>
 <Lib LibName="base" SimObject="Cable/LinearSpring" Name="Far" Stiffness="1" RelaxedLength="1"/>
 <Lib LibName="base" SimObject="Camera/Shot" Name="Shot" Path="shots.d" Filename="pic"
  Start="0.5"/>
 </OBJECTS><INTERCONNECTIONS>
 <Connection Q.In="R.Out" V.In1="Q.Out" V.In2="Q.Out" V.In3="Q.Out" I.In="1"/>
 <Connection Text.Pos="V.Out" Text.Value="V.Out"/>
 <Connection Arrow.Pos="0,0,0" Arrow.Vector="V.Out" Arrow.Visible="1"/>
 <Connection Dist.PosA="V.Out" Dist.PosB="0,0,0" Dist.Visible="1"/>
 <Connection Simple.Pos="V.Out" Simple.Vector="1,0,0" Simple.Visible="1"/>
 <Connection Far.PosA="1e39,0,0" Far.PosB="0,0,0"/>
 </INTERCONNECTIONS><INITIALIZATION/></Contents>)";

TEST(NonFiniteDrawing, ObjectsSkipTheirFramesAndTheRunEndsWithEveryRow) {
    testsupport::ScratchDir dir("nonfinite");
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                 "SimObjectLibraries");
    testsupport::WriteFile("model.xml", kModel);
    const testsupport::ProgramRun run = testsupport::KorvoRun(
        "--view model.xml -o results.txt -l run.log --print-level 2 --real-time 2");
    const std::string log = testsupport::ReadFile("run.log");
    const std::string results = testsupport::ReadFile("results.txt");
    const bool finalStates = fs::exists("final.bin") && fs::file_size("final.bin") > 0;
    const bool picture = fs::exists("shots.d/pic0.png");
    fs::current_path(before);

    // An abort in Ogre shows as 128 + the signal.
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* object : {"Text", "Arrow", "Dist", "Simple", "Far"}) {
        SCOPED_TRACE(object);
        const std::string warning = std::string("Simobject <") + object +
                                    ">: a position, direction or size to draw is not finite";
        EXPECT_EQ(Count(log, warning), 1u) << log;
    }
    // Two header lines and one complete row per output time: 0, 0.05, ..., 2.
    std::istringstream lines(results);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line))
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 2u + 41u) << results;
    const size_t fields = Count(rows[0], ";");
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(Count(rows[i], ";"), fields) << "row " << i << ": " << rows[i];
    EXPECT_TRUE(results.empty() || results.back() == '\n');
    EXPECT_TRUE(finalStates);
    // "pic" gets its extension from itself, not from the "." of the folder "shots.d".
    EXPECT_TRUE(picture);
}

} // namespace
