// Model classes for the engine's own tests: objects that fail on request, report
// unfinished outputs, and count their calls.
#include "CExceptions.h"
#include "ISignalPort.h"
#include "IStateUpdater.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// dx/dt = -x; raises from OdeFcn once T reaches "FailAt".
class Decay : public SimObject {
public:
    Decay(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetDoubleDefault("FailAt", &failAt, 1e300);
        first = creator->RegisterState("x", 1, nullptr);
        creator->RegisterOutputPort("Out", 1, AsOutputFn(&Decay::Out));
    }
    void OdeFcn(double T, const double* X, double* dXdT, bool) override {
        if (T >= failAt)
            throw CExceptions("Simobject <" + name + ">: failing at t = " + std::to_string(T));
        dXdT[first] = -X[first];
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double, const double* X) { return X + first; }
    double failAt = 1e300;
    int first = 0;
};

// A state of width "Width" whose initial value is its input's value plus one: it needs
// the value of another object, so the engine must call it again in later sweeps.
class Follower : public SimObject {
public:
    Follower(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetIntDefault("Width", &width, 1);
        first = creator->RegisterState("y", width, nullptr);
        creator->RegisterInputPort("In", width, &in);
        creator->RegisterOutputPort("Out", width, AsOutputFn(&Follower::Out));
    }
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override {
        const double* u = in->GetValues(T, X0);
        for (int i = 0; i < width; ++i)
            values[first + i] = u[i] + 1.0;
        if (std::isnan(u[0]))
            creator->ReportUnfinishedOutputPort("Out");
    }
    void OdeFcn(double, const double*, double* dXdT, bool) override {
        for (int i = 0; i < width; ++i)
            dXdT[first + i] = 0.0;
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double, const double* X) { return X + first; }
    ISignalPort* in = nullptr;
    int width = 1;
    int first = 0;
};

// Output = input (direct feed-through), so two of them in a ring form an algebraic loop.
class Echo : public SimObject {
public:
    Echo(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->RegisterInputPort("In", 1, &in);
        creator->RegisterOutputPort("Out", 1, AsOutputFn(&Echo::Out));
        creator->RegisterState("s", 1, &zero);
        first = 0;
    }
    void OdeFcn(double T, const double* X, double* dXdT, bool) override {
        in->GetValues(T, X);
        (void)dXdT;
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double T, const double* X) { return in->GetValues(T, X); }
    ISignalPort* in = nullptr;
    const double zero = 0.0;
    int first = 0;
};

// x rises at one per second from 0 and its own StateUpdate takes one off whenever it has
// reached one: a sawtooth, as long as the engine calls that StateUpdate before every step.
class Sawtooth : public SimObject {
public:
    Sawtooth(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        first = creator->RegisterState("x", 1, &zero);
    }
    void OdeFcn(double, const double*, double* dXdT, bool) override { dXdT[first] = 1.0; }
    void StateUpdate(double, const double* X, IStateUpdater* updater) override {
        if (X[first] >= 1.0) {
            const double wrapped = X[first] - 1.0;
            updater->SetStates(first, &wrapped, 1);
        }
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double zero = 0.0;
    int first = 0;
};

// Counts its OdeFcn calls (output "Calls") and gives twice its input ("Out"); with
// "Quiet" its OdeFcn says that it does nothing, as an empty one would.
class Counter : public SimObject {
public:
    Counter(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetBoolDefault("Quiet", &quiet, false);
        creator->RegisterInputPort("In", 1, &in);
        creator->RegisterOutputPort("Out", 1, AsOutputFn(&Counter::Out));
        creator->RegisterOutputPort("Calls", 1, AsOutputFn(&Counter::Calls));
    }
    void OdeFcn(double, const double*, double*, bool) override {
        calls += 1.0;
        if (quiet)
            NoteEmptyOdeFcn();
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double T, const double* X) {
        out = 2.0 * in->GetValues(T, X)[0];
        return &out;
    }
    const double* Calls(double, const double*) { return &calls; }
    ISignalPort* in = nullptr;
    bool quiet = false;
    double calls = 0.0, out = 0.0;
};

// Draws nothing, but fails as a drawing object fails on a broken resource (a mesh or a
// material that is missing): in RenderInit, or in the RenderUpdate at T >= "FailAt", with
// a standard exception as Ogre raises them, with "Throw" "int" one of no standard type, or
// in RenderInit with "Throw" "parameter" a parameter error through the creator.
class FailingDrawing : public SimObject {
public:
    FailingDrawing(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetStringDefault("FailIn", &failIn, "RenderUpdate");
        creator->GetDoubleDefault("FailAt", &failAt, 0.0);
        creator->GetStringDefault("Throw", &kind, "standard");
    }
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator* creator) override {
        if (failIn == "RenderInit" && kind == "parameter")
            creator->RaiseParameterError("Colour", "no such colour");
        if (failIn == "RenderInit")
            Fail(0.0);
    }
    void RenderUpdate(double T, const double*) override {
        if (failIn == "RenderUpdate" && T >= failAt)
            Fail(T);
    }

private:
    void Fail(double T) const {
        if (kind == "int")
            throw 42;
        throw std::runtime_error("cannot draw at t = " + std::to_string(T));
    }
    std::string failIn, kind;
    double failAt = 0.0;
};

// Throws 42, an exception of no standard type, from the phase that "ThrowIn" names:
// "constructor", "InitialConditionSetup", "FinalSetup", "StateUpdate", "OdeFcn", "Out" (its
// output port), "RenderInit" or "RenderUpdate".
class Thrower : public SimObject {
public:
    Thrower(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetStringDefault("ThrowIn", &phase, "OdeFcn");
        first = creator->RegisterState("x", 1, nullptr);
        creator->RegisterOutputPort("Out", 1, AsOutputFn(&Thrower::Out));
        ThrowIn("constructor");
    }
    void InitialConditionSetup(double, const double*, double* values, ISimObjectCreator*) override {
        ThrowIn("InitialConditionSetup");
        values[first] = 0.0;
    }
    void FinalSetup(double, const double*, ISimObjectCreator*) override { ThrowIn("FinalSetup"); }
    void StateUpdate(double, const double*, IStateUpdater*) override { ThrowIn("StateUpdate"); }
    void OdeFcn(double, const double*, double* dXdT, bool) override {
        ThrowIn("OdeFcn");
        dXdT[first] = 0.0;
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override { ThrowIn("RenderInit"); }
    void RenderUpdate(double, const double*) override { ThrowIn("RenderUpdate"); }

private:
    void ThrowIn(const char* here) const {
        if (phase == here)
            throw 42;
    }
    const double* Out(double, const double* X) {
        ThrowIn("Out");
        return X + first;
    }
    std::string phase;
    int first = 0;
};

// Waits in FinalSetup, as a TCP server waits for its client: says so on the standard output,
// then sleeps for "Seconds" (default 60).
class Waiter : public SimObject {
public:
    Waiter(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        creator->GetDoubleDefault("Seconds", &seconds, 60.0);
    }
    void FinalSetup(double, const double*, ISimObjectCreator*) override {
        std::cout << "Waiter: waiting" << std::endl;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    double seconds = 60.0;
};

} // namespace

extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "Test/Decay")
        return new Decay(objectName, creator);
    if (classKey == "Test/Follower")
        return new Follower(objectName, creator);
    if (classKey == "Test/Echo")
        return new Echo(objectName, creator);
    if (classKey == "Test/Sawtooth")
        return new Sawtooth(objectName, creator);
    if (classKey == "Test/Counter")
        return new Counter(objectName, creator);
    if (classKey == "Test/FailingDrawing")
        return new FailingDrawing(objectName, creator);
    if (classKey == "Test/Thrower")
        return new Thrower(objectName, creator);
    if (classKey == "Test/Waiter")
        return new Waiter(objectName, creator);
    return nullptr;
}
