#include "CsvOutput.h"

#include "CLocale.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"

#include <cstdio>

CsvOutput::CsvOutput(CPrintDuringExec* logger) : logger_(logger) {}

void CsvOutput::SetColumns(std::vector<OutputSelectionEntry> entries) {
    entryCount_ = static_cast<int>(entries.size());
    columnCount_ = 0;
    header_.clear();
    if (entries.empty())
        return;
    header_ = "Time;";
    for (const auto& e : entries)
        for (int k = 0; k < e.width; ++k) {
            header_ += e.objectName + ";";
            ++columnCount_;
        }
    header_ += "\n;";
    for (const auto& e : entries)
        for (int k = 0; k < e.width; ++k)
            header_ += e.elementName + "_" + IntToString(k) + ";";
    header_ += "\n";
    // A row is at most the column count plus the time of "%e;" fields (<= 16 characters
    // for finite values, a little more for "-nan"): reserve once, never grow per row.
    row_.reserve(static_cast<size_t>(columnCount_ + 1) * 24);
}

void CsvOutput::Emit(const char* text, uint16_t lineEnds) {
    if (failed_)
        return;
    if (!logger_->WriteResults(text, lineEnds, false, true)) {
        failed_ = true;
        logger_->LogAndThrow("Writing the results file failed: the disk may be full or the "
                             "file was removed. Results from this time on are lost.");
    }
}

// The header's last line end is written as one, which flushes it to the file: it stands
// there before any row, also when none follows.
void CsvOutput::WriteHeader() {
    if (header_.empty())
        return;
    Emit(header_.substr(0, header_.size() - 1).c_str(), 1);
}

void CsvOutput::WriteRow(double T, const double* values) {
    // A selection of parts that hold no value (a port of width 0) still has its header and
    // a row of the time at every output time; only an empty selection writes nothing.
    if (entryCount_ == 0)
        return;
    CLocaleScope numbersInCLocale;
    row_.clear();
    char field[200];
    std::snprintf(field, sizeof field, "%e;", T);
    row_ += field;
    for (int i = 0; i < columnCount_; ++i) {
        std::snprintf(field, sizeof field, "%e;", values[i]);
        row_ += field;
    }
    Emit(row_.c_str(), 1);
}
