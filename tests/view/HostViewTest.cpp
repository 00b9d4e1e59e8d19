// korvo-run with the 3-D view, as a user starts it: what ends a run that draws.
#include "TestSupport.h"
#include "VisEngine.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace {

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

std::string Model(const std::string& objects, const std::string& connections = "") {
    return "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.05:2,2\" STEPSIZE=\"0.01\" "
           "FILEOUTPUT=\"object.S:port.Out\"/></INTEGRATION><OBJECTS><Lib LibName=\"base\" "
           "SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" PhaseDeg=\"0\"/>" +
           objects + "</OBJECTS><INTERCONNECTIONS>" + connections +
           "</INTERCONNECTIONS><INITIALIZATION/></Contents>";
}

std::string Drawing(const std::string& parameters) {
    return "<Lib LibName=\"" KORVO_SIM_PLUGIN_DIR "/simtest\" SimObject=\"Test/FailingDrawing\" "
           "Name=\"Draw\" " +
           parameters + "/>";
}

// A drawing object whose RenderInit or RenderUpdate raises (Ogre on a sky box, mesh or
// material it cannot find) ends the run as an error in a step does: no signal, exit 2,
// the error once on the console and once in the log with the object named, and every
// results row written whole.
TEST(HostView, DrawingErrorsEndTheRunAsStepErrors) {
    viewtest::ModelFolder folder("host_view");
    struct Case {
        std::string xml;
        const char* says;
        size_t rows; // at least
    };
    const Case cases[] = {
        {Model("<Lib LibName=\"base\" SimObject=\"Environment/Basic\" Name=\"Sea\" "
               "SkyboxMaterial=\"nosuch\"/>",
               "<Connection Sea.CurrentVel=\"0,0,0\"/>"),
         "Simobject <Sea>: RenderInit failed: InvalidParametersException", 0},
        {Model(Drawing("FailIn=\"RenderInit\"")),
         "Simobject <Draw>: RenderInit failed: cannot draw at t = 0.000000", 0},
        {Model(Drawing("FailAt=\"0.5\"")), "Simobject <Draw>: RenderUpdate failed: cannot draw",
         10},
        {Model(Drawing("FailAt=\"0.5\" Throw=\"int\"")),
         "Simobject <Draw>: RenderUpdate failed on an exception", 10},
        {Model(Drawing("FailIn=\"RenderInit\" Throw=\"int\"")),
         "Simobject <Draw>: RenderInit failed on an exception", 0},
        // Raised through the creator, which names and logs it: told once, not again as
        // "RenderInit failed: ...".
        {Model(Drawing("FailIn=\"RenderInit\" Throw=\"parameter\"")),
         "Simobject <Draw>, Parameter <Colour>: no such colour", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        testsupport::WriteFile("model.xml", c.xml);
        // Paced, so that frames fall due before the run is over.
        const testsupport::ProgramRun run =
            testsupport::KorvoRun("--view --real-time 4 --print-level 1 model.xml", 60);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_EQ(Count(run.output, c.says), 1u) << run.output;
        EXPECT_NE(run.output.find("ended early at t = "), std::string::npos) << run.output;
        EXPECT_EQ(Count(testsupport::ReadFile("korvo.log"), c.says), 1u);

        std::istringstream results(testsupport::ReadFile("results.txt"));
        std::string line;
        size_t rows = 0;
        while (std::getline(results, line))
            if (line.rfind(";Out", 0) != 0 && line.rfind("Time", 0) != 0) {
                EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 2) << line;
                ++rows;
            }
        EXPECT_GE(rows, c.rows);
        EXPECT_LT(rows, 41u); // the run ended before its end time
    }
}

} // namespace
