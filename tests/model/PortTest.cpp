/*
 * Checks how signal ports and common computations cache, share and guard the results of functions
 * that belong to simulation objects. Small blocks are wired through ports, so reading the last
 * port pulls values through the chain, while counters in the blocks show how often their functions
 * really ran. The same scenarios run over serial and mutexed variants through factory tables, and
 * some of them read from two threads. Results stay stored until a reset, a state change or a new
 * evaluation, so the order of reads, resets and counter checks matters throughout.
 */
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ConstantPort.h"
#include "MutexedCommonComputation.h"
#include "MutexedPort.h"
#include "PortGuard.h"
#include "SerialCommonComputation.h"
#include "SerialPort.h"
#include "SimObject.h"
#include "TestSupport.h"

#include <cmath>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compared as a whole, including the newline, both with the exception text and with the console
// output.
const char* const kLoop = "Algebraic loop detected in signal port dependency.\n";

// Adds an offset to its input (or serves the offset alone) and counts how often the engine
// runs its functions. Output: [input + offset, T].
class Block : public SimObject {
public:
    explicit Block(double offset_ = 0.0) : SimObject("block"), offset(offset_) {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // Returns a pointer into the block itself, so the next run overwrites what an earlier caller
    // still points at. The count goes up first, so a run that ends in an exception is counted too.
    const double* Out(double T, const double* X) {
        ++calls;
        // Runs while the port of this block is already evaluating but before the input is read,
        // which lets a test hold a thread exactly there.
        if (beforeRead)
            beforeRead();
        // Without an input the block acts as a source: Block(7.0) then yields 0 + 7 = 7. The value
        // read is kept in seen, so a test can tell what the input delivered even if the port
        // answers something else.
        seen = input != nullptr ? input->GetValues(T, X)[0] : 0.0;
        value[0] = seen + offset;
        value[1] = T;
        return value;
    }
    // Ignores input and offset, so the result depends on the index alone: index 3 gives 30.
    const double* Indexed(double T, const double*, int index) {
        ++calls;
        value[0] = 10.0 * index;
        value[1] = T;
        return value;
    }
    void Shared(double, const double*) {
        // Counted before the possible throw, so failed runs are part of the total.
        ++sharedCalls;
        if (failShared)
            throw CExceptions("shared failed");
    }

    // Not owned. The port must outlive every read made through this block.
    ISignalPort* input = nullptr;
    std::function<void()> beforeRead;
    double offset;
    double value[2] = {0.0, 0.0};
    double seen = 0.0;
    int calls = 0;
    int sharedCalls = 0;
    bool failShared = false;
};

// Turns the outcome into text, so that a missing exception fails the comparison with a readable
// value. Other exception types pass through, and on a std::thread that would end the program.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

using PortFactory = std::function<std::unique_ptr<SerialPort>(Block&, const PortClock*)>;
struct PortKind {
    const char* name;
    PortFactory make;
};

// The order matters: the threaded tests take entry 1 of this table and of the indexed one as the
// mutexed kind. The width of 2 matches the two elements of Block::value.
const PortKind kPlainKinds[] = {
    {"SerialPort",
     [](Block& b, const PortClock* l) {
         return std::make_unique<SerialPort>(AsOutputFn(&Block::Out), &b, 2, l);
     }},
    {"MutexedPort",
     [](Block& b, const PortClock* l) {
         return std::make_unique<MutexedPort>(AsOutputFn(&Block::Out), &b, 2, l);
     }},
};

const PortKind kIndexedKinds[] = {
    {"IndexedSerialPort",
     [](Block& b, const PortClock* l) {
         // The last argument, 3, is the index the port hands to the function at each evaluation.
         return std::make_unique<IndexedSerialPort>(AsIndexedOutputFn(&Block::Indexed), &b, 2, l,
                                                    3);
     }},
    {"IndexedMutexedPort",
     [](Block& b, const PortClock* l) {
         return std::make_unique<IndexedMutexedPort>(AsIndexedOutputFn(&Block::Indexed), &b, 2, l,
                                                     3);
     }},
};

class Ports : public ::testing::Test {
protected:
    CPrintDuringExec logger{0, 0, "", nullptr};
    // Holds the address of logger, which is declared above it and so is built before it and
    // destroyed after it.
    PortClock clock{0, &logger};
};

// The offsets add up along the chain: 1, then 1 + 10 = 11, then 11 + 100 = 111.
TEST_F(Ports, ChainEvaluatesEachOutputOncePerCycle) {
    for (const auto& kind : kPlainKinds) {
        SCOPED_TRACE(kind.name);
        // Declared before the ports, which keep the addresses of these blocks, so the blocks are
        // destroyed last.
        Block a(1.0), b(10.0), c(100.0);
        auto pa = kind.make(a, &clock), pb = kind.make(b, &clock), pc = kind.make(c, &clock);
        b.input = pa.get();
        c.input = pb.get();
        for (int read = 0; read < 3; ++read)
            EXPECT_EQ(pc->GetValues(0.5, nullptr)[0], 111.0);
        EXPECT_EQ(pb->GetValues(0.5, nullptr)[0], 11.0);
        // A done port answers with its stored result whatever T.
        EXPECT_EQ(pa->GetValues(9.0, nullptr)[1], 0.5);
        // Block a was asked through the chain and once directly, yet ran a single time.
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(b.calls, 1);
        EXPECT_EQ(c.calls, 1);
        EXPECT_EQ(pc->GetState(), SerialPort::kDone);

        // The new offset shows only after the resets, because a done port would go on serving its
        // stored result. With all three reset the chain gives 2 + 10 + 100 = 112.
        a.offset = 2.0;
        for (auto* p : {pa.get(), pb.get(), pc.get()})
            p->Reset();
        const double* out = pc->GetValues(2.0, nullptr);
        EXPECT_EQ(out[0], 112.0);
        EXPECT_EQ(out[1], 2.0);
        EXPECT_EQ(a.calls, 2);
        EXPECT_EQ(c.calls, 2);
    }
}

TEST_F(Ports, IndexedPortsPassTheirIndex) {
    for (const auto& kind : kIndexedKinds) {
        SCOPED_TRACE(kind.name);
        Block a;
        auto port = kind.make(a, &clock);
        EXPECT_EQ(port->GetValues(1.5, nullptr)[0], 30.0);
        // The T of the first read, 1.5, comes back although this read passes 4.0, so the stored
        // result was served.
        EXPECT_EQ(port->GetValues(4.0, nullptr)[1], 1.5);
        EXPECT_EQ(a.calls, 1);
    }
}

// Virtual output functions, which a port cannot call as plain functions.
class VirtualOutput : public Block {
public:
    virtual const double* Twice(double T, const double* X) {
        // Goes through Out, so the run is counted. Out rewrites value[0] each time, so a repeated
        // run would give the same 8 and only the counter can reveal it.
        value[0] = 2.0 * Out(T, X)[0];
        return value;
    }
    virtual const double* TenTimesIndex(double, const double*, int index) {
        value[0] = 10.0 * index + offset;
        return value;
    }
};

TEST_F(Ports, VirtualOutputFunctionsAreCalledOnTheirObject) {
    VirtualOutput v;
    v.offset = 4.0;
    SerialPort plain(AsOutputFn(&VirtualOutput::Twice), &v, 2, &clock);
    IndexedSerialPort indexed(AsIndexedOutputFn(&VirtualOutput::TenTimesIndex), &v, 2, &clock, 7);
    EXPECT_EQ(plain.GetValues(0.0, nullptr)[0], 8.0);
    EXPECT_EQ(plain.GetValues(0.0, nullptr)[0], 8.0);
    EXPECT_EQ(v.calls, 1);
    // 10 * 7 + 4 = 74, from the index given to the port and the offset of the object.
    EXPECT_EQ(indexed.GetValues(0.0, nullptr)[0], 74.0);
}

TEST_F(Ports, FeedThroughLoopIsAnAlgebraicLoop) {
    for (const auto& kind : kPlainKinds) {
        SCOPED_TRACE(kind.name);
        testsupport::CoutCapture console;
        CPrintDuringExec errors(0, 1, "", nullptr);
        const PortClock errorClock{0, &errors};
        Block a(1.0), b(2.0);
        auto pa = kind.make(a, &errorClock), pb = kind.make(b, &errorClock);
        a.input = pb.get();
        b.input = pa.get();
        // Reading pa runs a, which reads pb, which runs b, which reads pa again while it is still
        // evaluating. The exception then passes out through both blocks.
        EXPECT_EQ(ErrorOf([&] { pa->GetValues(0.0, nullptr); }), kLoop);
        // An exact match, so the message is printed once even though the exception crosses two
        // ports. It is checked before the next failing read can add more text.
        EXPECT_EQ(console.Text(), std::string("ERROR!       ") + kLoop);
        // A port whose function raised stays evaluating until the next reset.
        EXPECT_EQ(pa->GetState(), SerialPort::kEvaluating);
        EXPECT_EQ(ErrorOf([&] { pa->GetValues(0.0, nullptr); }), kLoop);

        // Cutting the loop is not enough, as both ports were left in the middle of an evaluation.
        // After the resets b gives 2 and a gives 2 + 1 = 3.
        b.input = nullptr;
        pa->Reset();
        pb->Reset();
        EXPECT_EQ(pa->GetValues(0.0, nullptr)[0], 3.0);
    }
}

// Lets two threads go on only once both have arrived.
class Meeting {
public:
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        // The wait releases the mutex, so the second thread can get in. The condition also covers
        // spurious wake-ups and the second arrival, which finds the count at 2 and goes straight
        // on. The count never falls, so a Meeting serves one encounter.
        changed_.wait(lock, [this] { return arrived_ >= 2; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
};

TEST_F(Ports, LoopThroughTwoThreadsIsReportedInsteadOfBlocking) {
    Block a(1.0), b(2.0);
    MutexedPort pa(AsOutputFn(&Block::Out), &a, 2, &clock);
    MutexedPort pb(AsOutputFn(&Block::Out), &b, 2, &clock);
    a.input = &pb;
    b.input = &pa;
    // Each thread holds its own port when it reads the other's.
    Meeting meeting;
    // Without the meeting one thread could run through both ports before the other starts, and the
    // loop would then lie within a single thread.
    a.beforeRead = [&] { meeting.Arrive(); };
    b.beforeRead = [&] { meeting.Arrive(); };
    std::string errorA, errorB;
    std::thread first([&] { errorA = ErrorOf([&] { pa.GetValues(0.0, nullptr); }); });
    std::thread second([&] { errorB = ErrorOf([&] { pb.GetValues(0.0, nullptr); }); });
    first.join();
    second.join();
    // The strings are written by the threads, so they may be read only after both joins.
    EXPECT_EQ(errorA, kLoop);
    EXPECT_EQ(errorB, kLoop);
}

TEST_F(Ports, ConcurrentReadersOfAMutexedPortRunItsFunctionOnce) {
    for (const auto& kind : {kPlainKinds[1], kIndexedKinds[1]}) {
        SCOPED_TRACE(kind.name);
        Block a(4.0);
        auto port = kind.make(a, &clock);
        // Sized before the threads start, so that each writes its own element and nothing
        // reallocates. The index is captured by value because the loop goes on changing i.
        std::vector<double> read(2, 0.0);
        std::vector<std::thread> readers;
        for (int i = 0; i < 2; ++i)
            readers.emplace_back([&, i] { read[i] = port->GetValues(0.0, nullptr)[0]; });
        for (auto& reader : readers)
            reader.join();
        EXPECT_EQ(a.calls, 1);
        // Compared with each other and not with a number, since the plain kind yields 4 and the
        // indexed kind 30.
        EXPECT_EQ(read[0], read[1]);
    }
}

// A result computed in an evaluation is published for lock-free reads by the other threads
// of that evaluation; a change of the port's state by hand (or a new evaluation) withdraws
// it, and a reader on another thread then evaluates again.
TEST_F(Ports, HandMadeStateChangeIsSeenByAPooledReader) {
    const struct {
        const char* name;
        std::function<void(SerialPort&, PortClock&)> change;
    } changes[] = {
        {"SetState", [](SerialPort& p, PortClock&) { p.SetState(SerialPort::kIdle); }},
        {"Reset", [](SerialPort& p, PortClock&) { p.Reset(); }},
        {"new evaluation", [](SerialPort&, PortClock& c) { ++c.evaluations; }},
    };
    for (const auto& kind : {kPlainKinds[1], kIndexedKinds[1]}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + change.name);
            Block a(1.0);
            PortClock evaluation{7, &logger};
            auto port = kind.make(a, &clock);
            // From here the port goes by this local counter, which the third change can raise
            // without touching the clock of the fixture.
            port->FollowEvaluations(&evaluation);
            // Passes the evaluation count as T, which the block returns as its second element: 7
            // at first. Each call uses a fresh thread, so the second read does not come from the
            // thread that computed the result.
            const auto readOnOtherThread = [&] {
                double value = 0.0;
                std::thread reader([&] {
                    value =
                        port->GetValues(static_cast<double>(evaluation.evaluations), nullptr)[1];
                });
                reader.join();
                return value;
            };
            EXPECT_EQ(readOnOtherThread(), 7.0);
            EXPECT_EQ(readOnOtherThread(), 7.0); // published: not evaluated again
            EXPECT_EQ(a.calls, 1);
            change.change(*port, evaluation);
            // Differs from the stored 7 in all cases: 7.5 after SetState or Reset, 8.5 after a new
            // evaluation. A stale answer would therefore show in the value as well as in the
            // count.
            const double t = static_cast<double>(evaluation.evaluations) + 0.5;
            double value = 0.0;
            std::thread reader([&] { value = port->GetValues(t, nullptr)[1]; });
            reader.join();
            EXPECT_EQ(a.calls, 2);
            EXPECT_EQ(value, t);
        }
    }
}

TEST_F(Ports, ConstantInputsServeTheirList) {
    struct Case {
        const char* text;
        int width;
        const char* error; // nullptr: accepted
    };
    const Case kCases[] = {
        {"1,2,3", 3, nullptr},
        {"1; 2 ;3", 3, nullptr},
        {"", 0, nullptr},
        {"1,2,3", 2,
         "Constant value for input port <obj,In> contains the wrong number of elements"},
        {"1,2,3", 4, "Constant value for input port <obj,In> is incorrectly defined"},
        {"abc", 1, "Constant value for input port <obj,In> is incorrectly defined"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.width));
        if (c.error != nullptr) {
            // The port is a temporary that is never read, so the error has to come from its
            // construction.
            EXPECT_EQ(ErrorOf([&] { ConstantPort(c.width, c.text, "obj", "In", &logger); }),
                      c.error);
            continue;
        }
        ConstantPort port(c.width, c.text, "obj", "In", &logger);
        // Neither the state nor T may influence a constant, so both differ from the listed values
        // in at least one read.
        const double x[1] = {5.0};
        for (double T : {0.0, 7.0}) {
            const double* values = port.GetValues(T, x);
            for (int i = 0; i < c.width; ++i)
                EXPECT_EQ(values[i], i + 1.0);
        }
    }
}

TEST_F(Ports, FirstGuardedPassAnswersNaNWithoutEvaluating) {
    Block a(1.0);
    SerialPort port(AsOutputFn(&Block::Out), &a, 2, &clock);
    // Left empty, so the NaN answers below come from the first pass itself and not from an output
    // registered as unfinished.
    UnfinishedPorts unfinished;
    PortGuard guard(&unfinished);
    port.Guard(&guard);
    for (int read = 0; read < 2; ++read) {
        const double* values = port.GetValues(0.0, nullptr);
        EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]));
    }
    EXPECT_EQ(a.calls, 0);
    // A reset does not lift the guard; only Unguard does.
    port.Reset();
    EXPECT_EQ(port.GetState(), SerialPort::kGuarded);

    port.Unguard();
    EXPECT_FALSE(port.IsGuarded());
    EXPECT_EQ(port.GetValues(0.0, nullptr)[0], 1.0);
    port.GetValues(0.0, nullptr);
    // Two reads after Unguard but one run: the port stores its result again.
    EXPECT_EQ(a.calls, 1);
}

TEST_F(Ports, SecondGuardedPassComputesAroundUnfinishedOutputs) {
    Block u(5.0), p(1.0), q(7.0);
    SerialPort pu(AsOutputFn(&Block::Out), &u, 2, &clock);
    SerialPort pp(AsOutputFn(&Block::Out), &p, 2, &clock);
    SerialPort pq(AsOutputFn(&Block::Out), &q, 2, &clock);
    p.input = &pu;
    UnfinishedPorts unfinished;
    // Registers pu as unfinished under the key "u", which Erase uses below to release it.
    unfinished.Set("u", {&pu});
    PortGuard guard(&unfinished);
    guard.EnterSecondPass();
    for (auto* port : {&pu, &pp, &pq})
        port->Guard(&guard);

    // Guarded outputs evaluate afresh at every read.
    EXPECT_EQ(pq.GetValues(0.0, nullptr)[0], 7.0);
    EXPECT_EQ(pq.GetValues(0.0, nullptr)[0], 7.0);
    EXPECT_EQ(q.calls, 2);
    EXPECT_EQ(pq.GetState(), SerialPort::kGuarded);

    // An output that reads an unfinished one sees zeros and answers NaN itself.
    const double* values = pp.GetValues(0.0, nullptr);
    EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]));
    // The function did run and computed 0 + 1 = 1, but the port answers NaN because an unfinished
    // value went into it.
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(p.seen, 0.0);
    EXPECT_EQ(u.calls, 0);
    // Nothing may stay pending after the read, or it would spill over into the next one.
    EXPECT_EQ(guard.GetPending(), nullptr);
    // Read directly, the unfinished output is NaN.
    EXPECT_TRUE(std::isnan(pu.GetValues(0.0, nullptr)[0]));
    EXPECT_EQ(u.calls, 0);

    // Once its object has finished it, the chain computes through.
    unfinished.Erase("u");
    // No reset is needed, as guarded outputs are not stored: u gives 5 and p adds 1.
    EXPECT_EQ(pp.GetValues(0.0, nullptr)[0], 6.0);
    EXPECT_EQ(u.calls, 1);
    for (auto* port : {&pu, &pp, &pq}) {
        port->Unguard();
        EXPECT_EQ(port->GetState(), SerialPort::kIdle);
    }
}

TEST_F(Ports, CommonComputationRunsOncePerCycle) {
    using Factory = std::function<std::unique_ptr<SerialCommonComputation>(Block&)>;
    const std::pair<const char*, Factory> kKinds[] = {
        {"SerialCommonComputation",
         [](Block& b) {
             return std::make_unique<SerialCommonComputation>(AsCommonFn(&Block::Shared), &b);
         }},
        {"MutexedCommonComputation",
         [](Block& b) {
             return std::make_unique<MutexedCommonComputation>(AsCommonFn(&Block::Shared), &b);
         }},
    };
    for (const auto& [name, make] : kKinds) {
        SCOPED_TRACE(name);
        Block a;
        auto computation = make(a);
        for (int call = 0; call < 3; ++call)
            computation->Compute(0.0, nullptr);
        EXPECT_EQ(a.sharedCalls, 1);
        computation->Reset();
        computation->Compute(0.0, nullptr);
        EXPECT_EQ(a.sharedCalls, 2);

        computation->Reset();
        a.failShared = true;
        // This failing run is the third one counted, after one run in each of the two cycles
        // above.
        EXPECT_EQ(ErrorOf([&] { computation->Compute(0.0, nullptr); }), "shared failed");
        EXPECT_FALSE(computation->IsDone());
        a.failShared = false;
        // No Reset comes before this call: a failed computation is not done and simply runs again,
        // whereas a port whose function raised has to be reset first. This is run 4.
        computation->Compute(0.0, nullptr);
        EXPECT_EQ(a.sharedCalls, 4);
        EXPECT_TRUE(computation->IsDone());
    }
}

TEST_F(Ports, MutexedCommonComputationRunsOnceForTwoThreads) {
    Block a;
    MutexedCommonComputation computation(AsCommonFn(&Block::Shared), &a);
    // The threads are not forced to overlap. One run is expected whichever comes first, and the
    // counter is read after both joins.
    std::thread first([&] { computation.Compute(0.0, nullptr); });
    std::thread second([&] { computation.Compute(0.0, nullptr); });
    first.join();
    second.join();
    EXPECT_EQ(a.sharedCalls, 1);
}

} // namespace
