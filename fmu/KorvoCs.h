#pragma once

// The co-simulation slave: maps FMI variables to the ports of the model's external links,
// starts the engine from the FMU's model file and steps it, every engine call on its own
// worker thread.

#include "EngineApi.h"
#include "IoMapping.h"
#include "KorvoWorker.h"
#include "ModelFileEditor.h"
#include "cppfmu/Logger.h"
#include "cppfmu/SlaveInstance.h"

#include <memory>
#include <string>
#include <vector>

class KorvoCs : public cppfmu::SlaveInstance {
public:
    // Starts the worker, compares the GUID with the FMU's modelDescription.xml, reads the
    // mapping file under the resource location and fills the value arrays with its initial
    // values. Any failure stops the worker before it leaves.
    KorvoCs(const char* resourceLocation, const char* guid, const cppfmu::Logger& logger);
    ~KorvoCs() override;

    void SetupExperiment(fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,
                         fmi2Boolean stopTimeDefined, fmi2Real stopTime) override;
    void EnterInitializationMode() override;
    void ExitInitializationMode() override;
    void Terminate() override;
    void Reset() override;

    void SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]) override;
    void SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                    const fmi2Integer value[]) override;
    void SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                    const fmi2Boolean value[]) override;
    void SetString(const fmi2ValueReference vr[], std::size_t nvr,
                   const fmi2String value[]) override;

    void GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const override;
    void GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                    fmi2Integer value[]) const override;
    void GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                    fmi2Boolean value[]) const override;
    void GetString(const fmi2ValueReference vr[], std::size_t nvr,
                   fmi2String value[]) const override;

    bool DoStep(fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                fmi2Boolean newStep, fmi2Real& endOfStep) override;
    // The model's run has ended (an exit block of the model, or a closed window): the
    // engine takes no further step.
    bool SimulationEnded() const override;

private:
    // What a step did on the worker, for the master's thread to report.
    struct StepResult {
        std::string guardError;    // the log line of an engine call that raised
        bool simulated = false;    // SimulateUntil's result
        double reached = 0.0;      // the engine's time afterwards
        bool engineFailed = false; // the engine's error flag
        std::string engineError;   // and its text
    };

    void ReadSettings();
    // The step-size setting: finite, and negative (the model's own) or large enough to
    // advance the run's times; refused with the setting's name otherwise.
    void CheckStepSize() const;
    void LoadEngine();
    // Where the files of a start go: the FMU's root folder, or when that cannot be written
    // a new folder under TMPDIR (one Info message says which), chosen once per instance.
    const std::string& OutputFolder();
    void EditModel(const std::string& modelFile);
    void StartEngine(const std::string& modelFile, const std::string& resultsFile,
                     const std::string& logFile);
    // On the worker: every input handed to the engine again, every output copied out.
    void ConnectInputs();
    void ReadOutputs();
    // On the worker: inputs, the engine to end exactly, outputs when it got there.
    StepResult StepEngine(double end, double budget);
    // The end of the step, or an error naming what the master got wrong.
    double CheckStep(double t, double h) const;
    // Stops the engine and frees its context on the worker; errors go to the logger, never
    // further.
    void StopEngine() noexcept;
    // An output, or a parameter once the engine has started, cannot be set.
    void RequireSettable(const OwnerMap& owners, fmi2ValueReference vr, const char* function) const;
    template <class T, class Source>
    void Store(const char* function, const char* kind, const ValueRefMap& map,
               const OwnerMap& owners, std::vector<T>& array, const fmi2ValueReference vr[],
               std::size_t nvr, const Source value[]);

    KvEngine engine_{};
    bool visual_ = true;
    std::string initialStatesFile_;
    double stepSize_ = -1.0; // negative: the model's own
    cppfmu::Logger logger_;
    KorvoWorker worker_;
    KvContext* context_ = nullptr;
    double communicationPoint_ = 0.0; // where the next step starts: the end of the last
    bool stepTaken_ = false;          // whether that is the end of a step or the start
    double engineTime_ = 0.0;         // the engine's time after the last engine call
    bool simulationEnded_ = false;    // the model's run ended on its own

    std::vector<SignalMapping> inputs_;
    std::vector<SignalMapping> outputs_;
    std::vector<VariableRecord> variables_;
    std::vector<MappingEntry> entries_;
    // Sized once at construction and never resized: the engine keeps the addresses of
    // the input slots in reals. fmi2Reset brings back the initial values.
    ValueArrays values_;
    ValueArrays initialValues_;

    double stopTime_ = 0.0;
    double startTime_ = 0.0;
    bool stopTimeDefined_ = false;

    ValueRefMap realRefs_, stringRefs_, integerRefs_, booleanRefs_;
    OwnerMap realOwners_, stringOwners_, integerOwners_, booleanOwners_;

    std::string resourceLocation_;
    FmuFolders folders_;
    std::string outputFolder_;              // empty until the first start chooses it
    std::vector<std::string> editedModels_; // removed when the instance goes
    bool started_ = false;                  // after fmi2ExitInitializationMode
    bool terminated_ = false;
    EngineLibrary library_;
    std::unique_ptr<ModelFileEditor> model_;
};
