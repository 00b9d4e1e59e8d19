/*
 * Finds the end of the run by converting the piece after the last comma of the integrator options'
 * output times. The options are looked up by name among the shared resources. Missing options, an
 * empty list and both conversion exceptions are raised as errors through the creator.
 */
#include "ReadEndTime.h"

#include "BlockParameters.h"
#include "CIntegratorOptions.h"
#include "CKvSimMgr.h"
#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <cerrno>
#include <limits>
#include <stdexcept>

namespace baselib {

double ReadEndTime(ISimObjectCreator* creator, const std::string& objectName) {
    const auto* registry = creator->FindSharedResource<CKvSimMgr>("CKvSimMgr");
    const auto* options =
        registry == nullptr
            ? nullptr
            : static_cast<CIntegratorOptionsBase*>(registry->GetResource("CIntegratorOptions"));
    // Catches a missing registry as well as a registry without the options.
    if (options == nullptr)
        creator->RaiseError("The integrator options (shared resource CIntegratorOptions) are "
                            "not available, so the end time is unknown");
    std::vector<std::string> pieces = SplitString(options->outputTimes, ",", false);
    for (std::string& piece : pieces)
        TrimRight(piece);
    if (pieces.empty())
        creator->RaiseError(objectName + ": Malformed output string in integrator options");
    // Turns INF into inf; the error messages below quote the piece as it was before this step.
    const std::string last = RemoveWhitespace(ToLower(pieces.back()));
    // Only the exact text inf is matched here; other spellings go on to the number conversion.
    if (last == "inf")
        return std::numeric_limits<double>::infinity();
    try {
        return StandardStringToDouble(last);
    } catch (const std::out_of_range&) {
        creator->RaiseError("The end time '" + MessageExcerpt(pieces.back()) +
                            "' of the output times (TOUTPUT) is out of the range of a double");
    } catch (const std::invalid_argument&) {
        creator->RaiseError("The end time '" + MessageExcerpt(pieces.back()) +
                            "' of the output times (TOUTPUT) is not a number");
    }
    return 0.0; // not reached: RaiseError throws
}

} // namespace baselib
