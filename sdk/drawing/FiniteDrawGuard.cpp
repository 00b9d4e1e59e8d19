/*
 * Tests whether numbers stay finite in single precision and turns a failure into false plus at
 * most one warning per guard. The Check overloads and CheckSetUp all end in Report, which shares
 * one flag between set-up and frames: a warning about the set-up silences later ones. Attach
 * belongs before the first check, because a failure without a logger uses up the warning too.
 */
#include "FiniteDrawGuard.h"

#include "CPrintDuringExec.h"
#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <cfloat>
#include <cmath>

// 1e38 passes, while 1e39 exceeds FLT_MAX (about 3.4e38) and fails.
bool FiniteDrawGuard::Drawable(double value) {
    // NaN fails the comparison; a double beyond the float range becomes infinite in Ogre.
    return std::fabs(value) <= static_cast<double>(FLT_MAX);
}

// An empty array is drawable, and values is then not read.
bool FiniteDrawGuard::Drawable(const double* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!Drawable(values[i]))
            return false;
    return true;
}

bool FiniteDrawGuard::Drawable(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

void FiniteDrawGuard::Attach(ISimObjectCreator* creator, const std::string& objectName) {
    object_ = objectName;
    logger_ = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
}

bool FiniteDrawGuard::Check(double T, const double* values, size_t count) {
    return Check(T, Drawable(values, count));
}

bool FiniteDrawGuard::Check(double T, std::initializer_list<double> values) {
    return Check(T, Drawable(values.begin(), values.size()));
}

// The short circuit means that a good frame formats no text.
bool FiniteDrawGuard::Check(double T, bool drawable) {
    return drawable || Report(false, "at T = " + FormatDouble("%g", T) + " s");
}

bool FiniteDrawGuard::CheckSetUp(std::initializer_list<double> values) {
    return Report(Drawable(values.begin(), values.size()), "in its set-up");
}

bool FiniteDrawGuard::Report(bool drawable, const std::string& when) {
    if (drawable)
        return true;
    if (!warned_ && logger_ != nullptr)
        logger_->Print("Simobject <" + object_ + ">: a position, direction or size to draw is " +
                           "not finite " + when +
                           "; its drawing keeps its last frame while it is not.",
                       LogLevel::kWarning);
    warned_ = true;
    return false;
}
