/*
 * Shows filtered signal values as formatted text over the rendered view. The constructor reads the
 * signal descriptions, checks their sizes and formats, and flattens them into parallel arrays that
 * the formatter uses. In each frame RenderUpdate calls FrameText, which gathers the inputs into
 * one buffer, filters it and formats it, and then passes the text to the overlay. The buffer's
 * order, signal by signal, must match sizes and multipliers throughout.
 */
#include "display/CValuesDisplay.h"

#include "CExceptions.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "display/ValuesDisplayOverlay.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

namespace {

// The largest number written in the replacement fields of an fmt format ("{:>12.3f}" gives
// 12): widths and precisions, and the small argument numbers. Escaped braces are text.
long LargestFieldNumber(const std::string& format) {
    long largest = 0;
    int depth = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // Doubled braces count as escapes only outside a field. Inside one, as at the end of
        // "{:{}}", the two braces close two levels.
        if (depth == 0 && (c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // A stray closing brace must not push the depth below zero, or the next field would be
            // taken for text.
            depth = std::max(0, depth - 1);
        } else if (depth > 0 && std::isdigit(static_cast<unsigned char>(c))) {
            long value = 0;
            // The cap keeps value * 10 from overflowing, however many digits the format contains.
            for (; i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])); ++i)
                value = std::min(value * 10 + (format[i] - '0'), 1000000000000L);
            largest = std::max(largest, value);
            // The inner loop stops one past the last digit and the outer loop advances again.
            // Without this step back the character after the number would be skipped, and in
            // "{:12}" that is the closing brace.
            --i;
        }
    }
    return largest;
}

} // namespace

CValuesDisplay::CValuesDisplay(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    int count = 0;
    // Signals are numbered from 1 without gaps: the first missing or empty one ends the count, so
    // with Signal1, Signal2 and Signal4 given only two are shown.
    while (creator->GetParameterSize("Signal" + IntToString(count + 1)) > 0)
        ++count;
    creator->GetIntDefault("FilterFrames", &FilterFrames, 30);
    RequireCount(*creator, "FilterFrames", FilterFrames, 1, kMaxFilterFrames);
    if (creator->GetParameterSize("DisplayBox") != 4)
        creator->RaiseParameterError("DisplayBox",
                                     "This parameter should have four elements: x and y position "
                                     "for upper left corner, width and height in ratio of screen "
                                     "size.");
    creator->GetDoubleArray("DisplayBox", DisplayBox, 4, nullptr);
    creator->GetStringDefault("Material", &Material, "");
    // Sized once for all signals, since the loop hands out the addresses of these elements.
    inputs.assign(static_cast<size_t>(count), nullptr);
    for (int k = 0; k < count; ++k) {
        const std::string parameter = "Signal" + IntToString(k + 1);
        std::vector<std::string> elements;
        creator->GetStringArray(parameter, &elements);
        if (elements.size() != 4 && elements.size() != 5)
            creator->RaiseParameterError(parameter,
                                         "This parameter should have elements: Signal size, "
                                         "prefix string, value format, suffix string (typically "
                                         "unit) and optionally a multiplier factor.");
        Signal s{StringToInt(elements[0]), elements[1], elements[2], elements[3],
                 elements.size() == 5 ? StringToDouble(elements[4]) : 1.0};
        if (s.size < 1 || s.size > kMaxSignalSize)
            creator->RaiseParameterError(parameter, "the signal size must be from 1 to " +
                                                        IntToString(kMaxSignalSize) + ", got " +
                                                        IntToString(s.size));
        // A few characters of format can request a huge output, so the width is limited before the
        // format is first applied below.
        const long width = LargestFieldNumber(s.format);
        if (width > kMaxFormatWidth)
            creator->RaiseParameterError(parameter,
                                         "the value format \"" + s.format +
                                             "\" asks for a width or precision of " +
                                             std::to_string(width) + " characters, more than the " +
                                             std::to_string(kMaxFormatWidth) + " allowed");
        creator->RegisterInputPort("In" + IntToString(k + 1), s.size,
                                   &inputs[static_cast<size_t>(k)]);
        signals.push_back(s);
        sizes.push_back(s.size);
        totalSize += s.size;
        // The factor is repeated for each value so that it can be indexed like the buffer. A
        // signal of size 3 with factor 1 followed by one of size 1 with factor 0.001 gives 1, 1,
        // 1, 0.001.
        multipliers.insert(multipliers.end(), static_cast<size_t>(s.size), s.multiplier);
    }
    std::vector<std::string> prefixes, formats, suffixes;
    for (const Signal& s : signals) {
        prefixes.push_back(s.prefix);
        formats.push_back(s.format);
        suffixes.push_back(s.suffix);
    }
    templates = ValuesDisplayOverlay::LineTemplates(prefixes, formats, suffixes);
    // The product is formed in double, so it cannot overflow an int before it is compared with the
    // limit.
    RequireSize(*creator, "FilterFrames", static_cast<double>(FilterFrames) * totalSize,
                kMaxFilterValues, "filtered values (frames times values)");
    filter.Init(totalSize, FilterFrames, 0, nullptr);
    buffer.assign(static_cast<size_t>(totalSize), 0.0);
    // fmt accepts or rejects a format whatever the values, so a bad one is reported now,
    // while the model is built, and not from the first frame of the view.
    int signal = 0;
    try {
        // A trial run on the zeroed buffer. Format reports through signal which entry it was
        // working on, counted from zero, hence the + 1 in the parameter name.
        ValuesDisplayOverlay::Format(templates, sizes, multipliers, buffer.data(), &signal);
    } catch (const fmt::format_error& e) {
        creator->RaiseParameterError("Signal" + IntToString(signal + 1),
                                     FormatErrorText(signal, e.what()));
    }
}

std::string CValuesDisplay::FormatErrorText(int signal, const char* reason) const {
    return "the value format \"" + signals[static_cast<size_t>(signal)].format +
           "\" cannot be applied: " + reason;
}

CValuesDisplay::~CValuesDisplay() = default;

// Each call adds a sample to the filter, so it belongs to one frame and must not be called just to
// look at the text. The smoothing spans a number of frames, not a fixed time.
std::string CValuesDisplay::FrameText(double T, const double* X) {
    size_t v = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
        const double* values = inputs[k]->GetValues(T, X);
        for (int i = 0; i < sizes[k]; ++i)
            buffer[v++] = values[i];
    }
    // The new sample goes in first so that the filtered result includes the current frame. The
    // same buffer then receives that result, replacing the raw values.
    filter.AddSample(buffer.data());
    filter.Filter(buffer.data());
    int signal = 0;
    try {
        return ValuesDisplayOverlay::Format(templates, sizes, multipliers, buffer.data(), &signal);
    } catch (const fmt::format_error& e) {
        // The creator is not at hand while rendering, so the object and parameter names are put
        // into the message here.
        throw CExceptions("Simobject <" + name + ">, Parameter <Signal" + IntToString(signal + 1) +
                          ">: " + FormatErrorText(signal, e.what()));
    }
}

void CValuesDisplay::RenderInit(Ogre::Root* root, ISimObjectCreator*) {
    overlay = std::make_unique<ValuesDisplayOverlay>(root, DisplayBox, Material, templates, sizes,
                                                     multipliers);
}

void CValuesDisplay::RenderUpdate(double T, const double* X) {
    // The text is built even when there is no overlay, which keeps the filter supplied and still
    // raises format errors.
    const std::string text = FrameText(T, X);
    if (overlay != nullptr)
        overlay->SetText(text);
}
