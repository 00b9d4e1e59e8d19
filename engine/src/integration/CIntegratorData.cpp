#include "CIntegratorData.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "ModelStructure_Interface.h"
#include "StateFile.h"
#include "StringUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void Fail(CPrintDuringExec* logger, const std::string& text) {
    if (logger != nullptr)
        logger->LogAndThrow(text);
    throw CExceptions(text);
}

// The classic integrator's initial-state setting, INITIALSTATESFILE. Its could-not-open texts
// have always begun with the text of code 20.
const InitialStatesSetting kInitialStates = {"InitialStatesFile",
                                             "INITIALSTATESFILE",
                                             "Engine",
                                             IntegratorErrorCode::kIllegalErrorState,
                                             true,
                                             true};

// A time of TOUTPUT: whitespace removed, one finite number, or with allowInf "Inf" in any
// letter case, which is the largest finite double. A NaN or infinite time would keep a run
// from ever ending, and a word read as 0 would end it at once.
bool TimeValue(const std::string& text, bool allowInf, double& value) {
    const std::string compact = RemoveWhitespace(text);
    if (allowInf && StringEquals(compact, "INF", true)) {
        value = DBL_MAX;
        return true;
    }
    return ReadWholeNumber(compact, value);
}

// What the stored steps may take: half the memory of the machine, or of the address space
// the process is allowed, so that the run itself keeps room.
double StoredStatesBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    double bytes = pages > 0 && pageSize > 0
                       ? static_cast<double>(pages) * static_cast<double>(pageSize)
                       : std::numeric_limits<double>::infinity();
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min(bytes, static_cast<double>(limit.rlim_cur));
    return bytes / 2;
}

std::string Gigabytes(double bytes) {
    return FormatDouble("%.3g", bytes / 1e9) + " GB";
}

} // namespace

CIntegratorData::~CIntegratorData() {
    WriteFinalStates();
    stopGuard_.Withdraw();
}

IntegratorErrorCode CIntegratorData::Setup(const CIntegratorOptions& options,
                                           ModelStructure_Interface* model,
                                           CPrintDuringExec* logger) {
    model_ = model;
    logger_ = logger;
    n_ = static_cast<uint32_t>(std::max(0, model->GetNumStates()));
    initial_.assign(n_, 0.0);

    if (!options.initialStatesFile.empty()) {
        statesFromFile_ = true;
        ReadInitialStateFile(options.initialStatesFile, kInitialStates, n_, startTime_,
                             initial_.data(), logger);
    } else if (!model->GetInitialStates(initial_.data())) {
        return IntegratorErrorCode::kModelError;
    }

    current_ = initial_;
    scratch_ = initial_;
    const IntegratorErrorCode code = ParseOutputTimes(options.GetOutputTimes());
    // Such a run would end before its first step and report success.
    if (code == IntegratorErrorCode::kNone && endTime_ < startTime_)
        Fail(logger, CIntegratorErrorText(IntegratorErrorCode::kMalformedOutputTimes) +
                         " TOUTPUT \"" + MessageExcerpt(options.GetOutputTimes()) +
                         "\": the end time " + FormatDouble("%g", endTime_) +
                         " lies before the start time " + FormatDouble("%g", startTime_) +
                         (statesFromFile_ ? " of the initial-state file." : "."));
    time_ = startTime_;
    logStates_ = options.logStates;
    if (logStates_)
        CheckStoredStates(options);
    outputOn_ = timer_ != nullptr && !options.outputSelection.empty();

    if (!options.finalStatesFile.empty()) {
        const std::string path = FinalStateFilePath(options.finalStatesFile);
        if (path.size() > kMaxFinalStatePath)
            Fail(logger, "The path \"" + path + "\" for the final states has " +
                             std::to_string(path.size()) + " characters; at most " +
                             std::to_string(kMaxFinalStatePath) + " are supported.");
        finalState_ = RequireFinalStatePath(path, logger);
        finalStatesPending_ = true;
    }
    stopGuard_.Publish(finalStatesPending_ ? finalState_ : FinalStateTarget{}, &time_,
                       current_.data(), n_, logger_);
    if (logStates_)
        StoreStates(startTime_, initial_.data());
    return code;
}

IntegratorErrorCode CIntegratorData::ParseOutputTimes(const std::string& text) {
    const auto pieces = SplitString(text, ",", true);
    const auto refuse = [&](const std::string& detail) {
        Fail(logger_, CIntegratorErrorText(IntegratorErrorCode::kMalformedOutputTimes) +
                          " TOUTPUT \"" + MessageExcerpt(text) + "\": " + detail);
    };
    const auto time = [&](const std::string& piece, bool allowInf) {
        double value = 0.0;
        if (!TimeValue(piece, allowInf, value))
            refuse("'" + MessageExcerpt(piece) + "' is not a finite number.");
        return value;
    };
    // An initial-state file fixes the start time, whatever the text says.
    const auto setStart = [this](double t) {
        if (!statesFromFile_)
            startTime_ = t;
    };
    switch (pieces.size()) {
    case 0:
        return IntegratorErrorCode::kMalformedOutputTimes;
    case 1:
        setStart(0.0);
        endTime_ = time(pieces[0], true);
        return IntegratorErrorCode::kNone;
    case 2:
        setStart(time(pieces[0], false));
        endTime_ = time(pieces[1], true);
        return IntegratorErrorCode::kNone;
    case 3: {
        setStart(time(pieces[0], false));
        endTime_ = time(pieces[2], true);
        const std::string middle = RemoveWhitespace(pieces[1]);
        if (middle.find(':') == std::string::npos) {
            const double at = middle.empty() ? 0.0 : time(middle, false);
            timer_ = std::make_unique<COutputTimerPreset>(model_, n_, std::vector<double>{at});
            return timer_->GetStatus();
        }
        std::string first, rest;
        SplitPair(middle, "", ":", ":", first, rest);
        const double given = time(first, false);
        const double firstTime = statesFromFile_ ? startTime_ : given;
        if (rest.find(':') == std::string::npos) {
            timer_ = std::make_unique<COutputTimerPerStep>(model_, n_, firstTime, time(rest, true));
        } else {
            std::string stepText, lastText;
            SplitPair(rest, "", ":", ":", stepText, lastText);
            const double step = time(stepText, false);
            const double last = time(lastText, true);
            CheckOutputStep(firstTime, step, last, refuse);
            timer_ = std::make_unique<COutputTimerInterval>(model_, n_, firstTime, step, last);
        }
        return timer_->GetStatus();
    }
    default: {
        if (text.find(':') != std::string::npos)
            return IntegratorErrorCode::kMalformedOutputTimes;
        std::vector<double> values;
        for (size_t i = 0; i < pieces.size(); ++i)
            values.push_back(time(pieces[i], i + 1 == pieces.size()));
        setStart(values.front());
        endTime_ = values.back();
        timer_ = std::make_unique<COutputTimerPreset>(
            model_, n_, std::vector<double>(values.begin() + 1, values.end() - 1));
        return timer_->GetStatus();
    }
    }
}

// Rows every step from first up to the last output time or the end, whichever comes first.
// A step that the time cannot resolve would write rows at one time for ever, and one that
// asks for more rows than any disk holds would run without end as good as.
template <class Refuse>
void CIntegratorData::CheckOutputStep(double first, double step, double last,
                                      Refuse&& refuse) const {
    if (!(step > 0.0))
        return; // the timer reports a step of 0 or less
    const double stop = std::min(last, endTime_);
    const bool bounded = stop < DBL_MAX;
    if (first + step == first || (bounded && stop + step == stop))
        refuse("the output step " + FormatDouble("%g", step) + " does not advance the time at " +
               FormatDouble("%g", first + step == first ? first : stop) + ".");
    if (bounded && stop > first && (stop - first) / step > kMaxOutputRows)
        refuse("the output step " + FormatDouble("%g", step) + " asks for " +
               FormatDouble("%g", (stop - first) / step) + " rows from " +
               FormatDouble("%g", first) + " to " + FormatDouble("%g", stop) + "; at most " +
               FormatDouble("%g", kMaxOutputRows) + " are allowed.");
}

void CIntegratorData::Advance(double h) {
    AdvanceTo(time_ + h);
}

void CIntegratorData::AdvanceTo(double newTime) {
    // Stored first: a step whose states cannot be kept leaves the time and states as they
    // were.
    if (logStates_)
        StoreStates(newTime, scratch_.data());
    std::swap(current_, scratch_);
    stopGuard_.MoveStates(current_.data());
    const double oldTime = time_;
    time_ = newTime;
    if (outputOn_)
        timer_->Output(oldTime, time_, scratch_.data(), current_.data());
}

double CIntegratorData::StoredStepBytes() const {
    return 8.0 * n_ + sizeof(std::vector<double>) + sizeof(double);
}

// Every step keeps a copy of all states until the run ends. Where the end and the longest
// step bound the number of steps from below, a run that cannot hold them is refused before
// it starts rather than when the memory runs out.
void CIntegratorData::CheckStoredStates(const CIntegratorOptions& options) {
    storedStatesBudget_ = StoredStatesBudget();
    const double longest = options.stepSize > 0.0 ? options.stepSize : options.maxStep;
    if (!(longest > 0.0) || !(endTime_ < DBL_MAX) || endTime_ < startTime_)
        return;
    const double steps = std::floor((endTime_ - startTime_) / longest) + 2.0;
    const double bytes = steps * StoredStepBytes();
    if (bytes > storedStatesBudget_)
        Fail(logger_, "LOGSTATES keeps a copy of the " + std::to_string(n_) +
                          " states at every step: the run from " + FormatDouble("%g", startTime_) +
                          " to " + FormatDouble("%g", endTime_) + " takes at least " +
                          FormatDouble("%g", steps) + " steps of at most " +
                          FormatDouble("%g", longest) + " and needs " + Gigabytes(bytes) +
                          ", more than the " + Gigabytes(storedStatesBudget_) +
                          " the stored states may use (half the memory). Switch LOGSTATES off "
                          "or shorten the run.");
}

void CIntegratorData::StoreStates(double t, const double* states) {
    const auto refuse = [&] {
        Fail(logger_, "LOGSTATES keeps a copy of the " + std::to_string(n_) +
                          " states at every step: the states at t = " + FormatDouble("%.10g", t) +
                          " do not fit beside the " + std::to_string(storedTimes_.size()) +
                          " steps stored so far (" + Gigabytes(storedBytes_) + " of at most " +
                          Gigabytes(storedStatesBudget_) +
                          ", half the memory). Switch LOGSTATES off or shorten the run.");
    };
    if (storedBytes_ + StoredStepBytes() > storedStatesBudget_)
        refuse();
    try {
        storedTimes_.push_back(t);
        try {
            storedStates_.emplace_back(states, states + n_);
        } catch (...) {
            storedTimes_.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        refuse();
    }
    storedBytes_ += StoredStepBytes();
}

void CIntegratorData::CopyStoredStates(double** states, double* times) const {
    for (size_t i = 0; i < storedTimes_.size(); ++i) {
        times[i] = storedTimes_[i];
        std::copy(storedStates_[i].begin(), storedStates_[i].end(), states[i]);
    }
}

void CIntegratorData::WriteFinalStates() {
    if (!finalStatesPending_)
        return;
    finalStatesPending_ = false;
    // Only the first write counts: from here on an interrupt writes nothing more.
    stopGuard_.Disarm();
    finalStatesError_ = WriteFinalStateFile(finalState_, &time_, current_.data(), n_);
    if (!finalStatesError_.empty() && logger_ != nullptr)
        logger_->Print(finalStatesError_, LogLevel::kError);
}

void CIntegratorData::DiscardFinalStates() {
    finalStatesPending_ = false;
    stopGuard_.Disarm();
}
