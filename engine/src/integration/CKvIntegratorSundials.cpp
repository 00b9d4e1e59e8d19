/*
 * Integrates the model's states with CVODES or ARKODE, steered by a list of name and value
 * settings. The constructor takes the settings it knows out of the list, builds vectors, start
 * states and solver in that order, and passes what is left by name to the SUNDIALS setters. Step
 * then writes an output row, lets the model update its states and advances the solver to the next
 * grid time, or to an earlier limit or stop time. X_ and dX_ point into the SUNDIALS vectors, so
 * solver, model and final-state file see one state array. Exceptions from the model are stored by
 * Rhs and raised again by Step, because they must not travel through the C library.
 */
#include "CKvIntegratorSundials.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ModelStructure_Interface.h"
#include "StateFile.h"
#include "StringUtils.h"

#include <algorithm>
#include <arkode/arkode_arkstep.h>
#include <arkode/arkode_erkstep.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cvodes/cvodes.h>
#include <fcntl.h>
#include <nvector/nvector_serial.h>
#include <stdexcept>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_spgmr.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>
#include <sunnonlinsol/sunnonlinsol_newton.h>
#include <unistd.h>

namespace sunhandle {

// SUNDIALS frees contexts and integrator memory through the address of the pointer and sets it to
// null. Here that is the by-value parameter, so the caller's own copy keeps its old value and must
// not be used again.
void FreeContext(SUNContext context) {
    SUNContext_Free(&context);
}
void FreeVector(N_Vector vector) {
    N_VDestroy(vector);
}
void FreeMatrix(SUNMatrix matrix) {
    SUNMatDestroy(matrix);
}
void FreeLinearSolver(SUNLinearSolver solver) {
    SUNLinSolFree(solver);
}
void FreeNonlinearSolver(SUNNonlinearSolver solver) {
    SUNNonlinSolFree(solver);
}
void FreeCvode(void* memory) {
    CVodeFree(&memory);
}
void FreeArkStep(void* memory) {
    ARKStepFree(&memory);
}
void FreeErkStep(void* memory) {
    ERKStepFree(&memory);
}

} // namespace sunhandle

namespace {

// Filled in two stages: the digit count 3 turns it into "%.3G", which then formats the number.
const char kNumberPattern[] = "%%.%dG";
const char kUserDataError[] = "Failed to set ModelStructure as UserData ";

// The SUNDIALS integrator's initial-state setting: its file is read under the name as given.
const InitialStatesSetting kInitialStates = {"initial_states_file",
                                             "initial_states_file",
                                             "Sundials",
                                             IntegratorErrorCode::kInitialStatesNotOpened,
                                             false,
                                             false};

// Reads a leading integer the way std::stol does: blanks in front are skipped and text after the
// digits is ignored, so "12abc" gives 12. Both exceptions derive from std::logic_error, which is
// what the callers catch.
long ToLong(const std::string& text, const char* invalid, const char* outOfRange) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a new failure.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument(invalid);
    if (errno == ERANGE)
        throw std::out_of_range(outOfRange);
    return value;
}

int ToInt(const std::string& text) {
    const long value = ToLong(text, "invalid stoi argument", "stoi argument out of range");
    // Where long has 64 bits, strtol accepts 3000000000 although it does not fit an int; the cast
    // below would change the value without notice.
    if (value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(value);
}

long ToLong(const std::string& text) {
    return ToLong(text, "invalid stol argument", "stol argument out of range");
}

// A whole text that is one decimal integer, blanks around it allowed.
bool ParseWholeInt(const std::string& text, long& value) {
    const std::string trimmed = TrimBoth(text);
    // strtol reads nothing from an empty text yet leaves errno at 0 and end on the terminator, so
    // without this test it would pass as the number 0.
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // value is written even when the result is false: "113x" stores 113 and is then refused
    // because end does not stand on the terminator.
    value = std::strtol(trimmed.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// The setters that a SUNDIALS setting of the same name calls, and the kind of their value.
using Family = CKvIntegratorSundials::Solver;
// Selects both how the text is read and which of the three function pointers in Setter is called.
enum class Kind { Int, Long, Real, RealToInt };

// One row of the settings table. Just one of the three pointers is set, the one that kind calls
// for; the small builder functions below keep the two in agreement, so rows should be made through
// them.
struct Setter {
    const char* name;
    Family family;
    Kind kind;
    int (*setInt)(void*, int);
    int (*setLong)(void*, long);
    int (*setReal)(void*, double);
};

constexpr Setter I(const char* name, Family family, int (*f)(void*, int)) {
    return {name, family, Kind::Int, f, nullptr, nullptr};
}
constexpr Setter L(const char* name, Family family, int (*f)(void*, long)) {
    return {name, family, Kind::Long, nullptr, f, nullptr};
}
constexpr Setter R(const char* name, Family family, int (*f)(void*, double)) {
    return {name, family, Kind::Real, nullptr, nullptr, f};
}
// A real value truncated towards zero for a setter that takes an integer.
constexpr Setter RI(const char* name, Family family, int (*f)(void*, int)) {
    return {name, family, Kind::RealToInt, f, nullptr, nullptr};
}

constexpr Family kCv = Family::Cvode;
constexpr Family kArk = Family::ArkStep;
constexpr Family kErk = Family::ErkStep;

// ApplySetting searches this table by exact name, so a setter becomes available as a setting by
// adding a row. The family must be the solver that the function belongs to: the memory pointer is
// untyped, and the compiler cannot notice a mix-up.
const Setter kSetters[] = {
    L("CVodeSetJacEvalFrequency", kCv, CVodeSetJacEvalFrequency),
    I("CVodeSetLinearSolutionScaling", kCv, CVodeSetLinearSolutionScaling),
    R("CVodeSetEpsLin", kCv, CVodeSetEpsLin),
    R("CVodeSetLSNormFactor", kCv, CVodeSetLSNormFactor),
    I("CVodeSetMaxNonlinIters", kCv, CVodeSetMaxNonlinIters),
    I("CVodeSetMaxConvFails", kCv, CVodeSetMaxConvFails),
    R("CVodeSetNonlinConvCoef", kCv, CVodeSetNonlinConvCoef),
    I("CVodeSetMaxOrd", kCv, CVodeSetMaxOrd),
    L("CVodeSetMaxNumSteps", kCv, CVodeSetMaxNumSteps),
    I("CVodeSetMaxHnilWarns", kCv, CVodeSetMaxHnilWarns),
    I("CVodeSetStabLimDet", kCv, CVodeSetStabLimDet),
    R("CVodeSetInitStep", kCv, CVodeSetInitStep),
    R("CVodeSetMinStep", kCv, CVodeSetMinStep),
    R("CVodeSetMaxStep", kCv, CVodeSetMaxStep),
    R("CVodeSetStopTime", kCv, CVodeSetStopTime),
    I("CVodeSetMaxErrTestFails", kCv, CVodeSetMaxErrTestFails),
    R("ARKStepSetDeltaGammaMax", kArk, ARKStepSetDeltaGammaMax),
    RI("ARKStepSetLSetupFrequency", kArk, ARKStepSetLSetupFrequency),
    L("ARKStepSetJacEvalFrequency", kArk, ARKStepSetJacEvalFrequency),
    R("ARKStepSetCFLFraction", kArk, ARKStepSetCFLFraction),
    R("ARKStepSetErrorBias", kArk, ARKStepSetErrorBias),
    R("ARKStepSetMaxCFailGrowth", kArk, ARKStepSetMaxCFailGrowth),
    R("ARKStepSetMaxEFailGrowth", kArk, ARKStepSetMaxEFailGrowth),
    R("ARKStepSetMaxFirstGrowth", kArk, ARKStepSetMaxFirstGrowth),
    R("ARKStepSetMaxGrowth", kArk, ARKStepSetMaxGrowth),
    R("ARKStepSetMinReduction", kArk, ARKStepSetMinReduction),
    R("ARKStepSetSafetyFactor", kArk, ARKStepSetSafetyFactor),
    I("ARKStepSetSmallNumEFails", kArk, ARKStepSetSmallNumEFails),
    R("ARKStepSetFixedStep", kArk, ARKStepSetFixedStep),
    R("ARKStepSetInitStep", kArk, ARKStepSetInitStep),
    I("ARKStepSetMaxHnilWarns", kArk, ARKStepSetMaxHnilWarns),
    L("ARKStepSetMaxNumSteps", kArk, ARKStepSetMaxNumSteps),
    R("ARKStepSetMaxStep", kArk, ARKStepSetMaxStep),
    R("ARKStepSetMinStep", kArk, ARKStepSetMinStep),
    R("ARKStepSetStopTime", kArk, ARKStepSetStopTime),
    I("ARKStepSetMaxErrTestFails", kArk, ARKStepSetMaxErrTestFails),
    R("ARKStepSetEpsLin", kArk, ARKStepSetEpsLin),
    R("ARKStepSetMassEpsLin", kArk, ARKStepSetMassEpsLin),
    L("ERKStepSetMaxNumSteps", kErk, ERKStepSetMaxNumSteps),
    R("ERKStepSetMaxStep", kErk, ERKStepSetMaxStep),
    R("ERKStepSetMinStep", kErk, ERKStepSetMinStep),
    R("ERKStepSetStopTime", kErk, ERKStepSetStopTime),
    I("ERKStepSetMaxErrTestFails", kErk, ERKStepSetMaxErrTestFails),
    R("ERKStepSetFixedStep", kErk, ERKStepSetFixedStep),
};

// ARKODE's own identifiers, in the order of its tables (implicit ones from 100).
const char* const kDirkTables[] = {"SDIRK_2_1_2",
                                   "BILLINGTON_3_3_2",
                                   "TRBDF2_3_3_2",
                                   "KVAERNO_4_2_3",
                                   "ARK324L2SA_DIRK_4_2_3",
                                   "CASH_5_2_4",
                                   "CASH_5_3_4",
                                   "SDIRK_5_3_4",
                                   "KVAERNO_5_3_4",
                                   "ARK436L2SA_DIRK_6_3_4",
                                   "KVAERNO_7_4_5",
                                   "ARK548L2SA_DIRK_8_4_5",
                                   "ARK437L2SA_DIRK_7_3_4",
                                   "ARK548L2SAb_DIRK_8_4_5"};
// The identifier is this number plus the position in kDirkTables, so KVAERNO_4_2_3 at position 3
// becomes 103. An entry inserted in the middle would shift the ones after it.
constexpr long kFirstDirkTable = 100;
const char* const kErkTables[] = {
    "HEUN_EULER_2_1_2",     "BOGACKI_SHAMPINE_4_2_3", "ARK324L2SA_ERK_4_2_3", "ZONNEVELD_5_3_4",
    "ARK436L2SA_ERK_6_3_4", "SAYFY_ABURUB_6_3_4",     "CASH_KARP_6_4_5",      "FEHLBERG_6_4_5",
    "DORMAND_PRINCE_7_4_5", "ARK548L2SA_ERK_8_4_5",   "VERNER_8_5_6",         "FEHLBERG_13_7_8",
    "KNOTH_WOLKE_3_3",      "ARK437L2SA_ERK_7_3_4",   "ARK548L2SAb_ERK_8_4_5"};

// Compares exact, case-sensitive names and returns first plus the position. Without a match,
// number keeps its value and the caller may still read the text as an integer.
template <size_t N>
bool FindTable(const char* const (&names)[N], const std::string& value, long first, long& number) {
    for (size_t i = 0; i < N; ++i)
        if (value == names[i]) {
            number = first + static_cast<long>(i);
            return true;
        }
    return false;
}

} // namespace

// The settings are consumed step by step, and the order is binding: the vectors exist before the
// start states are read into them, and the start states and start time are final before the solver
// is created from them. The checks of the first two arguments are thrown unlogged, as there is no
// logger yet.
CKvIntegratorSundials::CKvIntegratorSundials(ModelStructure_Interface* model,
                                             IntegrationRecord integration, CKvSimMgr* registry)
    : model_(model), settings_(std::move(integration.settings)) {
    if (model_ == nullptr || registry == nullptr)
        throw CExceptions("CKvIntegratorSundials needs a model structure and a registry");
    logger_ = static_cast<CPrintDuringExec*>(registry->GetResource("CPrintDuringExec"));
    if (logger_ == nullptr)
        logger_ = registry->logger;
    if (logger_ == nullptr)
        throw CExceptions("CKvIntegratorSundials: no logger \"CPrintDuringExec\" in the registry");
    // May be null, which Step allows for; the options serve only to pace the run against the wall
    // clock.
    options_ =
        static_cast<const CIntegratorOptionsBase*>(registry->GetResource("CIntegratorOptions"));

    t0_ = NumberSetting("t_start", ReadSetting("t_start", "0"));
    // An infinite end is an endless run, which a co-simulation master may ask for.
    tEnd_ = NumberSetting("t_end", ReadRequiredSetting("t_end"), true);
    const std::string dtText = ReadSetting("dt", "0.1");
    dt_ = NumberSetting("dt", dtText);
    // Each step moves the time on by dt: without that the run would never end.
    if (!(dt_ > 0.0))
        logger_->LogAndThrow("The Sundials setting \"dt\" must be greater than 0, got \"" + dtText +
                             "\"");
    t_ = t0_;
    printStepInfo_ = StringToBool(ReadSetting("print_step_info", "1"));

    n_ = static_cast<uint32_t>(std::max(0, model_->GetNumStates()));
    // A model without states gets no context, vectors or solver memory. Later code tests n_ or the
    // handles before it calls SUNDIALS.
    if (n_ > 0) {
        SUNContext context = nullptr;
        if (SUNContext_Create(nullptr, &context) != 0 || context == nullptr)
            FailNull("SUNContext_Create");
        context_ = sunhandle::Context(context);
        const auto length = static_cast<sunindextype>(n_);
        y_ = sunhandle::Vector(N_VNew_Serial(length, context_.Get()));
        if (!y_)
            FailNull("N_VNew_Serial");
        dy_ = sunhandle::Vector(N_VNew_Serial(length, context_.Get()));
        if (!dy_)
            FailNull("N_VNew_Serial");
        // Borrowed pointers into the vectors' own storage, valid for as long as y_ and dy_ live.
        // Writing to X_ changes the vector that the solver is given.
        X_ = N_VGetArrayPointer(y_.Get());
        dX_ = N_VGetArrayPointer(dy_.Get());
        // N_VNew_Serial does not initialise its data, so the arrays are cleared before the model
        // or a file fills them.
        std::fill(X_, X_ + n_, 0.0);
        std::fill(dX_, dX_ + n_, 0.0);
    }
    updater_ = DirectStateUpdater(X_, static_cast<int>(n_));

    ReadInitialStates();
    CheckTimes(dtText);
    ReadFinalStatePath();
    // The guard gets the addresses of the time and the states, not copies, so what it writes on a
    // stop signal is the state at that moment. It comes after the start states so that there is
    // something valid to write.
    stopGuard_.Publish(finalState_, &t_, X_, n_, logger_);

    family_ = ReadSetting("sundials_method", "cvodes");
    relTol_ = NumberSetting("reltol", ReadSetting("reltol", "1e-6"));
    absTol_ = NumberSetting("abstol", ReadSetting("abstol", "1e-6"));
    if (family_ == "cvodes")
        BuildCvode();
    else if (family_ == "arkode")
        BuildArkode();
    else
        RefuseWord("sundials_method must be cvodes or arkode", family_);

    // What the constructor did not take are SUNDIALS setters by name (a second occurrence
    // of a construction setting among them).
    for (const auto& [name, value] : settings_)
        ApplySetting(name, value);
}

// A run that ends early still leaves its final-state file, since the write is tried here if it has
// not happened yet. The guard is withdrawn in the body, while the time and states it points to
// still exist.
CKvIntegratorSundials::~CKvIntegratorSundials() {
    try {
        WriteFinalStates();
    } catch (...) {
        // Logged when the write failed; nothing more can be done in a destructor.
    }
    stopGuard_.Withdraw();
}

// The first call does the writing. The flag is set before the attempt, so a failed write is not
// repeated; its text is kept and thrown again on each later call. No path in finalState_ means
// nothing is written.
void CKvIntegratorSundials::WriteFinalStates() {
    if (!finalState_.file.empty() && !finalStatesWritten_) {
        finalStatesWritten_ = true;
        // Only the first write counts: from here on a stop signal writes nothing more.
        stopGuard_.Disarm();
        finalStatesError_ = WriteFinalStateFile(finalState_, &t_, X_, n_);
        if (!finalStatesError_.empty())
            logger_->Print(finalStatesError_, LogLevel::kError);
    }
    if (!finalStatesError_.empty())
        throw CLoggedError(finalStatesError_);
}

// Removes the first entry with this name and returns its value; value stays untouched when there
// is none. The removal is essential, because the constructor hands whatever remains in the list to
// ApplySetting, which refuses names it does not know.
bool CKvIntegratorSundials::TakeSetting(const std::string& name, std::string& value) {
    const auto it = std::find_if(settings_.begin(), settings_.end(),
                                 [&](const auto& setting) { return setting.first == name; });
    if (it == settings_.end())
        return false;
    value = it->second;
    settings_.erase(it);
    return true;
}

// A setting that is present but empty returns the empty text, not the default.
std::string CKvIntegratorSundials::ReadSetting(const std::string& name, const char* defaultValue) {
    std::string value;
    return TakeSetting(name, value) ? value : std::string(defaultValue);
}

std::string CKvIntegratorSundials::ReadRequiredSetting(const std::string& name) {
    std::string value;
    if (!TakeSetting(name, value))
        throw std::runtime_error("Missing SUNDIALS parameter: " + name);
    return value;
}

void CKvIntegratorSundials::ReadInitialStates() {
    std::string value;
    // An empty file name counts as no file, and the setting is consumed all the same. The model
    // then supplies the start states, and its refusal is an error only when there are states to
    // fill.
    if (!TakeSetting("initial_states_file", value) || value.empty()) {
        if (n_ > 0 && !model_->GetInitialStates(X_))
            logger_->LogAndThrow(CIntegratorErrorText(IntegratorErrorCode::kModelError));
        return;
    }
    // The file may move the start time, as t0_ is passed along with the states; the current time
    // is therefore set again afterwards.
    ReadInitialStateFile(value, kInitialStates, n_, t0_, X_, logger_);
    t_ = t0_;
}

// The start time is known only now: an initial-state file may set it.
void CKvIntegratorSundials::CheckTimes(const std::string& dtText) {
    // An end equal to the start is allowed and gives a run that is finished at once.
    if (tEnd_ < t0_)
        logger_->LogAndThrow("The Sundials setting \"t_end\" " + FormatDouble("%g", tEnd_) +
                             " lies before the start time " + FormatDouble("%g", t0_) + ".");
    // An increment below the resolution of the time leaves it where it is: the run would
    // write rows at one time for ever. The end counts too, where the time is largest.
    const bool stalls = t0_ + dt_ == t0_;
    // The test for a finite end is needed because infinity plus dt equals infinity, which would
    // make an endless run look stalled.
    if (stalls || (std::isfinite(tEnd_) && tEnd_ + dt_ == tEnd_))
        logger_->LogAndThrow("The Sundials setting \"dt\" " + MessageExcerpt(dtText) +
                             " does not advance the time at " +
                             FormatDouble("%g", stalls ? t0_ : tEnd_) + ".");
}

// An absent or empty setting leaves finalState_.file empty, which WriteFinalStates reads as "no
// file wanted".
void CKvIntegratorSundials::ReadFinalStatePath() {
    std::string path;
    if (!TakeSetting("final_states_file", path) || path.empty())
        return;
    finalState_ = RequireFinalStatePath(path, logger_);
}

// Reports a SUNDIALS call that returned a failure flag. The reason comes from the text that
// OnSundialsMessage stored during that call, so the message handler should be installed before the
// calls checked this way.
void CKvIntegratorSundials::FailCall(const char* function, int flag) {
    std::fprintf(stderr, "\nSUNDIALS_ERROR: %s() failed with flag = %d\n\n", function, flag);
    const std::string why = TakeSundialsMessage();
    logger_->LogAndThrow(std::string("ERROR ") + function + (why.empty() ? "" : ": " + why));
}

// Reads a setting as a number or ends with a message naming it. NaN is refused in any case;
// infinity passes only where the caller allows it, as for t_end, while an infinite dt or tolerance
// is an error.
double CKvIntegratorSundials::NumberSetting(const std::string& name, const std::string& value,
                                            bool allowInfinite) {
    double number = 0.0;
    try {
        number = StandardStringToDouble(value);
    } catch (const std::logic_error& e) {
        logger_->LogAndThrow("The Sundials setting \"" + name + "\" has the value \"" +
                             MessageExcerpt(value) + "\", which is not a number: " + e.what());
    }
    if (std::isnan(number) || (std::isinf(number) && !allowInfinite))
        logger_->LogAndThrow("The Sundials setting \"" + name +
                             "\" must be a finite number, got \"" + MessageExcerpt(value) + "\".");
    return number;
}

// Routes SUNDIALS' messages into this object. solver_ must already name the family of the memory,
// and the call belongs directly after creation so that the remaining set-up calls can explain
// their failures. SUNDIALS keeps the address of this object, which must therefore stay where it
// is.
void CKvIntegratorSundials::CatchSundialsMessages(void* memory) {
    switch (solver_) {
    case Solver::Cvode:
        CVodeSetErrHandlerFn(memory, &CKvIntegratorSundials::OnSundialsMessage, this);
        break;
    case Solver::ArkStep:
        ARKStepSetErrHandlerFn(memory, &CKvIntegratorSundials::OnSundialsMessage, this);
        break;
    case Solver::ErkStep:
        ERKStepSetErrHandlerFn(memory, &CKvIntegratorSundials::OnSundialsMessage, this);
        break;
    }
}

// Called from C code, so no exception may leave it. Warnings are logged at once; an error text is
// only stored, to be picked up by whoever sees the failed flag. A second error before that
// replaces the first.
void CKvIntegratorSundials::OnSundialsMessage(int code, const char* module, const char* function,
                                              char* msg, void* userData) noexcept {
    auto* self = static_cast<CKvIntegratorSundials*>(userData);
    try {
        const std::string text = std::string(module != nullptr ? module : "SUNDIALS") + " " +
                                 (function != nullptr ? function : "") + ": " +
                                 (msg != nullptr ? msg : "");
        if (code > 0) // a warning: the call goes on
            self->logger_->Print(text, LogLevel::kWarning);
        else
            self->sundialsMessage_ = text;
    } catch (...) {
        // A message that cannot be kept is lost; the failed call still reports its flag.
    }
}

std::string CKvIntegratorSundials::TakeSundialsMessage() {
    std::string text;
    // Swapping empties the store, so an old text cannot be attached to a later, unrelated failure.
    text.swap(sundialsMessage_);
    return text;
}

void CKvIntegratorSundials::RefuseWord(const std::string& rule, const std::string& value) {
    logger_->LogAndThrow(rule + " (got \"" + MessageExcerpt(value) + "\")");
}

void CKvIntegratorSundials::FailNull(const char* function) {
    std::fprintf(stderr, "\nSUNDIALS_ERROR: %s() failed - returned nullptr\n\n", function);
    logger_->LogAndThrow(std::string("ERROR ") + function);
}

// Shared by CVODES and ARKStep, which set solver_ before calling it because the choice of matrix
// depends on it. The words are read and checked before the test for states, so a wrong one is
// refused even for a model without states, and no setting is left over for ApplySetting.
void CKvIntegratorSundials::BuildLinearAndNonlinearSolvers() {
    const std::string jtype = ReadSetting("jtype", "dense");
    if (jtype != "dense" && jtype != "sparse" && jtype != "none")
        RefuseWord("jtype must be dense, sparse or none", jtype);
    linearSolver_ = ReadSetting("lin_type", "SPGMR");
    const bool dense = linearSolver_ == "DENSE";
    if (!dense && linearSolver_ != "SPGMR")
        RefuseWord("lin_type must be SPGMR or DENSE!!", linearSolver_);

    // CVODES hands the matrix only to the dense solver, ARKStep to either (SPGMR then forms
    // its products with the stored Jacobian). A matrix nobody uses is not made: it would
    // take n^2 doubles.
    jacobianType_ = dense || solver_ == Solver::ArkStep ? jtype : "none";
    // Without states there are no vectors to build from, but the nonlinear settings still have to
    // be read and taken out of the list.
    if (n_ == 0) {
        BuildNonlinearSolver();
        return;
    }
    const auto n = static_cast<sunindextype>(n_);
    if (jacobianType_ == "dense") {
        jacobian_ = sunhandle::Matrix(SUNDenseMatrix(n, n, context_.Get()));
        if (!jacobian_)
            FailNull("SUNDenseMatrix");
    } else if (jacobianType_ == "sparse") {
        // Room is reserved for n * n entries, so even a full Jacobian fits; 100 states reserve
        // 10000 values plus their indices.
        jacobian_ = sunhandle::Matrix(SUNSparseMatrix(n, n, n * n, CSR_MAT, context_.Get()));
        if (!jacobian_)
            FailNull("SUNSparseMatrix");
    }
    if (dense) {
        // The dense solver factors a dense matrix only: it refuses the others, and without
        // any matrix it has nothing to work on.
        if (jacobian_)
            linear_ =
                sunhandle::LinearSolver(SUNLinSol_Dense(y_.Get(), jacobian_.Get(), context_.Get()));
        // Catches both cases, a solver that SUNDIALS refused to make and one that was not
        // attempted because jtype is none.
        if (!linear_)
            FailNull("SUNLinSol_Dense");
    } else {
        // Krylov dimension 0 takes SUNDIALS' default.
        linear_ =
            sunhandle::LinearSolver(SUNLinSol_SPGMR(y_.Get(), SUN_PREC_NONE, 0, context_.Get()));
        if (!linear_)
            FailNull("SUNLinSol_SPGMR");
    }
    BuildNonlinearSolver();
}

// The two fixed_point settings are taken from the list only when that method is chosen. Given
// together with another method they stay there and ApplySetting refuses them as unknown.
void CKvIntegratorSundials::BuildNonlinearSolver() {
    const std::string nonlinear = ReadSetting("nonlin_type", "newton");
    if (nonlinear == "newton") {
        nonlinearSolver_ = "newton";
        if (n_ > 0) {
            nonlinear_ = sunhandle::NonlinearSolver(SUNNonlinSol_Newton(y_.Get(), context_.Get()));
            if (!nonlinear_)
                FailNull("SUNNonlinSol_Newton");
        }
    } else if (nonlinear == "fixed_point") {
        nonlinearSolver_ = "fixed_point";
        const std::string accelText = ReadSetting("nonlin_fixed_point_num_accel", "0");
        int accel = 0;
        try {
            // A std::logic_error from the conversion covers both text without digits and a number
            // too large for an int.
            accel = ToInt(accelText);
        } catch (const std::logic_error& e) {
            logger_->LogAndThrow("The Sundials setting \"nonlin_fixed_point_num_accel\" has the "
                                 "value \"" +
                                 MessageExcerpt(accelText) +
                                 "\", which is not an integer: " + e.what());
        }
        // SUNDIALS sizes its acceleration vectors by this count.
        if (accel < 0)
            logger_->LogAndThrow("The Sundials setting \"nonlin_fixed_point_num_accel\" is a "
                                 "count of acceleration vectors and must be 0 or more, got \"" +
                                 MessageExcerpt(accelText) + "\".");
        const double damping = NumberSetting("nonlin_fixed_point_damping",
                                             ReadSetting("nonlin_fixed_point_damping", "1"));
        if (n_ > 0) {
            nonlinear_ = sunhandle::NonlinearSolver(
                SUNNonlinSol_FixedPoint(y_.Get(), accel, context_.Get()));
            if (!nonlinear_)
                FailNull("SUNNonlinSol_FixedPoint");
            const int flag = SUNNonlinSolSetDamping_FixedPoint(nonlinear_.Get(), damping);
            if (flag < 0)
                FailCall("SUNNonlinSolSetDamping_FixedPoint", flag);
        }
    } else if (nonlinear == "none") {
        // No solver attached: SUNDIALS keeps its own default.
        nonlinearSolver_ = "none";
    } else {
        RefuseWord("nonlin_type must be newton, fixed_point or none", nonlinear);
    }
}

// Creates the CVODES memory and attaches tolerances and solvers to it. y_ must already hold the
// start states, because CVodeInit takes them as the solution at t0_.
void CKvIntegratorSundials::BuildCvode() {
    solver_ = Solver::Cvode;
    BuildLinearAndNonlinearSolvers();
    method_ = ReadSetting("cvode_method", "BDF");
    int lmm = CV_BDF;
    if (method_ == "ADAMS")
        lmm = CV_ADAMS;
    else if (method_ != "BDF")
        RefuseWord("cvode_method must be BDF or ADAMS", method_);
    // Placed after the settings have been read, so that wrong words are reported for a model
    // without states as well.
    if (n_ == 0)
        return;

    cvode_ = sunhandle::CvodeMemory(CVodeCreate(lmm, context_.Get()));
    if (!cvode_)
        FailNull("CVodeCreate");
    void* memory = cvode_.Get();
    CatchSundialsMessages(memory);
    // SUNDIALS hands this pointer back to Rhs, which casts it to the class; without it the
    // derivatives could not reach the model.
    if (CVodeSetUserData(memory, this) != 0)
        logger_->LogAndThrow(kUserDataError);
    int flag = CVodeInit(memory, &CKvIntegratorSundials::Rhs, t0_, y_.Get());
    if (flag < 0)
        FailCall("CVodeInit", flag);
    // Has to follow CVodeInit, since CVODES refuses tolerances for memory that is not initialised
    // yet.
    flag = CVodeSStolerances(memory, relTol_, absTol_);
    if (flag < 0)
        FailCall("CVodeSStolerances", flag);
    // The matrix is null when jacobianType_ is none, and SPGMR then works without one. No Jacobian
    // function is registered here, so for a dense matrix SUNDIALS approximates the Jacobian with
    // extra calls of Rhs at shifted states.
    flag = CVodeSetLinearSolver(memory, linear_.Get(), jacobian_.Get());
    if (flag < 0)
        FailCall("CVodeSetLinearSolver", flag);
    // Empty for nonlin_type none, where the solver that SUNDIALS attaches by default stays in
    // place.
    if (nonlinear_) {
        flag = CVodeSetNonlinearSolver(memory, nonlinear_.Get());
        if (flag < 0)
            FailCall("CVodeSetNonlinearSolver", flag);
    }
}

// ERK is explicit and needs no linear or nonlinear solver, so it returns early without reading
// their settings. Any of those given are still in the list afterwards, and ApplySetting refuses
// them. DIRK is implicit and builds both solvers in the same way as CVODES.
void CKvIntegratorSundials::BuildArkode() {
    method_ = ReadSetting("arkode_method", "DIRK");
    if (method_ == "ERK") {
        solver_ = Solver::ErkStep;
        if (n_ == 0)
            return;
        erk_ = sunhandle::ErkStepMemory(
            ERKStepCreate(&CKvIntegratorSundials::Rhs, t0_, y_.Get(), context_.Get()));
        if (!erk_)
            FailNull("ERKStepCreate");
        // Must follow the creation of the memory and the choice of solver_, since the handler is
        // installed by family; a refusal of the tolerances can then already be explained.
        CatchSundialsMessages(erk_.Get());
        const int flag = ERKStepSStolerances(erk_.Get(), relTol_, absTol_);
        if (flag < 0)
            FailCall("ERKStepSStolerances", flag);
        if (ERKStepSetUserData(erk_.Get(), this) != 0)
            logger_->LogAndThrow(kUserDataError);
        return;
    }
    if (method_ != "DIRK")
        RefuseWord("arkode_method must be ERK or DIRK", method_);

    solver_ = Solver::ArkStep;
    BuildLinearAndNonlinearSolvers();
    if (n_ == 0)
        return;
    // The model is the implicit part; there is no explicit one.
    ark_ = sunhandle::ArkStepMemory(
        ARKStepCreate(nullptr, &CKvIntegratorSundials::Rhs, t0_, y_.Get(), context_.Get()));
    if (!ark_)
        FailNull("ARKStepCreate");
    void* memory = ark_.Get();
    CatchSundialsMessages(memory);
    int flag = ARKStepSStolerances(memory, relTol_, absTol_);
    if (flag < 0)
        FailCall("ARKStepSStolerances", flag);
    flag = ARKStepSetLinearSolver(memory, linear_.Get(), jacobian_.Get());
    if (flag < 0)
        FailCall("ARKStepSetLinearSolver", flag);
    // As with CVODES, an empty handle keeps the solver that ARKStep brings along.
    if (nonlinear_) {
        flag = ARKStepSetNonlinearSolver(memory, nonlinear_.Get());
        if (flag < 0)
            FailCall("ARKStepSetNonlinearSolver", flag);
    }
    if (ARKStepSetUserData(memory, this) != 0)
        logger_->LogAndThrow(kUserDataError);
}

// Handles one setting that the constructor did not use. The table names have their own parser;
// anything else is looked up in kSetters, read according to its kind and passed on. It runs after
// the solver is built, because the setters need its memory and solver_ decides which names are
// allowed.
void CKvIntegratorSundials::ApplySetting(const std::string& name, const std::string& value) {
    if (name == "ARKStepSetTableNum" || name == "ERKStepSetTableNum") {
        ApplyTableNum(name, value);
        return;
    }
    for (const Setter& setter : kSetters) {
        if (name != setter.name)
            continue;
        // Indexed with the numeric value of the setter's family, so the texts have to stay in the
        // order of the Solver enumerators.
        static const char* const kOnly[] = {" is only available for CVODE",
                                            " is only available for ARKODE with DIRK",
                                            " is only available for ARKODE with ERK"};
        if (setter.family != solver_)
            logger_->LogAndThrow(name + kOnly[static_cast<int>(setter.family)]);
        // Null for a model without states. The value is still read below, so bad text is reported
        // in that case too, but no setter is called and flag stays 0.
        void* memory = solver_ == Solver::Cvode     ? cvode_.Get()
                       : solver_ == Solver::ArkStep ? ark_.Get()
                                                    : erk_.Get();
        int flag = 0;
        try {
            switch (setter.kind) {
            case Kind::Int: {
                const int v = ToInt(value);
                if (memory != nullptr)
                    flag = setter.setInt(memory, v);
                break;
            }
            case Kind::Long: {
                const long v = ToLong(value);
                if (memory != nullptr)
                    flag = setter.setLong(memory, v);
                break;
            }
            case Kind::Real: {
                const double v = StandardStringToDouble(value);
                if (memory != nullptr)
                    flag = setter.setReal(memory, v);
                // Matches the stop-time setters of the three families. The value is remembered
                // because a step limit set later overwrites the solver's stop time; Step and
                // SetSolverStopTime need the original to respect it.
                if (std::strstr(setter.name, "SetStopTime") != nullptr)
                    settingStopTime_ = v;
                break;
            }
            case Kind::RealToInt: {
                // The cast drops the fraction: "20.9" is passed on as 20.
                const double v = StandardStringToDouble(value);
                if (memory != nullptr)
                    flag = setter.setInt(memory, static_cast<int>(v));
                break;
            }
            }
        } catch (const std::logic_error& e) {
            logger_->LogAndThrow("The Sundials setting \"" + name + "\" has the value \"" +
                                 MessageExcerpt(value) + "\", which is not a number: " + e.what());
        }
        // The setter's own complaint, if the handler caught one, is appended to the message.
        if (flag < 0) {
            const std::string why = TakeSundialsMessage();
            logger_->LogAndThrow("The Sundials setting \"" + name + "\" refused the value \"" +
                                 MessageExcerpt(value) + "\"" + (why.empty() ? "." : ": " + why));
        }
        return;
    }
    // The ERK path does not read these three settings, which is how they can still be in the list.
    if (name == "jtype" || name == "nonlin_type" || name == "lin_type")
        logger_->LogAndThrow(name + " is not a valid option for ARKODE with ERK");
    // Read elsewhere: the output selection by the model-file reader, the state files here.
    if (name == "file_output" || name == "initial_states_file" || name == "final_states_file")
        return;
    // An unknown name ends the set-up, so a misspelt setting is not passed over in silence.
    logger_->LogAndThrow("unknown CVODE/ARKODE option: " + name);
}

// Accepts a table by name or by number for the solver in use. "KVAERNO_4_2_3" becomes 103 for DIRK
// and "FEHLBERG_6_4_5" becomes 7 for ERK; the texts "103" and "7" choose the same tables.
void CKvIntegratorSundials::ApplyTableNum(const std::string& name, const std::string& value) {
    const bool implicit = name == "ARKStepSetTableNum";
    if (implicit && solver_ != Solver::ArkStep)
        logger_->LogAndThrow(name + " is only available for ARKODE with DIRK");
    if (!implicit && solver_ != Solver::ErkStep)
        logger_->LogAndThrow(name + " is only available for ARKODE with ERK");
    long number = 0;
    const bool named = implicit ? FindTable(kDirkTables, value, kFirstDirkTable, number)
                                : FindTable(kErkTables, value, 0, number);
    // The number is parsed only when no name matched. The whole text must be an integer here, so
    // "7x" is refused.
    if (!named && !ParseWholeInt(value, number))
        logger_->LogAndThrow(implicit
                                 ? "ARKStepSetTableNum must be a valid ARK table name or integer"
                                 : "ERKStepSetTableNum must be a valid ERK table name or integer");
    if (implicit) {
        if (number < kFirstDirkTable)
            logger_->LogAndThrow("ARKStepSetTableNum must be >= 100");
        // 100 to 113 covers the 14 names in kDirkTables. The bound is written out as a number and
        // has to be changed together with that list.
        if (number > kFirstDirkTable + 13)
            logger_->LogAndThrow("ARKStepSetTableNum must be <= 113");
        if (ark_)
            ARKStepSetTableNum(ark_.Get(), static_cast<ARKODE_DIRKTableID>(number),
                               ARKODE_ERK_NONE);
    } else {
        if (number < 0)
            logger_->LogAndThrow("ERKStepSetTableNum must be >= 0");
        // 0 to 14 covers the 15 names in kErkTables; this bound too must follow the list by hand.
        if (number > 14)
            logger_->LogAndThrow("ERKStepSetTableNum must be <= 14");
        if (erk_)
            ERKStepSetTableNum(erk_.Get(), static_cast<ARKODE_ERKTableID>(number));
    }
}

// The derivative function that SUNDIALS calls, possibly many times per increment and at trial
// states, which is why the model is called with the step flag off. A return of 0 means success. No
// exception may leave it, so a failure is recorded in the object as kind and text.
int CKvIntegratorSundials::Rhs(double t, N_Vector y, N_Vector ydot, void* userData) noexcept {
    auto* self = static_cast<CKvIntegratorSundials*>(userData);
    double* dX = N_VGetArrayPointer(ydot);
    // A component that the model does not write is then 0 instead of whatever the vector held
    // before.
    std::fill(dX, dX + self->n_, 0.0);
    try {
        self->model_->OdeFcn(t, N_VGetArrayPointer(y), dX, false);
        return 0;
    } catch (const std::exception& e) {
        self->modelFailed_ = true;
        self->modelErrorKind_ = KindOf(e);
        try {
            // Copying the text can itself fail for lack of memory. It is then left empty, and Step
            // raises a general message in its place.
            self->modelError_ = e.what();
        } catch (...) {
            self->modelError_.clear();
        }
    } catch (...) {
        self->modelFailed_ = true;
        self->modelErrorKind_ = ErrorKind::kError;
        self->modelError_.clear();
    }
    // Unrecoverable for SUNDIALS: it returns at once and Step raises the error.
    return -1;
}

// Performs one increment: the row for the current time, the model's state update, the solver run,
// then one evaluation with the step flag set at the time reached. It returns kSolverFailed when
// SUNDIALS gives up, while failures of the model itself leave as exceptions.
int CKvIntegratorSundials::Step() {
    if (IsFinished()) {
        // The state at the end has its row once, also when the run starts there.
        if (!finalRowWritten_) {
            model_->WriteOutput(t_, X_);
            finalRowWritten_ = true;
        }
        return StepResult::kEnded;
    }
    model_->WriteOutput(t_, X_);
    model_->StateUpdate(t_, X_, &updater_);
    // The grid time is computed from the count of completed increments, not by adding dt
    // repeatedly, so rounding errors do not pile up. With t0 0, dt 0.1 and two increments done,
    // the target is 0.3.
    const double tGrid = t0_ + static_cast<double>(increments_ + 1) * dt_;
    // The increment that reaches the limit ends on it; when its grid time lies beyond, the
    // increment is cut there and taken again from the limit. A stop time among the settings
    // ends it early too: the next one goes on to the same grid time, so the stop time adds
    // a row and every grid time keeps its own.
    const bool cut = ReachesLimit(t_, tGrid - t_, stepLimit_);
    // Example: at 0.2 with dt 0.1 and a limit of 0.25, the solver runs to 0.25. increments_ does
    // not change, so the next call aims at 0.3 again.
    const double tout = cut ? stepLimit_ : tGrid;
    if (options_ != nullptr && options_->realTimeFactor > 0.0) {
        // Every increment is kept: the clock catches up with the time it will reach.
        const double reach = settingStopTime_ > t_ ? std::min(tout, settingStopTime_) : tout;
        pacer_.Pace(t_, reach, options_->realTimeFactor, paceWaiter_);
    }

    if (n_ == 0) {
        // There is nothing to integrate, but the model still gets its evaluation with the step
        // flag set, at the start of the increment and without a derivative array. The time is then
        // simply moved on.
        model_->OdeFcn(t_, X_, nullptr, true);
        t_ = tout;
        if (OnGrid(tGrid))
            ++increments_;
    } else {
        // Receives the time at which the solver stopped, which can lie before tout because of a
        // stop time or a failure.
        double reached = t_;
        int flag = 0;
        const char* function = "CVode";
        switch (solver_) {
        case Solver::Cvode:
            // In normal mode the solver chooses its own internal steps and may go beyond tout; it
            // returns the solution interpolated at tout in y_, which is the memory X_ points to.
            flag = CVode(cvode_.Get(), tout, y_.Get(), &reached, CV_NORMAL);
            break;
        case Solver::ArkStep:
            function = "ARKStepEvolve";
            flag = ARKStepEvolve(ark_.Get(), tout, y_.Get(), &reached, ARK_NORMAL);
            break;
        case Solver::ErkStep:
            function = "ERKStepEvolve";
            flag = ERKStepEvolve(erk_.Get(), tout, y_.Get(), &reached, ARK_NORMAL);
            break;
        }
        t_ = reached;
        // Checked before flag, because an exception in the model also makes the solver fail and is
        // the real cause. The record is cleared first, so a later call does not raise it again.
        if (modelFailed_) {
            modelFailed_ = false;
            std::string text;
            text.swap(modelError_);
            if (text.empty())
                throw CExceptions("Unknown exception in the model's derivatives");
            RaiseAs(modelErrorKind_, text);
        }
        // A failure of the solver is logged and reported through the return value, not thrown. t_
        // has already moved to the time the solver reached, so the message names that time.
        if (flag < 0) {
            std::fprintf(stderr, "\nSUNDIALS_ERROR: %s() failed with flag = %d\n\n", function,
                         flag);
            const std::string why = TakeSundialsMessage();
            failureText_ = std::string(function) + "() failed at t = " + FormatDouble("%g", t_) +
                           (why.empty() ? "." : ": " + why);
            logger_->Print(failureText_, LogLevel::kError);
            return StepResult::kSolverFailed;
        }
        // Counts the increment only once its grid time is reached; one cut short by a limit or a
        // stop time is continued by the next call.
        if (OnGrid(tGrid))
            ++increments_;
        if (printStepInfo_)
            PrintStepInfo();
        // The solver's last derivative calls may have been at trial states or at another time.
        // This call gives the model the accepted state, with the step flag set and a cleared
        // derivative array.
        std::fill(dX_, dX_ + n_, 0.0);
        model_->OdeFcn(t_, X_, dX_, true);
    }

    if (IsFinished()) {
        // Writes the last row straight away, as rows are otherwise written at the start of the
        // next increment. The flag stops a further call of Step from writing it twice.
        model_->WriteOutput(t_, X_);
        finalRowWritten_ = true;
        return StepResult::kEnded;
    }
    return StepResult::kRunning;
}

// Allows a small slack, so that a time which rounding leaves just short of the grid still counts
// as having reached it.
bool CKvIntegratorSundials::OnGrid(double tGrid) const {
    return t_ >= tGrid - LimitSlack(dt_, tGrid);
}

// The solver integrates no further than the limit, so it never runs past the time at
// which the host changes the inputs. SUNDIALS 6.4 cannot clear a stop time: a lifted limit
// moves it out of reach.
void CKvIntegratorSundials::SetStepLimit(double time) {
    // Step reads stepLimit_ for its target time, also without states. The solver needs its own
    // stop time on top, because its internal steps may otherwise run past the target. Lifting a
    // limit that was never passed on needs no call.
    stepLimit_ = time;
    if (n_ > 0 && (std::isfinite(time) || solverStopSet_))
        SetSolverStopTime(time);
}

// Gives the solver the earlier of the limit and a stop time from the settings that is still ahead.
// With a setting of 5 and a limit of 2 the solver gets 2; once the limit is lifted to infinity it
// gets 5 again.
void CKvIntegratorSundials::SetSolverStopTime(double limit) {
    // A stop time among the settings that is still ahead stays in force.
    const double time = settingStopTime_ > t_ ? std::min(limit, settingStopTime_) : limit;
    int flag = 0;
    const char* function = "CVodeSetStopTime";
    switch (solver_) {
    case Solver::Cvode:
        flag = CVodeSetStopTime(cvode_.Get(), time);
        break;
    case Solver::ArkStep:
        function = "ARKStepSetStopTime";
        flag = ARKStepSetStopTime(ark_.Get(), time);
        break;
    case Solver::ErkStep:
        function = "ERKStepSetStopTime";
        flag = ERKStepSetStopTime(erk_.Get(), time);
        break;
    }
    // SUNDIALS refuses a stop time that lies behind the internal time it has already reached, and
    // this becomes an error.
    if (flag != 0)
        FailCall(function, flag);
    // Remembers whether a finite limit is in force, so that SetStepLimit knows that lifting it has
    // to reach the solver.
    solverStopSet_ = std::isfinite(limit);
}

int CKvIntegratorSundials::RunToEnd() {
    // Stops at the end of the run and also when the solver fails; the caller tells the two apart
    // by the result.
    int result;
    do
        result = Step();
    while (result == StepResult::kRunning);
    return result;
}

double CKvIntegratorSundials::GetProgress() {
    // The covered fraction of the span: from 0 to 8, time 2 gives 0.25. With an infinite end the
    // division gives 0.
    return (t_ - t0_) / (tEnd_ - t0_);
}

// No history is kept here, so the result is a single row with the current time and states. times
// needs room for one value and states[0] for n_ values.
void CKvIntegratorSundials::CopyStoredStates(double** states, double* times) {
    times[0] = t_;
    if (n_ > 0)
        std::copy(X_, X_ + n_, states[0]);
}

// The end does not shorten an increment: with dt 0.1 and an end of 0.25 the run stops at 0.3,
// unless a step limit cuts it. An infinite end is not reached, so such a run goes on until the
// caller stops it.
bool CKvIntegratorSundials::IsFinished() {
    // Step ends are t0 + k*dt: a last one that rounding leaves a hair short is the end.
    return t_ >= tEnd_ - 1e-9 * dt_;
}

// Counts the solver's internal steps, which differ from the increments of Step. At most one of the
// three handles is set; a model without states has none and gives 0.
long CKvIntegratorSundials::GetNumSolverSteps() const {
    long steps = 0;
    if (cvode_)
        CVodeGetNumSteps(cvode_.Get(), &steps);
    else if (ark_)
        ARKStepGetNumSteps(ark_.Get(), &steps);
    else if (erk_)
        ERKStepGetNumSteps(erk_.Get(), &steps);
    return steps;
}

// Prints the statistics that CVODES has gathered since it was initialised, not those of the last
// increment alone. With the other solvers a short note is printed instead.
void CKvIntegratorSundials::PrintStepInfo() {
    if (!cvode_) {
        logger_->Print("============ Step Info: ", LogLevel::kDebug);
        logger_->Print("Step info currently only available with CVODES ", LogLevel::kDebug);
        return;
    }
    long nsteps = 0, nfevals = 0, nlinsetups = 0, netfails = 0;
    int qlast = 0, qcur = 0;
    double hinused = 0.0, hlast = 0.0, hcur = 0.0, tcur = 0.0;
    CVodeGetIntegratorStats(cvode_.Get(), &nsteps, &nfevals, &nlinsetups, &netfails, &qlast, &qcur,
                            &hinused, &hlast, &hcur, &tcur);
    const auto real = [](double x) { return FormatDouble("%f", x); };
    logger_->Print("============ Step Info: ", LogLevel::kDebug);
    logger_->Print(std::to_string(nsteps) + " number of steps taken by CVODES.", LogLevel::kDebug);
    logger_->Print(std::to_string(nfevals) + " number of calls to the user\u2019s f function.",
                   LogLevel::kDebug);
    logger_->Print(std::to_string(nlinsetups) +
                       " number of calls made to the linear solver setup function.",
                   LogLevel::kDebug);
    logger_->Print(std::to_string(netfails) + " number of error test failures.", LogLevel::kDebug);
    logger_->Print(std::to_string(qlast) + " method order used on the last internal step.",
                   LogLevel::kDebug);
    logger_->Print(std::to_string(qcur) + " method order to be used on the next internal step.",
                   LogLevel::kDebug);
    logger_->Print(real(hinused) + " actual value of initial step size.", LogLevel::kDebug);
    logger_->Print(real(hlast) + " step size taken on the last internal step.", LogLevel::kDebug);
    logger_->Print(real(hcur) + "  step size to be attempted on the next internal step.",
                   LogLevel::kDebug);
    // This time can be ahead of the one printed next: the solver may have stepped to 0.34
    // internally while the states were interpolated at 0.3.
    logger_->Print(real(tcur) + " current internal time reached.", LogLevel::kDebug);
    logger_->Print(real(t_) + " user-specified dense output time.", LogLevel::kDebug);
}

// Prints the current states without an error column, since no error estimates are kept here. A
// name missing from the model's lists prints as empty text.
void CKvIntegratorSundials::PrintStates() {
    const std::vector<std::string> objects = model_->GetStateObjects();
    const std::vector<std::string> tags = model_->GetStateTags();
    logger_->Print("The values in the states are as follows:", LogLevel::kWarning, false);
    logger_->Print("State name               State value", LogLevel::kWarning, false);
    for (uint32_t i = 0; i < n_; ++i) {
        std::string line = (i < objects.size() ? objects[i] : std::string()) +
                           "::" + (i < tags.size() ? tags[i] : std::string());
        // Padding to 25 characters lines the values up under the second heading.
        PadTo(line, 25);
        line += DoubleToString(X_[i], 3, kNumberPattern);
        logger_->Print(line, LogLevel::kWarning, false);
    }
}
