#include "CProgress.h"

#include "CLocale.h"
#include "ReadEndTime.h"
#include "RunFiles.h"

#include <cmath>
#include <cstdio>
#include <limits>

CProgress::CProgress(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), endTime(std::numeric_limits<double>::infinity()) {
    creator->GetStringDefault("OutputFile", &fileName, "korvo_progress");
    ClaimOutputFile(creator, name, "OutputFile", fileName);
}

void CProgress::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    endTime = baselib::ReadEndTime(creator, name);
}

std::string CProgress::ProgressText(double T, double endTime) {
    if (std::isinf(endTime) && endTime > 0.0)
        return "0.00";
    // A run that ends at or before its start is complete from the first step on.
    if (!(endTime > 0.0))
        return "100";
    // Hundredths of a percent, halves away from zero; + 0.0 turns -0 into 0.
    const double percent = std::round(T / endTime * 10000.0) / 100.0 + 0.0;
    char text[32];
    CLocaleScope locale;
    std::snprintf(text, sizeof text, "%.5g", percent);
    return text;
}

void CProgress::OdeFcn(double T, const double*, double*, bool flag) {
    if (!flag)
        return;
    const std::string text = ProgressText(T, endTime);
    // A file that cannot be opened is skipped: the run matters more than its progress note.
    if (std::FILE* file = std::fopen(fileName.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}
