/*
 * Records a signal as text. The constructor claims the file name and registers the port, the final
 * set-up opens the file and writes the header, and OdeFcn appends rows to the same stream. Without
 * an open file OdeFcn drops the row, so the set-up has to come first.
 */
#include "CSVSink.h"

#include "CLocale.h"
#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "RunFiles.h"
#include "StringUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The stream's default notation for doubles: general, 6 significant digits.
void AppendNumber(std::string& line, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    line += text;
}

} // namespace

CSVSink::CSVSink(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->GetStringDefault("FileName", &fileName, name + ".csv");
    ClaimOutputFile(creator, name, "FileName", fileName);
    creator->GetInt("PortWidth", &PortWidth);
    // The header and every row name at least one value column.
    if (PortWidth < 1)
        creator->RaiseParameterError("PortWidth",
                                     "Must be 1 or more, got " + IntToString(PortWidth));
    RequireCountAtMost(*creator, "PortWidth", PortWidth, kMaxPortWidth);
    creator->RegisterInputPort("In", PortWidth, &in);
}

void CSVSink::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    // Closes an earlier stream before the path is opened again; if that open fails, the member
    // stays null.
    file.reset();
    // A leftover errno would otherwise be reported as the cause of this failure.
    errno = 0;
    auto stream = std::make_unique<std::ofstream>(fileName, std::ios::out | std::ios::trunc);
    if (!stream->is_open()) {
        const int error = errno;
        creator->RaiseError("Cannot open the file <" + ShownPath(fileName) + "> for writing" +
                            (error != 0 ? std::string(": ") + std::strerror(error) : ""));
    }
    file = std::move(stream);
    std::string header = "T,";
    // With PortWidth 2 and out.csv the header is T,out.csv_0,out.csv_1; the last column stands
    // outside the loop because a line end follows it, not a comma.
    for (int i = 0; i + 1 < PortWidth; ++i)
        header += fileName + "_" + IntToString(i) + ",";
    header += fileName + "_" + IntToString(PortWidth - 1) + "\n";
    *file << header;
}

void CSVSink::OdeFcn(double T, const double* X, double*, bool flag) {
    if (!flag || !file)
        return;
    const double* v = in->GetValues(T, X);
    // snprintf takes the decimal mark from the locale, and a comma there would split one value
    // into two columns.
    CLocaleScope locale;
    line.clear();
    AppendNumber(line, T);
    for (int i = 0; i < PortWidth; ++i) {
        line += ',';
        AppendNumber(line, v[i]);
    }
    line += '\n';
    file->write(line.data(), static_cast<std::streamsize>(line.size()));
}
