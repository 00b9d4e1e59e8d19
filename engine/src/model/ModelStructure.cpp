/*
 * Builds a runnable model from the records of an input file and evaluates it. The constructor
 * creates the objects, connects their ports, settles the initial states, selects the outputs and
 * runs the final setup; a later step reads the tables that earlier ones filled, and most tables
 * are released at the end. At run time an evaluation starts by advancing a shared clock, which
 * outdates the values of the connection ports, and then calls the objects, which read their inputs
 * through those ports. Exceptions from the objects' calls are passed on with the object's name.
 */
#include "ModelStructure.h"

#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "CSimObjectIterator.h"
#include "ConstantPort.h"
#include "CsvOutput.h"
#include "ExternalLink.h"
#include "KalmanObject.h"
#include "MutexedCommonComputation.h"
#include "MutexedPort.h"
#include "ObjectCallError.h"
#include "OutputSelection.h"
#include "PortGuard.h"
#include "SerialCommonComputation.h"
#include "SerialPort.h"
#include "SimObject.h"
#include "SimObjectLibraryLoader.h"
#include "SimObjectOrganizer.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace {

// Ports are allocated on this boundary, so no two of them begin in the same line.
constexpr size_t kCacheLine = 64;

// Room in one block for a small object per object and one port per connection (a
// connection makes at most one port; the output selection may add a few), so that a
// model of simple blocks lies in one run; a larger one goes on in blocks of growing size.
size_t ObjectStoreBytes(size_t objects, size_t connections, bool pooled) {
    // The same choice as in MakePort: with a thread pool the ports are the mutexed kinds. The
    // larger of the two kinds counts for every connection.
    const size_t largest = pooled ? std::max(sizeof(MutexedPort), sizeof(IndexedMutexedPort))
                                  : std::max(sizeof(SerialPort), sizeof(IndexedSerialPort));
    // Rounds up to whole cache lines: a port of 100 bytes counts as (100 + 63) / 64 * 64 = 128.
    const size_t perPort = (largest + kCacheLine - 1) / kCacheLine * kCacheLine;
    // 10 objects and 20 connections at 128 bytes a port give 1280 + 2560 = 3840 bytes. The lower
    // bound keeps the size above 0 for an empty model.
    return std::max<size_t>(objects * 2 * kCacheLine + connections * perPort, kCacheLine);
}

// Marks a state as unset throughout the initial-condition phase. A NaN that an object writes on
// purpose therefore counts as not written.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

void ModelStructure::SimObjectTask::run() {
    try {
        // arguments points to the one taskArguments of the model, which OdeFcn fills before it
        // queues the tasks and leaves alone until WaitAll has returned.
        object->OdeFcn(arguments->T, arguments->X, arguments->dXdT, arguments->flag);
    } catch (...) {
        // RethrowNamingObject is not handed the exception, so it has to be called inside the
        // handler, while the exception is still the current one.
        RethrowNamingObject(logger, object->GetName(), "OdeFcn");
    }
}

// The registry must supply the logger, which is used without a check; a null thread pool selects
// serial evaluation and the serial port kinds. The size of objectStore is computed from the
// members objectRecords and threadPool, the parameter having been moved from, so both must be
// declared before objectStore in the class.
ModelStructure::ModelStructure(std::vector<ObjectRecord> objectRecords_,
                               const std::vector<InitialConditionRecord>& initialConditions,
                               const std::vector<ConnectionRecord>& connections,
                               CKvSimMgr* registry_, const std::string& outputSelection,
                               const std::string& organizerText_, int /*outputKind*/)
    : registry(registry_),
      logger(static_cast<CPrintDuringExec*>(registry_->GetResource("CPrintDuringExec"))),
      threadPool(static_cast<ThreadPool*>(registry_->GetResource("KvSimThreadPool"))),
      organizerText(organizerText_), objectRecords(std::move(objectRecords_)),
      objectStore(ObjectStoreBytes(objectRecords.size(), connections.size(), threadPool != nullptr),
                  &largePages) {
    evaluationClock.logger = logger;
    handClock.logger = logger;
    resultsWriter = std::make_unique<CsvOutput>(logger);
    loader = std::make_unique<SimObjectLibraryLoader>(registry);
    creator = std::make_unique<SimObjectOrganizer>(registry, logger, organizerText);
    // Set before CreateObjects, so that the objects can be placed in the store from the first one
    // on.
    creator->SetObjectStore(&objectStore);
    try {
        CreateObjects();
        // Read after the last constructor has run, because the objects register their states while
        // they are created. The vectors of initial states are sized by it.
        stateCount = creator->GetTotalStateCount();
        ConnectPorts(connections);
        ApplyInputInitialConditions(initialConditions);
        InitialConditionPhase();
        BuildOutputSelection(outputSelection);
        creator->PublishSharedResources();
        FinalSetup();
        ReleaseSetupTables();
    } catch (...) {
        // Objects must go before the libraries that hold their code: release a partly
        // built model in the destructor's order before the error passes on.
        Teardown();
        // A constructor that throws gets no destructor call, so without the explicit Teardown the
        // members would go in the reverse of their declaration order instead.
        throw;
    }
    if (threadPool != nullptr) {
        // taskPointers will point into tasks, so tasks must not grow once the addresses are taken;
        // that is why they are collected in a second loop.
        tasks.reserve(objects.size());
        for (auto& object : objects)
            tasks.emplace_back(object.get(), &taskArguments, logger);
        for (auto& task : tasks)
            taskPointers.push_back(&task);
    }
}

ModelStructure::~ModelStructure() {
    Teardown();
}

// Runs from the destructor and from a failed constructor, so every step must cope with members
// that are still empty or null. What refers to the objects goes first, then the objects, then the
// loader. The connection ports and common computations outlive the objects, which hold plain
// pointers to them, and the creator goes last.
void ModelStructure::Teardown() {
    resultsWriter.reset();
    selectionPorts.clear();
    outputColumns.clear();
    initialStates.clear();
    stateUpdaters.clear();
    stateUpdatersKnown = false;
    evaluatedObjects.clear();
    taskPointers.clear();
    tasks.clear();
    evaluatedOnce = false;
    // Destroys the objects in creation order; clear() alone does not promise an order for the
    // elements of a vector.
    for (auto& object : objects)
        object.reset();
    objects.clear();
    loader.reset();
    connectionPorts.clear();
    constantPorts.clear();
    commonComputations.clear();
    creator.reset();
}

// Callers rely on this not returning: ConnectPorts, for example, dereferences a table iterator
// right after the check that calls it.
void ModelStructure::Fail(const std::string& message) {
    logger->LogAndThrow(message);
}

// Works in two rounds: first all objects are constructed, then the common computations they
// registered are made, with the owner looked up by name.
void ModelStructure::CreateObjects() {
    for (size_t i = 0; i < objectRecords.size(); ++i) {
        const ObjectRecord& record = objectRecords[i];
        if (objectIndex.count(record.name) != 0)
            Fail("Cannot instantiate two SimObjects with the name <" + record.name +
                 ">. All names must be unique.");
        // The index is the position in objectRecords and in objects alike. The two stay parallel,
        // which later lets an error find the name of object i in record i.
        objectIndex[record.name] = static_cast<int>(i);
        // Tells the creator whose parameters and registrations come next; the later phases that
        // pass the creator to an object repeat this call first.
        creator->BeginObject(record.name, record.parameters);
        // The object may lie in the store or elsewhere. Comparing addresses settles which, and the
        // deleter keeps the answer, since the two cases must be destroyed differently.
        SimObject* made = loader->CreateSimObject(record, creator.get());
        // dynamic_cast to void* gives the start of the whole object, where its memory begins.
        ModelObject object(
            made, ObjectDeleter{dynamic_cast<void*>(made) == creator->GetCurrentObjectMemory()});
        if (auto* link = dynamic_cast<ExternalLink*>(object.get()))
            externalLinks.push_back(link);
        if (dynamic_cast<KalmanObject*>(object.get()) != nullptr)
            hasKalmanObjects = true;
        // Taken before the move below; it stays valid because the move hands over ownership and
        // leaves the object where it is.
        auto* iter = dynamic_cast<CSimObjectIterator*>(object.get());
        objects.push_back(std::move(object));
        if (iter != nullptr) {
            if (iterator != nullptr)
                Fail("Cannot instantiate two SimObjectIterators! Trying to instantiate " +
                     record.name + ", while " + iterator->GetName() +
                     " has already been instantiated!");
            iterator = iter;
        }
    }
    creator->EndConstructionPhase();
    // The slots are filled here, after all constructors, so an object cannot use its common
    // computation while it is being constructed.
    for (const auto& record : creator->GetCommonComputations()) {
        SimObject* owner = objects[objectIndex.at(record.objectName)].get();
        std::unique_ptr<SerialCommonComputation> computation;
        if (threadPool != nullptr)
            computation = std::make_unique<MutexedCommonComputation>(record.fn, owner);
        else
            computation = std::make_unique<SerialCommonComputation>(record.fn, owner);
        *record.slot = computation.get();
        commonComputations.push_back(std::move(computation));
    }
}

// An object in the store gets just its destructor call, as the memory belongs to the store; delete
// would give the heap a block it did not hand out.
void ModelStructure::ObjectDeleter::operator()(SimObject* object) const {
    if (inStore)
        object->~SimObject();
    else
        delete object;
}

// Ports come from NewPort and lie in the store as well, so they are destroyed in place and their
// memory is left to the store.
void ModelStructure::PortDestroyer::operator()(SerialPort* port) const {
    port->~SerialPort();
}

template <class Port, class... Arguments>
SerialPort* ModelStructure::NewPort(Arguments&&... arguments) {
    // The result has no owner yet: the caller must put it into a container that uses
    // PortDestroyer, as PortOfOutput and SelectionPort do.
    void* memory = objectStore.allocate(sizeof(Port), kCacheLine);
    return new (memory) Port(std::forward<Arguments>(arguments)...);
}

// Picks one of four port kinds: a plain or an indexed output function, with or without a thread
// pool. The names must be known, because at() throws std::out_of_range otherwise; ConnectPorts
// checks them beforehand and the selection takes them from the catalog.
SerialPort* ModelStructure::MakePort(const std::string& object, const std::string& port) {
    const OutputPortRecord& record = creator->GetOutputPortTable().at(object).at(port);
    SimObject* owner = objects[objectIndex.at(object)].get();
    // A record without fn carries indexedFn and an index instead, so that one function can serve
    // several outputs.
    if (record.fn != nullptr) {
        if (threadPool != nullptr)
            return NewPort<MutexedPort>(record.fn, owner, record.width, &handClock);
        return NewPort<SerialPort>(record.fn, owner, record.width, &handClock);
    }
    if (threadPool != nullptr)
        return NewPort<IndexedMutexedPort>(record.indexedFn, owner, record.width, &handClock,
                                           record.index);
    return NewPort<IndexedSerialPort>(record.indexedFn, owner, record.width, &handClock,
                                      record.index);
}

// Gives one port per output, shared by all inputs connected to it. If two inputs are fed by output
// y of object A, the first call makes the port and the second finds it, so both slots get the same
// pointer.
SerialPort* ModelStructure::PortOfOutput(const std::string& object, const std::string& port) {
    auto& ports = portOfOutput[object];
    const auto found = ports.find(port);
    if (found != ports.end())
        return found->second;
    connectionPorts.emplace_back(MakePort(object, port));
    // Ties the port to evaluationClock, so that the single increment in ResetPorts outdates it
    // without a visit.
    connectionPorts.back()->FollowEvaluations(&evaluationClock);
    ports[port] = connectionPorts.back().get();
    return connectionPorts.back().get();
}

// Reuses the port of a connected output, so that writing a result can share its value. An output
// nobody is connected to gets a port of its own, which does not follow evaluationClock and is
// reset by WriteOutput. Works while portOfOutput is filled, so before ReleaseSetupTables.
SerialPort* ModelStructure::SelectionPort(const std::string& object, const std::string& port) {
    const auto ports = portOfOutput.find(object);
    if (ports != portOfOutput.end()) {
        const auto found = ports->second.find(port);
        if (found != ports->second.end())
            return found->second;
    }
    selectionPorts.emplace_back(MakePort(object, port));
    return selectionPorts.back().get();
}

// Gives every registered input one source, an output port or a constant, by writing the port into
// the slot the object registered. Unknown names, a second source for an input, unequal widths and
// inputs left over at the end are errors.
void ModelStructure::ConnectPorts(const std::vector<ConnectionRecord>& connections) {
    InputPortTable& inputs = creator->GetInputPortTable();
    const OutputPortTable& outputs = creator->GetOutputPortTable();
    for (const auto& c : connections) {
        if (objectIndex.count(c.inputObject) == 0)
            Fail("Can not connect to input port <" + c.inputPort + "> on SimObject <" +
                 c.inputObject + "> since the SimObject does not exist");
        // For an object without inputs this makes an empty table, so the search below fails and
        // the message lists no ports.
        auto& objectInputs = inputs[c.inputObject];
        const auto input = objectInputs.find(c.inputPort);
        if (input == objectInputs.end()) {
            std::string message = "The SimObject <" + c.inputObject +
                                  "> does not have an input port called <" + c.inputPort +
                                  ">.\nAvailable input ports <name>:<size> : \n";
            for (const auto& [name, record] : objectInputs)
                message += "\t" + name + ":" + IntToString(record.width) + "\n";
            Fail(message);
        }
        InputPortRecord& in = input->second;
        if (in.connected)
            Fail("The input port <" + c.inputPort + "> on the simObject <" + c.inputObject +
                 "> was registered with more than one input signal.");
        // An empty outputPort marks a constant: outputObject then holds the text of the numbers,
        // not the name of an object.
        if (!c.outputPort.empty()) {
            if (objectIndex.count(c.outputObject) == 0)
                Fail("Can not connect to output port <" + c.outputPort + "> on SimObject <" +
                     c.outputObject + "> since the SimObject does not exist");
            const auto objectOutputs = outputs.find(c.outputObject);
            const bool hasPort =
                objectOutputs != outputs.end() && objectOutputs->second.count(c.outputPort) != 0;
            if (!hasPort) {
                std::string message = "The Simobject <" + c.outputObject +
                                      "> does not have an output port called <" + c.outputPort +
                                      ">.\nAvailable output ports <name>:<size>: \n";
                if (objectOutputs != outputs.end())
                    for (const auto& [name, record] : objectOutputs->second)
                        message += "\t" + name + ":" + IntToString(record.width) + "\n";
                Fail(message);
            }
            // The widths must be equal; a single value is not spread over a wider input, so an
            // output of size 1 does not fit an input of size 3.
            const int width = objectOutputs->second.at(c.outputPort).width;
            if (width != in.width)
                Fail("Can not connect output port <" + c.outputObject + "," + c.outputPort +
                     "> with size: " + IntToString(width) + " to input port <" + c.inputObject +
                     "," + c.inputPort + "> with size: " + IntToString(in.width) +
                     " because they differ in size.");
            SerialPort* port = PortOfOutput(c.outputObject, c.outputPort);
            *in.slot = port;
            in.connected = true;
            // Inputs fed by a constant are not entered here. The initial-condition phase therefore
            // leaves them unguarded, and an object can read its constants from its first call on.
            portOfInput[c.inputObject][c.inputPort] = port;
        } else {
            constantPorts.push_back(std::make_unique<ConstantPort>(
                in.width, c.outputObject, c.inputObject, c.inputPort, logger));
            *in.slot = constantPorts.back().get();
            in.connected = true;
        }
    }
    // After this loop no registered input is without a source, which the later phases depend on
    // when they call the objects.
    for (const auto& [object, ports] : inputs)
        for (const auto& [port, record] : ports)
            if (!record.connected)
                Fail("The input port <" + port + "> on the SimObject <" + object +
                     "> was not specified.");
}

// Fills the initial states in rising priority: NaN, then the values an object registered with its
// state block, then those of the input file. A block of 2 states at index 4 registered with 1, 2
// and given as 5, 6 in the file leaves 5, 6 at indices 4 and 5.
void ModelStructure::ApplyInputInitialConditions(
    const std::vector<InitialConditionRecord>& records) {
    initialStates.assign(static_cast<size_t>(stateCount), kNaN);
    StateTable& states = creator->GetStateTable();
    for (auto& [object, blocks] : states)
        for (auto& [name, block] : blocks) {
            // A block registered without values stays NaN, which makes its object take part in the
            // initial-condition phase.
            if (!block.initialValues.empty())
                std::copy(block.initialValues.begin(), block.initialValues.end(),
                          initialStates.begin() + block.firstIndex);
            // The state table itself is kept for the state tags and owners, so the values, not
            // needed again, are freed one by one.
            block.initialValues.clear();
            block.initialValues.shrink_to_fit();
        }
    for (const auto& r : records) {
        const auto object = states.find(r.objectName);
        if (object == states.end())
            Fail("The input file contains specified initial conditions for the non existing "
                 "simobject <" +
                 r.objectName + ">");
        const auto block = object->second.find(r.stateName);
        if (block == object->second.end())
            Fail("The input file contains specified initial conditions for the non existing "
                 "state <" +
                 r.stateName + "> in the simobject <" + r.objectName + ">");
        if (r.values.empty())
            Fail("Initial conditions for <" + r.objectName + "," + r.stateName +
                 "> is ill defined.");
        // The first count values are used: a block of 2 given 1, 2, 3 takes 1 and 2, while a
        // single value is an error.
        const int count = block->second.count;
        if (static_cast<int>(r.values.size()) < count)
            Fail("Initial conditions for <" + r.objectName + "," + r.stateName + "> give " +
                 IntToString(static_cast<int>(r.values.size())) +
                 " values, but the state block has " + IntToString(count) + " elements.");
        std::copy(r.values.begin(), r.values.begin() + count,
                  initialStates.begin() + block->second.firstIndex);
    }
}

// One NaN among the object's elements is enough. An object without states has nothing to set and
// gives false.
bool ModelStructure::HasUnsetState(const std::string& object) const {
    const StateTable& states = creator->GetStateTable();
    const auto found = states.find(object);
    if (found == states.end())
        return false;
    for (const auto& [name, block] : found->second)
        for (int k = 0; k < block.count; ++k)
            if (std::isnan(initialStates[static_cast<size_t>(block.firstIndex + k)]))
                return true;
    return false;
}

// The state the passes of the initial-condition phase share: the values the objects write,
// the objects still waiting for inputs, their unfinished output ports (U(O)), the input
// ports guarded for the object being called, and the guard that decides what guarded
// ports answer.
class ModelStructure::InitialConditionRun {
public:
    // The guard is given the address of unfinished, so changes the passes make to that table reach
    // it without a further call.
    explicit InitialConditionRun(ModelStructure& model_)
        : model(model_), values(static_cast<size_t>(model_.stateCount), kNaN), guard(&unfinished),
          states(model_.creator->GetStateTable()) {}

    // Calls every object with an unset state once, its inputs reading NaN; an object that
    // leaves states unset waits for the second pass.
    void FirstPass();
    // Calls the waiting objects again, their inputs computed where they can be, until all
    // are complete; fails when a sweep makes no progress.
    void SecondPass();

private:
    void GuardInputs(const std::string& object);
    // Calls the object's InitialConditionSetup; gives the output ports it reported.
    std::set<SerialPort*> Call(const std::string& object);
    // Adopts the values the object wrote for its own states; true when it is complete.
    bool Merge(const std::string& object, bool firstPass, bool& progress);
    // Calls one waiting object in a sweep of the second pass.
    void Sweep(const std::string& object, bool& progress);
    // The error naming the waiting objects, their non-finite inputs and unset states.
    [[noreturn]] void FailUnspecified();
    // The inputs of a waiting object that read a value that is not finite.
    std::string NonFiniteInputs(const std::string& object);

    ModelStructure& model;
    // NaN stands for not written. The vector spans the whole model, so an object writes at its
    // usual state indices.
    std::vector<double> values;
    std::set<std::string> pending;
    UnfinishedPorts unfinished; // U(O): the unfinished output ports of each object
    // The ports GuardInputs has guarded since the last clear: over all objects in the first pass,
    // for a single object in a sweep.
    std::vector<SerialPort*> noted;
    PortGuard guard;
    const StateTable& states;
};

// The guard sits on the output port itself, so any other input fed by the same output meets it
// too. The ports are noted to allow taking the guard off again.
void ModelStructure::InitialConditionRun::GuardInputs(const std::string& object) {
    const auto inputs = model.portOfInput.find(object);
    if (inputs == model.portOfInput.end())
        return;
    for (const auto& [name, port] : inputs->second) {
        port->Guard(&guard);
        noted.push_back(port);
    }
}

std::set<SerialPort*> ModelStructure::InitialConditionRun::Call(const std::string& object) {
    const ObjectRecord& record =
        model.objectRecords[static_cast<size_t>(model.objectIndex.at(object))];
    model.creator->BeginObject(object, record.parameters);
    // Earlier calls may have added initial states, so port values computed before them must not be
    // reused.
    model.ResetPorts();
    try {
        model.objects[static_cast<size_t>(model.objectIndex.at(object))]->InitialConditionSetup(
            0.0, model.initialStates.data(), values.data(), model.creator.get());
    } catch (...) {
        RethrowNamingObject(model.logger, object, "InitialConditionSetup");
    }
    // Turns the reported names into ports. An output without a connection has no port here and is
    // dropped, as no input can read it.
    std::set<SerialPort*> reported;
    const auto outputs = model.portOfOutput.find(object);
    for (const auto& name : model.creator->GetUnfinishedOutputPorts())
        if (outputs != model.portOfOutput.end()) {
            const auto port = outputs->second.find(name);
            if (port != outputs->second.end())
                reported.insert(port->second);
        }
    // Without this the names would still be listed when the next object is called and be taken for
    // its own.
    model.creator->ClearUnfinishedOutputPorts();
    return reported;
}

// Compares what the object wrote with what is set. With the state unset, a written 2.5 is adopted
// and counts as progress; with 2.5 already set, writing 2.5 again is accepted, since a waiting
// object is called repeatedly, and 3 is an error.
bool ModelStructure::InitialConditionRun::Merge(const std::string& object, bool firstPass,
                                                bool& progress) {
    bool complete = true;
    for (const auto& [name, block] : states.at(object))
        for (int k = 0; k < block.count; ++k) {
            const size_t i = static_cast<size_t>(block.firstIndex + k);
            double& initial = model.initialStates[i];
            double& value = values[i];
            if (std::isnan(initial)) {
                if (std::isnan(value)) {
                    complete = false;
                } else {
                    initial = value;
                    // Emptied again so that a later call which leaves this element alone is not
                    // taken for one that wrote it.
                    value = kNaN;
                    progress = true;
                }
            } else if (!std::isnan(value) && value != initial) {
                model.Fail("The SimObject <" + object +
                           (firstPass ? "> tried to change an allready specified initial "
                                        "condition during the 'InitialConditionSetup' phase"
                                      : "> tried to change an initial condition that was already "
                                        "set during the 'InitialConditionSetup' phase"));
            }
        }
    return complete;
}

void ModelStructure::InitialConditionRun::FirstPass() {
    for (const auto& [object, blocks] : states) {
        // An object whose states are all given already is not called at all in this phase.
        if (!model.HasUnsetState(object))
            continue;
        GuardInputs(object);
        std::set<SerialPort*> reported = Call(object);
        bool progress = false;
        // A complete object's outputs can be computed, whatever it reported; an incomplete one
        // waits together with the outputs it named as unfinished.
        if (Merge(object, true, progress)) {
            for (SerialPort* port : reported)
                port->Unguard();
        } else {
            pending.insert(object);
            unfinished.Set(object, std::move(reported));
        }
    }
}

// Repeats sweeps over the waiting objects. If A needs an output of B and comes first, sweep 1
// leaves A waiting and completes B, and sweep 2 completes A.
void ModelStructure::InitialConditionRun::SecondPass() {
    if (pending.empty())
        return;
    std::fill(values.begin(), values.end(), kNaN);
    // The guards move from all inputs to the unfinished outputs alone, so that inputs from
    // complete sources are now computed. This comes before EnterSecondPass and before the first
    // sweep.
    for (SerialPort* port : noted)
        port->Unguard();
    for (const auto& [object, ports] : unfinished.ByObject())
        for (SerialPort* port : ports)
            port->Guard(&guard);
    guard.EnterSecondPass();
    while (!pending.empty()) {
        bool progress = false;
        // A copy, because Sweep erases completed objects from pending while the loop runs.
        const std::set<std::string> sweep = pending;
        for (const auto& object : sweep)
            Sweep(object, progress);
        // No state was adopted and no output became available in a whole sweep, so the next one
        // would meet the same inputs.
        if (!progress)
            FailUnspecified();
    }
    for (const auto& [object, ports] : unfinished.ByObject())
        for (SerialPort* port : ports)
            port->Unguard();
}

void ModelStructure::InitialConditionRun::Sweep(const std::string& object, bool& progress) {
    noted.clear();
    GuardInputs(object);
    guard.ClearPending();
    std::set<SerialPort*> reported = Call(object);
    // The outputs of a completed object are released at once, so objects later in the same sweep
    // can read them.
    if (Merge(object, false, progress)) {
        for (SerialPort* port : unfinished.Of(object))
            port->Unguard();
        unfinished.Erase(object);
        pending.erase(object);
    } else {
        // An object may finish an output before its states are complete. Releasing it is progress,
        // and it lets two objects that wait for each other advance: once A no longer reports an
        // output, B can read it.
        for (SerialPort* port : unfinished.Of(object))
            if (reported.count(port) == 0) {
                port->Unguard();
                progress = true;
            }
        // Replaces the old set after the loop above has compared it with the new one; the other
        // way round no output would be released.
        unfinished.Set(object, std::move(reported));
    }
    // Takes back the guards set for this call, except on ports that are still unfinished, which
    // must stay guarded for the objects that read them.
    for (SerialPort* port : noted)
        if (!unfinished.Holds(port))
            port->Unguard();
}

std::string ModelStructure::InitialConditionRun::NonFiniteInputs(const std::string& object) {
    // An input that reads a NaN or an infinity from a source that is not waiting itself is
    // what keeps the object from placing its states.
    std::string message;
    const auto inputs = model.portOfInput.find(object);
    if (inputs == model.portOfInput.end())
        return message;
    for (const auto& [name, port] : inputs->second) {
        if (unfinished.Holds(port))
            continue;
        std::string read;
        bool finite = true;
        try {
            // Each input is read in an evaluation of its own, on the states set so far.
            model.ResetPorts();
            guard.ClearPending();
            const double* v = port->GetValues(0.0, model.initialStates.data());
            for (int k = 0; k < port->GetWidth(); ++k) {
                finite = finite && std::isfinite(v[k]);
                read += (k > 0 ? ", " : "") + FormatDouble("%g", v[k]);
            }
        } catch (const std::exception&) {
            // A source that throws is left out, because the error being put together here must
            // still reach the user.
            continue;
        }
        if (!finite)
            message += "\n\tInput " + name + " reads (" + read + "), which is not finite";
    }
    return message;
}

// Runs when a sweep made no progress and composes one message for all waiting objects, so that a
// user sees the whole deadlock at once.
void ModelStructure::InitialConditionRun::FailUnspecified() {
    std::string message = "One or more initial conditions are not specified.\n";
    for (const auto& object : pending) {
        message += "\nSimObject:\n" + object;
        message += NonFiniteInputs(object);
        message += "\n\tStates:";
        for (const auto& [name, block] : states.at(object))
            for (int k = 0; k < block.count; ++k)
                if (std::isnan(model.initialStates[static_cast<size_t>(block.firstIndex + k)])) {
                    message += "\n\t" + name;
                    // One unset element names the block, which is then listed once however many of
                    // its elements are missing.
                    break;
                }
    }
    model.Fail(message);
}

void ModelStructure::InitialConditionPhase() {
    InitialConditionRun run(*this);
    run.FirstPass();
    run.SecondPass();
    // If the first pass completes every object, the second returns at once and the guards of the
    // first are still on; left there, they would answer in place of the real outputs.
    for (auto& port : connectionPorts)
        if (port->IsGuarded())
            port->Unguard();
}

// Collects the states and ports of all objects in a catalog, lets the selection text choose from
// it and turns the entries into columns. It runs after ConnectPorts, so that SelectionPort can
// find the connected ports, and before the tables are released.
void ModelStructure::BuildOutputSelection(const std::string& text) {
    OutputCatalog catalog;
    const StateTable& states = creator->GetStateTable();
    const OutputPortTable& outputs = creator->GetOutputPortTable();
    for (const auto& record : objectRecords) {
        OutputCatalog::Object object;
        object.name = record.name;
        object.className = record.className;
        const auto s = states.find(record.name);
        if (s != states.end())
            for (const auto& [name, block] : s->second)
                object.states[name] = {block.count, block.firstIndex};
        const auto o = outputs.find(record.name);
        if (o != outputs.end())
            for (const auto& [name, port] : o->second)
                object.ports[name] = port.width;
        catalog.objects.push_back(std::move(object));
    }
    std::vector<OutputSelectionEntry> entries = EvaluateOutputSelection(text, catalog, logger);
    int columns = 0;
    for (const auto& e : entries) {
        ISignalPort* port = nullptr;
        // A negative index marks an output port; a state is read straight from X and needs none.
        if (e.firstStateIndex < 0)
            port = SelectionPort(e.objectName, e.elementName);
        outputColumns.push_back({e.width, e.firstStateIndex, port});
        columns += e.width;
    }
    // Sized once for all rows: entries of width 3 and 1 give 4 values.
    rowValues.assign(static_cast<size_t>(columns), 0.0);
    resultsWriter->SetColumns(std::move(entries));
}

void ModelStructure::FinalSetup() {
    for (size_t i = 0; i < objects.size(); ++i) {
        creator->BeginObject(objectRecords[i].name, objectRecords[i].parameters);
        try {
            objects[i]->FinalSetup(0.0, initialStates.data(), creator.get());
        } catch (...) {
            RethrowNamingObject(logger, objectRecords[i].name, "FinalSetup");
        }
    }
}

// Drops what only the setup needs. Afterwards no port can be made or looked up by name, while the
// creator's state table remains for GetStateTags and GetStateObjects.
void ModelStructure::ReleaseSetupTables() {
    objectIndex.clear();
    portOfOutput.clear();
    portOfInput.clear();
    setupMemory.release();
    creator->ReleasePortTables();
}

// Hands the initial states over once: the first call copies stateCount values to out and frees
// them, later ones return false and leave out untouched.
bool ModelStructure::GetInitialStates(double* out) {
    if (!initialStatesHeld)
        return false;
    std::copy(initialStates.begin(), initialStates.end(), out);
    initialStates.clear();
    initialStates.shrink_to_fit();
    initialStatesHeld = false;
    return true;
}

// A block pos of 2 states at index 3 gives tags 3 and 4 the texts pos[0] and pos[1]. Object names
// are left to GetStateObjects, which uses the same indices.
std::vector<std::string> ModelStructure::GetStateTags() {
    std::vector<std::string> tags(static_cast<size_t>(stateCount));
    for (const auto& [object, blocks] : creator->GetStateTable())
        for (const auto& [name, block] : blocks)
            for (int k = 0; k < block.count; ++k)
                tags[static_cast<size_t>(block.firstIndex + k)] = name + "[" + IntToString(k) + "]";
    return tags;
}

std::vector<std::string> ModelStructure::GetStateObjects() {
    std::vector<std::string> owners(static_cast<size_t>(stateCount));
    for (const auto& [object, blocks] : creator->GetStateTable())
        for (const auto& [name, block] : blocks)
            for (int k = 0; k < block.count; ++k)
                owners[static_cast<size_t>(block.firstIndex + k)] = object;
    return owners;
}

// Borrowed pointers in the order of the records; they end with the model.
std::vector<SimObject*> ModelStructure::GetSimObjects() {
    std::vector<SimObject*> result;
    result.reserve(objects.size());
    for (auto& object : objects)
        result.push_back(object.get());
    return result;
}

// Starts a new evaluation and must precede any reading of ports at a new T or X. One increment
// serves all connection ports, the common computations are reset singly, and ports made for the
// output selection are not reached.
void ModelStructure::ResetPorts() {
    ++evaluationClock.evaluations;
    for (auto& computation : commonComputations)
        computation->Reset();
}

bool ModelStructure::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    ResetPorts();
    if (iterator != nullptr)
        iterator->Iterate(T, X, this);
    if (!evaluatedOnce) {
        // The first evaluation runs serially even with a pool: a loop of direct feed-through
        // then raises the algebraic-loop error on one thread instead of leaving two threads
        // waiting for each other's port. It also finds the objects whose OdeFcn is empty.
        size_t i = 0;
        try {
            for (; i < objects.size(); ++i)
                objects[i]->OdeFcn(T, X, dXdT, flag);
        } catch (...) {
            RethrowNamingObject(logger, objectRecords[i].name, "OdeFcn");
        }
        // Reached after a full evaluation without an exception. If one is thrown, evaluatedOnce
        // stays false and the next evaluation is again serial and complete.
        FindEvaluatedObjects();
        evaluatedOnce = true;
    } else if (threadPool != nullptr) {
        // Filled before the tasks are queued, since they read it through a pointer; WaitAll must
        // come before the return, as X and dXdT belong to the caller.
        taskArguments = EvaluationArguments{T, X, dXdT, flag};
        threadPool->EnqueueAll(taskPointers.data(), taskPointers.size());
        threadPool->WaitAll();
    } else {
        // evaluatedObjects leaves objects out and so does not run parallel to objectRecords; the
        // object at work is remembered by pointer to name it in an error.
        SimObject* current = nullptr;
        try {
            for (SimObject* object : evaluatedObjects) {
                current = object;
                object->OdeFcn(T, X, dXdT, flag);
            }
        } catch (...) {
            RethrowNamingObject(logger, current->GetName(), "OdeFcn");
        }
    }
    return true;
}

// Needs one OdeFcn call on each object beforehand, because that is when an object shows that its
// function is empty. Builds the list for the serial path and the one for the pool; of 5 objects
// with 2 empty ones, 3 are called from then on.
void ModelStructure::FindEvaluatedObjects() {
    evaluatedObjects.clear();
    for (auto& object : objects)
        if (!object->KeepsEmptyOdeFcn())
            evaluatedObjects.push_back(object.get());
    taskPointers.clear();
    for (auto& task : tasks)
        if (!task.object->KeepsEmptyOdeFcn())
            taskPointers.push_back(&task);
}

void ModelStructure::WriteResultsHeader() {
    if (outputColumns.empty() || !headerPending)
        return;
    // Cleared before the write, so the header is attempted once, whether this is called directly
    // or by the first row.
    headerPending = false;
    resultsWriter->WriteHeader();
}

// Writes one row in the order of the selection entries; without any columns nothing is evaluated
// or written.
void ModelStructure::WriteOutput(double T, const double* X) {
    if (outputColumns.empty())
        return;
    WriteResultsHeader();
    ResetPorts();
    // These ports do not follow evaluationClock, so without the reset they could repeat the values
    // of the previous row.
    for (auto& port : selectionPorts)
        port->Reset();
    double* row = rowValues.data();
    for (const auto& column : outputColumns) {
        const double* source =
            column.firstStateIndex >= 0 ? X + column.firstStateIndex : column.port->GetValues(T, X);
        std::copy(source, source + column.width, row);
        row += column.width;
    }
    resultsWriter->WriteRow(T, rowValues.data());
}

// The first complete round calls every object and learns which ones have an update of their own;
// later rounds call just those.
void ModelStructure::StateUpdate(double T, const double* X, IStateUpdater* updater) {
    ResetPorts();
    SimObject* current = nullptr;
    try {
        if (stateUpdatersKnown) {
            for (SimObject* object : stateUpdaters)
                (current = object)->RunStateUpdate(T, X, updater);
            return;
        }
        // Most objects have no StateUpdate of their own, which the first round finds out: after
        // it the step calls only the others, in input order.
        for (auto& object : objects)
            (current = object.get())->RunStateUpdate(T, X, updater);
    } catch (...) {
        RethrowNamingObject(logger, current->GetName(), "StateUpdate");
    }
    // Comes after the try block, so a round that ended in an exception leaves the list empty and
    // the next round starts over with all objects.
    for (auto& object : objects)
        if (!object->KeepsEmptyStateUpdate())
            stateUpdaters.push_back(object.get());
    stateUpdatersKnown = true;
}

void ModelStructure::RenderInit(Ogre::Root* root) {
    logger->Print("Entering CModelStructure::RenderInit().", LogLevel::kDebug);
    // The tables of the original creator have been released, so drawing gets its own. It is local,
    // so an object must not keep a pointer to it; its construction phase is closed at once because
    // no object is created through it.
    SimObjectOrganizer renderCreator(registry, logger, organizerText);
    renderCreator.EndConstructionPhase();
    for (size_t i = 0; i < objects.size(); ++i) {
        renderCreator.BeginObject(objectRecords[i].name, objectRecords[i].parameters);
        try {
            objects[i]->RenderInit(root, &renderCreator);
        } catch (...) {
            RaiseDrawingError(i, "RenderInit");
        }
    }
    renderCreator.PublishSharedResources();
    logger->Print("Exiting CModelStructure::RenderInit().", LogLevel::kDebug);
}

void ModelStructure::RenderUpdate(double T, const double* X) {
    ++evaluationClock.evaluations; // the ports, not the common computations
    // Declared outside the try block so that the handler knows whose call threw.
    size_t i = 0;
    try {
        for (; i < objects.size(); ++i)
            objects[i]->RenderUpdate(T, X);
    } catch (...) {
        RaiseDrawingError(i, "RenderUpdate");
    }
}

// Ogre raises its own exceptions (a mesh or material it cannot find) and knows nothing of
// the object: the error names it, and is logged, before it ends the run.
void ModelStructure::RaiseDrawingError(size_t index, const char* operation) {
    const std::string& name = objectRecords[index].name;
    const std::string prefix = "Simobject <" + name + ">: ";
    // What the creator raises for the object begins so, its parameter errors included.
    const std::string named = "Simobject <" + name + ">";
    // Throws the current exception again to sort it by type, so this must be called from a
    // handler. A missing mesh for an object Ship ends as "Simobject <Ship>: RenderInit failed: "
    // and the original text.
    try {
        RethrowNamingObject(logger, name, operation);
    } catch (const CEndRequest&) {
        // Passed on as it is, neither logged nor renamed.
        throw;
    } catch (const CLoggedError& e) {
        // A text that starts with the object's name is not prefixed a second time. The closing
        // bracket belongs to the comparison, so <Wave> does not match a message about <Wave1>.
        const std::string what = e.what();
        // Raised through the creator: logged, and naming the object already.
        if (what.compare(0, named.size(), named) == 0)
            throw;
        logger->LogAndThrow(prefix + operation + " failed: " + what);
    } catch (const std::exception& e) {
        logger->LogAndThrow(prefix + operation + " failed: " + e.what());
    }
}
