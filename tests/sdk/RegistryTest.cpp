/*
 * Checks that the registry finds resources by their exact, case-sensitive name and holds itself
 * from the start. A second registration of a name is logged and thrown, and the first pointer
 * stays.
 */
#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Registry, NamesAndDuplicates) {
    testsupport::CoutCapture out;
    CPrintDuringExec log(0, 1, "", nullptr);
    CKvSimMgr registry(&log);
    EXPECT_EQ(registry.GetResource("CKvSimMgr"), &registry);
    EXPECT_EQ(registry.GetResource("ckvsimmgr"), nullptr);
    EXPECT_EQ(registry.GetResource("CKvSim"), nullptr);

    int first = 1, second = 2;
    registry.RegisterResource("Thing", &first);
    try {
        registry.RegisterResource("Thing", &second);
        FAIL();
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "duplicate resource names <Thing> registered in SimManager");
    }
    EXPECT_EQ(registry.GetResource("Thing"), &first);
    EXPECT_EQ(out.Text(), "ERROR!       duplicate resource names <Thing> registered in "
                          "SimManager\n");

    // A null pointer still occupies its name. The lookup cannot tell it from an unknown name, but
    // registering the name again throws.
    registry.RegisterResource("Null", nullptr);
    EXPECT_EQ(registry.GetResource("Null"), nullptr);
    EXPECT_THROW(registry.RegisterResource("Null", &first), CExceptions);
}

} // namespace
