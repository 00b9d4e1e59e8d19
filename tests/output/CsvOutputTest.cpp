/*
 * Pins the exact text that CsvOutput sends to the results file of a CPrintDuringExec. The log
 * opens its results file before a CsvOutput is built on it, and the columns are set before a
 * header or row is written. Where the file is read back, an inner block ends first, so that out
 * and then log are destroyed before ReadFile looks at the result.
 */
#include "CsvOutput.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

using testsupport::ReadFile;
using testsupport::ScratchDir;

namespace {

TEST(CsvOutput, HeaderAndRows) {
    ScratchDir dir("csv_rows");
    {
        CPrintDuringExec log(0, -1, "", dir.File("r.txt").c_str());
        log.OpenResultsFile();
        CsvOutput out(&log);
        // Widths 3 and 1 add up to the 4 columns; the object name is repeated over each of them,
        // and the second header line numbers the elements from 0.
        out.SetColumns({{"A", "pos", 3, 0}, {"B", "y", 1, -1}});
        EXPECT_EQ(out.GetColumnCount(), 4);
        out.WriteHeader();
        const double row1[] = {1.0, -2.5, 0.000125, 42};
        out.WriteRow(0.0, row1);
        const double row2[] = {NAN, 1e300, -0.0, 7};
        out.WriteRow(0.5, row2);
    }
    EXPECT_EQ(ReadFile(dir.File("r.txt")),
              "Time;A;A;A;B;\n;pos_0;pos_1;pos_2;y_0;\n"
              "0.000000e+00;1.000000e+00;-2.500000e+00;1.250000e-04;4.200000e+01;\n"
              "5.000000e-01;nan;1.000000e+300;-0.000000e+00;7.000000e+00;\n");
}

TEST(CsvOutput, EmptySelectionWritesNothing) {
    ScratchDir dir("csv_empty");
    {
        CPrintDuringExec log(0, -1, "", dir.File("r.txt").c_str());
        log.OpenResultsFile();
        CsvOutput out(&log);
        out.SetColumns({});
        out.WriteHeader();
        // With no columns there is no value to read, so a null row is allowed, and even the time
        // is left out.
        out.WriteRow(1.0, nullptr);
    }
    EXPECT_EQ(ReadFile(dir.File("r.txt")), "");
}

// A selection of a port of width 0 has its header and a row of the time at every output
// time, so that the file shows how far the run came.
TEST(CsvOutput, SelectionWithoutValuesWritesTheTimes) {
    ScratchDir dir("csv_no_values");
    {
        CPrintDuringExec log(0, -1, "", dir.File("r.txt").c_str());
        log.OpenResultsFile();
        CsvOutput out(&log);
        out.SetColumns({{"Link", "MessagesReceived", 0, -1}});
        EXPECT_EQ(out.GetColumnCount(), 0);
        out.WriteHeader();
        out.WriteRow(0.0, nullptr);
        out.WriteRow(0.5, nullptr);
    }
    EXPECT_EQ(ReadFile(dir.File("r.txt")), "Time;\n;\n0.000000e+00;\n5.000000e-01;\n");
}

// A full disk must stop the run with an error, not lose results silently.
TEST(CsvOutput, WriteFailureIsReported) {
    testsupport::CoutCapture quiet;
    CPrintDuringExec log(0, 1, "", "/dev/full");
    log.OpenResultsFile();
    CsvOutput out(&log);
    out.SetColumns({{"A", "x", 1, 0}});
    const double v = 1.0;
    // A buffered stream can accept the first rows without an error. 10000 rows of at least 27
    // characters are meant to outgrow the buffer, so that the failure shows while writing.
    EXPECT_THROW(
        {
            out.WriteHeader();
            for (int i = 0; i < 10000; ++i)
                out.WriteRow(i, &v);
        },
        CExceptions);
    EXPECT_NE(quiet.Text().find("ERROR!       Writing the results file failed"), std::string::npos);
}

TEST(CsvOutput, RowsIgnoreProcessLocale) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no comma-decimal locale installed";
    ScratchDir dir("csv_locale");
    {
        CPrintDuringExec log(0, -1, "", dir.File("r.txt").c_str());
        log.OpenResultsFile();
        CsvOutput out(&log);
        out.SetColumns({{"A", "x", 1, 0}});
        const double v = 0.5;
        out.WriteRow(1.5, &v);
    }
    // The locale belongs to the whole process, so it is put back before later tests run. Under the
    // German one, 0.5 could come out as "5,000000e-01".
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(ReadFile(dir.File("r.txt")), "1.500000e+00;5.000000e-01;\n");
}

} // namespace
