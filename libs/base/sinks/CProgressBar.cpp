/*
 * Ties the life of a console bar to the run: the final set-up reads the end time and builds the
 * bar, and a state update that comes before it does nothing.
 */
#include "CProgressBar.h"

#include "ReadEndTime.h"
#include "StringUtils.h"

CProgressBar::CProgressBar(std::string name_, ISimObjectCreator*) : SimObject(std::move(name_)) {}

void CProgressBar::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    endTime = baselib::ReadEndTime(creator, name);
    // The old bar gives std::cout back before a new one takes it.
    bar.reset();
    bar = std::make_unique<ConsoleProgressBar>(endTime, "Progress towards simulation end time: " +
                                                            FormatDouble("%f", endTime));
}

void CProgressBar::StateUpdate(double T, const double*, IStateUpdater*) {
    if (bar)
        bar->Update(T);
}
