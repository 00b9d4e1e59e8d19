#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

class CPrintDuringExec;
class ISimObjectCreator;

// Ogre aborts the process on a position, orientation, scale, vertex or bounding box that
// is not finite (NaN or infinite, also after the cast to single precision that Ogre
// stores). A drawing object keeps one guard, checks the values of a frame before it hands
// any of them to Ogre and skips that frame's update when one fails: the drawing keeps its
// last frame while the values are not finite. The first such frame is reported once, as a
// warning naming the object; the run goes on, since the drawing is no part of the results.
class FiniteDrawGuard {
public:
    // True when value can reach Ogre: finite in single precision.
    static bool Drawable(double value);
    static bool Drawable(const double* values, size_t count);
    static bool Drawable(const float* values, size_t count);

    // Takes the engine's logger for the warning; called from RenderInit. Without a logger
    // (an object tested on its own) frames are skipped without a word.
    void Attach(ISimObjectCreator* creator, const std::string& objectName);

    // True when every value is drawable; otherwise the warning (the first time only) and
    // false: the caller skips this frame's update.
    bool Check(double T, const double* values, size_t count);
    bool Check(double T, std::initializer_list<double> values);
    // For a caller that checked on its own: drawable passes through, false is reported.
    bool Check(double T, bool drawable);
    // The same for values of the set-up (a scale from the parameters) in RenderInit.
    bool CheckSetUp(std::initializer_list<double> values);

    bool Warned() const { return warned_; }

private:
    bool Report(bool drawable, const std::string& when);

    CPrintDuringExec* logger_ = nullptr; // borrowed, the engine's
    std::string object_;
    bool warned_ = false;
};
