#pragma once

#include "SimObject.h"
#include "filters/Filters.h"

#include <memory>
#include <string>
#include <vector>

class ISignalPort;
class ValuesDisplayOverlay;

// Signal values as text in a box on the 3-D view, one line per signal "Signal" + k
// (size, prefix, fmt value format, suffix, optional multiplier), each read from the input
// "In" + k and smoothed over the last "FilterFrames" frames. No states; nothing happens
// during integration.
class CValuesDisplay : public SimObject {
public:
    CValuesDisplay(std::string name_, ISimObjectCreator* creator);
    ~CValuesDisplay() override;

    void OdeFcn(double /*T*/, const double* /*X*/, double* /*dXdT*/, bool /*flag*/) override {
        NoteEmptyOdeFcn();
    }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // Reads the inputs, smooths them and formats the text shown for this frame. A value
    // format fmt rejects is a parameter error at construction already; here it would
    // raise an error naming the object and the signal.
    std::string FrameText(double T, const double* X);
    const std::vector<std::string>& LineTemplates() const { return templates; }

    // Bounds far above any display: values of one signal, frames of the moving average, the
    // values the filter holds in all (frames times values), and the width or precision a
    // value format may ask for, which fmt would otherwise honour by the gigabyte.
    static constexpr int kMaxSignalSize = 1000;
    static constexpr int kMaxFilterFrames = 100000;
    static constexpr double kMaxFilterValues = 1e7;
    static constexpr long kMaxFormatWidth = 1000;

private:
    std::string FormatErrorText(int signal, const char* reason) const;

    struct Signal {
        int size;
        std::string prefix;
        std::string format;
        std::string suffix;
        double multiplier;
    };

    std::vector<Signal> signals;
    std::vector<ISignalPort*> inputs;
    std::vector<int> sizes;
    int totalSize = 0;
    std::vector<double> buffer;
    std::vector<double> multipliers; // per value
    std::vector<std::string> templates;
    int FilterFrames;
    double DisplayBox[4];
    std::string Material;
    nrv::filters::FIR filter;
    std::unique_ptr<ValuesDisplayOverlay> overlay;
};
