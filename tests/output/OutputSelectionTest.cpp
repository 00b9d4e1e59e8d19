/*
 * Checks how EvaluateOutputSelection turns a selection text into a list of entries from a catalog
 * of objects. Catalog builds the small model that both tests share, and Describe flattens a result
 * into one string, so that order, kind and width are compared at once. Forms covers texts that are
 * accepted, including those that select nothing, while Errors expects a CExceptions with an exact
 * message for malformed ones.
 */
#include "OutputSelection.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Objects in input order: B before A, so that input order and name order differ.
OutputCatalog Catalog() {
    OutputCatalog c;
    OutputCatalog::Object b;
    b.name = "B";
    b.className = "Math/Gain";
    // A state is given as its width and its first index: x fills 0 to 2, v is 3, and u fills 4 and
    // 5. B has both a state and a port named x, so a selection that mixes up the two kinds is
    // caught.
    b.states["x"] = {3, 0};
    b.ports["x"] = 2;
    b.ports["y"] = 1;
    OutputCatalog::Object a;
    a.name = "A";
    a.className = "Src/Sine";
    // v is entered before u, yet the expected results list u first: within an object the order is
    // by name, states before ports.
    a.states["v"] = {1, 3};
    a.states["u"] = {2, 4};
    a.ports["Out"] = 1;
    OutputCatalog::Object g;
    g.name = "G";
    g.className = "Math/Gain";
    g.ports["y"] = 4;
    c.objects = {b, a, g};
    return c;
}

// A first state index of 0 or more marks a state, a negative one a port, so B's state x becomes
// "B.x[s3]" and its port x "B.x[p2]". The index itself is not shown.
std::string Describe(const std::vector<OutputSelectionEntry>& entries) {
    std::string s;
    for (const auto& e : entries)
        s += e.objectName + "." + e.elementName + (e.firstStateIndex >= 0 ? "[s" : "[p") +
             std::to_string(e.width) + "]";
    return s;
}

TEST(OutputSelection, Forms) {
    struct Case {
        const char* text;
        const char* columns;
    };
    // Results follow the catalog, not the order of the arguments: a union naming G, A, B still
    // gives B, A, G. An element selected twice appears once. Minus and intersect tell kinds apart,
    // so taking port x from B's states leaves state x in place. Names that are not found give an
    // empty result, not an error.
    const Case cases[] = {
        {"", ""},
        {"objects:all", "B.x[s3]B.x[p2]B.y[p1]A.Out[p1]A.u[s2]A.v[s1]G.y[p4]"},
        {"objects:states", "B.x[s3]A.u[s2]A.v[s1]"},
        {"object.A:ports", "A.Out[p1]"},
        {"object.A:state.v", "A.v[s1]"},
        {"object.Nobody:all", ""},
        {"object.A:state.nothing", ""},
        {"objects.Math/Gain:port.y", "B.y[p1]G.y[p4]"},
        {"union(object.A:states,object.A:state.v)", "A.u[s2]A.v[s1]"},
        {"union(object.G:all,object.A:port.Out,object.B:port.y)", "B.y[p1]A.Out[p1]G.y[p4]"},
        {"minus(objects:all,objects:ports)", "B.x[s3]A.u[s2]A.v[s1]"},
        {"minus(object.B:all,object.B:state.x)", "B.x[p2]B.y[p1]"},
        {"minus(object.B:states,object.B:port.x)", "B.x[s3]"},
        {"union(minus(object.B:all,object.B:ports),object.A:port.Out)", "B.x[s3]A.Out[p1]"},
        // The elements present in both arguments, with the kinds they share.
        {"intersect(object.B:all,objects:states)", "B.x[s3]"},
        {"intersect(object.B:all,object.B:all)", "B.x[s3]B.x[p2]B.y[p1]"},
        {"intersect(object.B:states,object.B:ports)", ""},
        {"object.A:other.x", ""}, // an unknown word with one "." selects nothing
    };
    testsupport::CoutCapture quiet;
    CPrintDuringExec log(0, -1, "", nullptr);
    const auto catalog = Catalog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Describe(EvaluateOutputSelection(c.text, catalog, &log)), c.columns);
    }
    // Describe hides the index, so it is checked here: u starts at 4, after x with three values
    // and v with one.
    const auto entries = EvaluateOutputSelection("object.A:state.u", catalog, &log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].firstStateIndex, 4);
}

TEST(OutputSelection, Errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const char* illegal = "Error in output string parsing: illegally defined object set\n";
    const char* unknown = "Error in output string parsing: unknown argument found\n";
    const char* mismatch = "Error in output string parsing: Parenthesis mismatch\n";
    // Blanks are significant: one after a comma makes the next argument unknown, and one before
    // "(" counts as a parenthesis mismatch. minus(a,b,c) is reported for its number of arguments,
    // not for what they contain.
    const Case cases[] = {
        {"object.A:all:all", illegal},
        {"object.A:state", illegal},
        {"object.A:port.a.b", illegal},
        {"objectA", illegal},
        {"\x01", unknown},
        {"union(object.A:all, object.B:all)", unknown},
        {"union(object.A:all)", "Error in output string parsing: union needs at least two "
                                "arguments\n"},
        {"union (object.A:all,object.B:all)", mismatch},
        {"union(object.A:all,object.B:all", mismatch},
        {"union(object.A:all),x", mismatch},
        {"intersect(objects:all,objects:all,objects:all)",
         "Error in output string parsing: intersect only takes two arguments\n"},
        {"intersect(objects:all)", "Error in output string parsing: intersect needs two "
                                   "arguments\n"},
        {"minus(a,b,c)", "Error in output string parsing: minus only takes two arguments\n"},
        {"minus", "Error in output string parsing: minus needs two arguments\n"},
    };
    testsupport::CoutCapture quiet;
    CPrintDuringExec log(0, 1, "", nullptr);
    const auto catalog = Catalog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EvaluateOutputSelection(c.text, catalog, &log);
            // A case that does not throw is recorded as a failure without leaving the loop, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The error must also be printed, not just thrown. This looks at the output of all cases
    // together, so one match is enough.
    EXPECT_NE(quiet.Text().find("ERROR!       Error in output string parsing"), std::string::npos);
}

} // namespace
