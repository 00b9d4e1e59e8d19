#pragma once

#include "LargePageResource.h"
#include "ModelRecords.h"
#include "ModelStructure_Interface.h"
#include "SerialPort.h"
#include "ThreadPool.h"

#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <vector>

class CKvSimMgr;
class CPrintDuringExec;
class CSimObjectIterator;
class ConstantPort;
class IFileOutput;
class ISignalPort;
class SerialCommonComputation;
class SimObjectLibraryLoader;
class SimObjectOrganizer;

// The engine's model: owns every model object, the signal ports that join them, the
// common computations, the initial state vector, the output selection and the results
// writer. Construction turns the model file's records into a connected model with a
// complete initial state, or raises.
class ModelStructure final : public ModelStructure_Interface, public IModelPortResetter {
public:
    ModelStructure(std::vector<ObjectRecord> objectRecords,
                   const std::vector<InitialConditionRecord>& initialConditions,
                   const std::vector<ConnectionRecord>& connections, CKvSimMgr* registry,
                   const std::string& outputSelection, const std::string& organizerText,
                   int outputKind);
    ~ModelStructure() override;
    ModelStructure(const ModelStructure&) = delete;
    ModelStructure& operator=(const ModelStructure&) = delete;

    int GetNumStates() override { return stateCount; }
    bool GetInitialStates(double* out) override;
    std::vector<std::string> GetStateTags() override;
    std::vector<std::string> GetStateObjects() override;
    std::vector<ExternalLink*> GetExternalLinks() override { return externalLinks; }
    bool HasKalmanObjects() override { return hasKalmanObjects; }
    std::vector<SimObject*> GetSimObjects() override;
    bool OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void WriteOutput(double T, const double* X) override;
    // Writes the results header once, when there are columns; WriteOutput writes it before
    // its first row otherwise.
    void WriteResultsHeader();
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* root) override;
    void RenderUpdate(double T, const double* X) override;
    void ResetPorts() override;

private:
    // What every task of one evaluation passes on. The tasks point at one copy that the
    // evaluation fills, rather than each holding its own: refilling thousands of tasks would
    // write their cache lines on the calling thread for the workers to fetch again.
    struct EvaluationArguments {
        double T = 0.0;
        const double* X = nullptr;
        double* dXdT = nullptr;
        bool flag = true;
    };
    class SimObjectTask final : public ThreadPool::Task {
    public:
        SimObjectTask(SimObject* object_, const EvaluationArguments* arguments_,
                      CPrintDuringExec* logger_)
            : object(object_), arguments(arguments_), logger(logger_) {}
        void run() override;

        SimObject* object;
        const EvaluationArguments* arguments;
        CPrintDuringExec* logger; // names an error of no standard type
    };
    struct OutputColumn {
        int width;
        int firstStateIndex; // -1 for a port
        ISignalPort* port;
    };

    void Teardown();
    void CreateObjects();
    void ConnectPorts(const std::vector<ConnectionRecord>& connections);
    // The one connection port of an output port, made on first use.
    SerialPort* PortOfOutput(const std::string& object, const std::string& port);
    // The connection port of a selected output port, else a port of the selection's own.
    SerialPort* SelectionPort(const std::string& object, const std::string& port);
    SerialPort* MakePort(const std::string& object, const std::string& port);
    void ApplyInputInitialConditions(const std::vector<InitialConditionRecord>& records);
    void InitialConditionPhase();
    // The passes of InitialConditionPhase and the state they share.
    class InitialConditionRun;
    void BuildOutputSelection(const std::string& text);
    void FinalSetup();
    void ReleaseSetupTables();
    void FindEvaluatedObjects();
    bool HasUnsetState(const std::string& object) const;
    [[noreturn]] void Fail(const std::string& message);
    // Called in a handler: the error raised by object index's RenderInit or RenderUpdate,
    // named after the object and logged.
    [[noreturn]] void RaiseDrawingError(size_t index, const char* operation);

    CKvSimMgr* registry;
    CPrintDuringExec* logger;
    ThreadPool* threadPool;
    std::string organizerText;
    std::unique_ptr<IFileOutput> resultsWriter;
    std::unique_ptr<SimObjectLibraryLoader> loader;
    std::unique_ptr<SimObjectOrganizer> creator;
    std::vector<ObjectRecord> objectRecords;
    // What only the construction looks up (objectIndex, portOfOutput, portOfInput) lives
    // apart from the objects and goes when the model is built (ReleaseSetupTables).
    std::pmr::monotonic_buffer_resource setupMemory;
    std::pmr::map<std::string, int> objectIndex{&setupMemory};
    // The objects, side by side in input order, and after them the ports that join them, in
    // the order they are made, each on cache lines of its own: an evaluation walks both in
    // that order, and objects or ports scattered over the heap cost a cache miss on nearly
    // every call once a model outgrows the caches. The objects of a library that makes them
    // with new are on the heap. Declared before the objects and ports, which it outlives.
    LargePageResource largePages;
    std::pmr::monotonic_buffer_resource objectStore;
    // Deletes an object from new, destroys one made in the store in place.
    struct ObjectDeleter {
        bool inStore = false;
        void operator()(SimObject* object) const;
    };
    using ModelObject = std::unique_ptr<SimObject, ObjectDeleter>;
    std::vector<ModelObject> objects; // input order
    std::vector<ExternalLink*> externalLinks;
    bool hasKalmanObjects = false;
    CSimObjectIterator* iterator = nullptr;
    int stateCount = 0;
    std::vector<double> initialStates;
    bool initialStatesHeld = true;
    struct PortDestroyer {
        void operator()(SerialPort* port) const;
    };
    using ArenaPort = std::unique_ptr<SerialPort, PortDestroyer>;
    template <class Port, class... Arguments>
    SerialPort* NewPort(Arguments&&... arguments);
    std::vector<ArenaPort> connectionPorts;
    // Counts the resets of the connection ports (see SerialPort::FollowEvaluations); the
    // ports made only for the output selection keep the other clock and are reset by hand.
    PortClock evaluationClock;
    PortClock handClock;
    std::vector<std::unique_ptr<ConstantPort>> constantPorts;
    std::vector<std::unique_ptr<SerialCommonComputation>> commonComputations;
    using PortsByName = std::pmr::map<std::string, std::pmr::map<std::string, SerialPort*>>;
    PortsByName portOfOutput{&setupMemory};
    PortsByName portOfInput{&setupMemory};
    std::vector<OutputColumn> outputColumns;
    std::vector<ArenaPort> selectionPorts;
    std::vector<double> rowValues;
    bool headerPending = true;
    EvaluationArguments taskArguments;
    std::vector<SimObjectTask> tasks;
    std::vector<ThreadPool::Task*> taskPointers; // of the objects in evaluatedObjects
    bool evaluatedOnce = false;
    // The objects whose OdeFcn is not empty, in input order, found at the first evaluation:
    // the later evaluations call only these.
    std::vector<SimObject*> evaluatedObjects;
    // The objects whose StateUpdate is not the empty default, in input order, found at the
    // first step.
    std::vector<SimObject*> stateUpdaters;
    bool stateUpdatersKnown = false;
};
