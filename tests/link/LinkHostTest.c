/* A host written in C that drives models through their external links: it binds the
 * headless engine by name, sets the models' inputs and reads their outputs between calls.
 * Argument: the engine's folder (which holds SimObjectLibraries). */
#include "KvCHost.h"

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static KvContext* Start(const char* file, const char* model) {
    char results[256], log[256], text[1024];
    KvWriteText(file, model);
    snprintf(results, sizeof results, "%s.txt", file);
    snprintf(log, sizeof log, "%s.log", file);
    KvContext* ctx = kv.InitFromFileSim(file, results, log, 2, -1);
    if (ctx == NULL || kv.GetErrorString(ctx, text, sizeof text)) {
        fprintf(stderr, "%s did not build:%s\n", file, ctx != NULL ? text : " no context");
        exit(1);
    }
    return ctx;
}

static void Stop(KvContext* ctx) {
    char text[1024];
    /* Misuse of a link (unknown names, indices beyond the ports) never sets the flag. */
    CHECK(!kv.GetErrorString(ctx, text, sizeof text));
    CHECK(!kv.StopSim(ctx));
    kv.FreeContext(ctx);
}

/* The plant dx/dt = -x + u, built from blocks: P integrates S = u + N, N = -x. The link
 * hands the host x as "y" and takes u from the host. */
static const char* kPlant =
    "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.5:10,10\" STEPSIZE=\"0.015625\"/>"
    "</INTEGRATION><OBJECTS>"
    "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" Name=\"L\" "
    "outputPortNames=\"u\" Initial_u=\"0\" inputPortNames=\"y\" Size_y=\"1\"/>"
    "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"P\"/>"
    "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"N\" Gain=\"-1\"/>"
    "<Lib LibName=\"base\" SimObject=\"Math/Sum\" Name=\"S\" NumInput=\"2\" PortWidth=\"1\"/>"
    "</OBJECTS><INTERCONNECTIONS>"
    "<Connection P.In=\"S.Out\"/><Connection N.In=\"P.Out\"/>"
    "<Connection S.In1=\"L.u\"/><Connection S.In2=\"N.Out\"/>"
    "<Connection L.y=\"P.Out\"/>"
    "</INTERCONNECTIONS><INITIALIZATION/></Contents>";

/* Proportional control u = K (r - y), recomputed and written after every slice. u is held
 * over a slice, so the plant moves exactly as x' = a x + (1 - a) u with a = exp(-slice);
 * the slice taken is read back from the engine, so the reference follows any extra step. */
static void TestClosedLoopFollowsReference(void) {
    const double K = 4.0, r = 1.0, slice = 0.125;
    KvContext* ctx = Start("plant.xml", kPlant);
    const int link = kv.GetSimObjectIndex(ctx, "L");
    const int port = kv.GetSimObjectPortIndex(ctx, "L", "y");
    CHECK(link >= 0 && port == 0);
    CHECK(kv.GetOutputSizeWithIndex(ctx, link, port) == 1);

    double u = 0.0, xRef = 0.0, t = kv.GetTCurr(ctx);
    CHECK(t == 0.0);
    for (int k = 0; k < 40; ++k) {
        const double* y = kv.GetOutput(ctx, "L", "y");
        const double* yByIndex = kv.GetOutputWithIndex(ctx, link, port);
        CHECK(y != NULL && yByIndex == y);
        if (y == NULL)
            break;
        CHECK_NEAR(y[0], xRef, 1e-7);
        u = K * (r - y[0]);
        const double uRef = K * (r - xRef);
        CHECK(kv.SetInput(ctx, "L", "u", &u));
        CHECK(kv.Simulate(ctx, slice, 1e9));
        const double tNext = kv.GetTCurr(ctx);
        CHECK(tNext > t);
        const double a = exp(-(tNext - t));
        xRef = a * xRef + (1.0 - a) * uRef;
        t = tNext;
    }
    /* The sampled loop settles at K r / (1 + K); after 5 s it is there. */
    const double* y = kv.GetOutput(ctx, "L", "y");
    CHECK(y != NULL);
    if (y != NULL)
        CHECK_NEAR(y[0], K * r / (1.0 + K), 1e-4);
    Stop(ctx);
}

/* Direct feed-through: y = 2 u, z = w. No states at all. */
static const char* kFeedThrough =
    "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:10,10\" STEPSIZE=\"0.125\"/>"
    "</INTEGRATION><OBJECTS>"
    "<Lib LibName=\"base\" SimObject=\"ExternalLinkStandard\" Name=\"L\" "
    "outputPortNames=\"u, w\" Initial_u=\"1,2\" Initial_w=\"5\" "
    "inputPortNames=\"y,z\" Size_y=\"2\" Size_z=\"1\"/>"
    "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"2\" PortWidth=\"2\"/>"
    "</OBJECTS><INTERCONNECTIONS>"
    "<Connection G.In=\"L.u\"/><Connection L.y=\"G.Out\"/><Connection L.z=\"L.w\"/>"
    "</INTERCONNECTIONS><INITIALIZATION/></Contents>";

static bool ReadsAs(KvContext* ctx, const char* port, double first, double second) {
    const double* v = kv.GetOutput(ctx, "L", port);
    if (v == NULL) {
        fprintf(stderr, "port %s gave no value\n", port);
        return false;
    }
    if (v[0] == first && (isnan(second) || v[1] == second))
        return true;
    fprintf(stderr, "port %s read %.17g, %.17g\n", port, v[0], isnan(second) ? 0.0 : v[1]);
    return false;
}

static void TestInputsKeptOrCopied(void) {
    const double none = nan("");
    KvContext* ctx = Start("feed.xml", kFeedThrough);
    /* The initial values reach the model before the host sets anything. */
    CHECK(ReadsAs(ctx, "y", 2.0, 4.0));
    CHECK(ReadsAs(ctx, "z", 5.0, none));

    /* SetInput keeps the host's array: a later change is seen without another call. */
    double kept[2] = {1.0, 1.0};
    CHECK(kv.SetInput(ctx, "L", "u", kept));
    kept[0] = 3.0;
    kept[1] = -4.0;
    CHECK(kv.Simulate(ctx, 0.25, 1e9));
    CHECK(ReadsAs(ctx, "y", 6.0, -8.0));

    /* SetInputCopy copies: neither the copied array nor the one kept before matters now. */
    double copied[2] = {5.0, 6.0};
    CHECK(kv.SetInputCopy(ctx, "L", "u", copied));
    copied[0] = 100.0;
    kept[0] = 200.0;
    CHECK(kv.Simulate(ctx, 0.25, 1e9));
    CHECK(ReadsAs(ctx, "y", 10.0, 12.0));

    double w = 9.0;
    CHECK(kv.SetInputCopy(ctx, "L", "w", &w));
    CHECK(kv.Simulate(ctx, 0.25, 1e9));
    CHECK(ReadsAs(ctx, "z", 9.0, none));

    /* A read between two steps sees an input set since the last read, not a cached value. */
    double fresh[2] = {10.0, 20.0};
    CHECK(kv.SetInputCopy(ctx, "L", "u", fresh));
    CHECK(ReadsAs(ctx, "y", 20.0, 40.0));
    Stop(ctx);
}

static void TestWidthsNamesAndIndices(void) {
    KvContext* ctx = Start("names.xml", kFeedThrough);
    CHECK(kv.Simulate(ctx, 0.25, 1e9));
    CHECK(kv.GetInputSize(ctx, "L", "u") == 2);
    CHECK(kv.GetInputSize(ctx, "L", "w") == 1);
    CHECK(kv.GetOutputSize(ctx, "L", "y") == 2);
    CHECK(kv.GetOutputSize(ctx, "L", "z") == 1);
    /* Host inputs and host outputs are different ports. */
    CHECK(kv.GetInputSize(ctx, "L", "y") == 0);
    CHECK(kv.GetOutputSize(ctx, "L", "u") == 0);
    CHECK(kv.GetInputSize(ctx, "L", "nope") == 0);
    CHECK(kv.GetOutputSize(ctx, "G", "y") == 0);

    const double v[2] = {1.0, 1.0};
    CHECK(!kv.SetInput(ctx, "L", "nope", v));
    CHECK(!kv.SetInputCopy(ctx, "L", "nope", v));
    CHECK(!kv.SetInput(ctx, "L", "y", v));
    CHECK(!kv.SetInput(ctx, "G", "u", v));
    CHECK(kv.GetOutput(ctx, "L", "nope") == NULL);
    CHECK(kv.GetOutput(ctx, "L", "u") == NULL);

    CHECK(kv.GetSimObjectPortIndex(ctx, "L", "y") == 0);
    CHECK(kv.GetSimObjectPortIndex(ctx, "L", "z") == 1);
    CHECK(kv.GetSimObjectPortIndex(ctx, "L", "nope") == -1);
    CHECK(kv.GetSimObjectPortIndex(ctx, "L", "u") == -1);
    CHECK(kv.GetSimObjectPortIndex(ctx, "G", "y") == -1);

    /* Every call adds the link to the index list again; both positions reach it. */
    const int first = kv.GetSimObjectIndex(ctx, "L");
    const int second = kv.GetSimObjectIndex(ctx, "L");
    CHECK(first >= 0 && second == first + 1);
    CHECK(kv.GetSimObjectIndex(ctx, "G") == -1);
    CHECK(kv.GetOutputSizeWithIndex(ctx, second, 0) == 2);
    CHECK(kv.GetOutputSizeWithIndex(ctx, first, 1) == 1);
    CHECK(kv.GetOutputSizeWithIndex(ctx, first, 2) == 0);
    CHECK(kv.GetOutputSizeWithIndex(ctx, first, -1) == 0);
    CHECK(kv.GetOutputWithIndex(ctx, first, 2) == NULL);
    CHECK(kv.GetOutputWithIndex(ctx, first, -1) == NULL);
    const double* z = kv.GetOutputWithIndex(ctx, second, 1);
    CHECK(z != NULL && z[0] == 5.0);
    CHECK(kv.GetOutputWithIndex(ctx, first, 0) == kv.GetOutput(ctx, "L", "y"));
    Stop(ctx);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: link_c_host <engine folder>\n");
        return 2;
    }
    KvStartHost(argv[1]);

    TestClosedLoopFollowsReference();
    TestInputsKeptOrCopied();
    TestWidthsNamesAndIndices();
    KvEngineClose(&kv);
    return KvReport("link_c_host");
}
