/*
 * Checks how a view fails to start when no X display can be reached, so it must run with DISPLAY
 * unset. One test looks at the text of the exception, the other at what the logger prints.
 */
#include "CExceptions.h"
#include "CKvVisualization.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewStartup, WithoutADisplayTheViewReportsAnError) {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    const std::string res = viewtest::ResourceDir() + "/";
    // The second attempt shows that the first left nothing behind that changes the error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string error = viewtest::StartupError(res);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the text begins with this prefix.
        EXPECT_EQ(error.rfind("The 3-D view could not be started with the resource folder \"" +
                                  res + "\": ",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find("no X display could be opened (DISPLAY is not set)"),
                  std::string::npos)
            << error;
    }
}

TEST(ViewStartup, TheErrorIsLoggedAtLevelOne) {
    CPrintDuringExec logger(0, 1, "", nullptr);
    testsupport::CoutCapture out;
    EXPECT_THROW(CKvVisualization(&logger, 0, viewtest::ResourceDir()), CExceptions);
    EXPECT_EQ(out.Text().rfind("ERROR!       The 3-D view could not be started", 0), 0u)
        << out.Text();
}

} // namespace
