// The slave's worker thread: results and errors come back to the caller, every call runs
// on the one worker thread, and no path that ends a slave leaves its thread behind.
#include "FmuTestSupport.h"
#include "KorvoWorker.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

TEST(KorvoWorker, ResultsAndErrorsReachTheCaller) {
    KorvoWorker worker;
    const std::thread::id caller = std::this_thread::get_id();
    const std::thread::id first = worker.RunOnWorker([] { return std::this_thread::get_id(); });
    EXPECT_NE(first, caller);
    EXPECT_EQ(worker.RunOnWorker([] { return 6 * 7; }), 42);
    try {
        worker.RunOnWorker([]() -> int { throw std::out_of_range("no such port"); });
        ADD_FAILURE() << "the error was lost";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "no such port");
    }
    // The worker takes the next call, on the same thread.
    int calls = 0;
    for (int i = 0; i < 100; ++i)
        worker.RunOnWorker([&] {
            ++calls;
            EXPECT_EQ(std::this_thread::get_id(), first);
        });
    EXPECT_EQ(calls, 100);
}

TEST(KorvoWorker, StoppedWorkerRefusesCalls) {
    KorvoWorker worker;
    EXPECT_TRUE(worker.Running());
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_THROW(worker.RunOnWorker([] {}), std::logic_error);
    worker.Stop();
}

// Threads of the process before and after a slave's life through the master.
TEST(KorvoWorker, NoSlaveLeavesItsThreadBehind) {
    fmutest::FmuDir fmu("worker_threads");
    fmu.WriteMapping(fmutest::Mapping(fmutest::Parameter(1, 1, "real", "k", "1")));
    fmutest::Master master(fmu.Path());
    const int before = SettledThreadCount();
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    EXPECT_EQ(ThreadCountReaching(before + 1), before + 1);
    master->fmi2FreeInstance(c);
    EXPECT_EQ(ThreadCountReaching(before), before);

    // A constructor that fails after its worker started.
    fmu.WriteMapping(fmutest::Mapping(fmutest::Parameter(1, 1, "real", "k", "not a number")));
    EXPECT_EQ(master.Instantiate(fmu.Location()), nullptr);
    EXPECT_EQ(master.Log(), "3||Mapping file \"" + fmu.Resource("iomapping.xml") +
                                "\", line 3: variable 1 (base_valueref 1) \"k\" has the "
                                "\"initial_value\" \"not a number\", which is not a real number "
                                "(invalid stod argument)\n");
    EXPECT_EQ(ThreadCountReaching(before), before);
}

} // namespace
