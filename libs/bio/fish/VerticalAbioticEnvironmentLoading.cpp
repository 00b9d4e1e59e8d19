// Loading of the water column: parameters, the table file, the hourly data set with its
// light table, the start time and the light sources.
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "CivilDate.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "SplitDataLine.h"
#include "StringUtils.h"
#include "VerticalAbioticEnvironment.h"
#include "WorkingDirectory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The hourly data set: 30 layers of 0.5 m from 0.5 m down, one column per hour.
const int kHourlyLayers = 30;
// With 30 layers from 0.5 m the deepest one lies at 0.5 + 29 * 0.5 = 15 m, the lower anchor that
// CompleteLayers needs.
const double kHourlyDepthStep = 0.5;   // [m]
const double kHourlyFirstDepth = 0.5;  // [m]
// Becomes dt for the hourly set, and ComputeLightTable derives its steps per day from it: 86400 /
// 3600 = 24.
const double kHourlyTimeStep = 3600.0; // [s]
const int kHoursPerDay = 24;
const int kLightLines = 901; // solar elevations 0.0 ... 90.0 deg in steps of 0.1

// A calendar date that compares chronologically, year first, then month, then day. It does not
// check that month and day exist.
struct Date {
    int year, month, day;
    bool operator<(const Date& o) const {
        return year != o.year ? year < o.year : month != o.month ? month < o.month : day < o.day;
    }
};

// YYYY?MM?DD: the year in characters 0-3, the month in 5-6, the day in 8-9.
Date ReadDate(const std::string& text) {
    return {StringToInt(text.substr(0, 4)), StringToInt(text.substr(5, 2)),
            StringToInt(text.substr(8, 2))};
}

// Builds the error without throwing it, so the call site shows the throw. Line numbers count from
// 1.
std::runtime_error LineError(int line, const std::string& what) {
    return std::runtime_error("line " + std::to_string(line) + ": " + what);
}

// A number of a data row; text that is no number reads as 0, but a NaN or an infinity (or a
// value beyond the range of a double) would reach every fish that swims through the cell.
double FiniteField(const std::string& field, int line, size_t column, const std::string& what) {
    // The column argument counts from 0 and is reported from 1.
    const double value = StringToDouble(field);
    if (!std::isfinite(value))
        throw std::runtime_error("line " + std::to_string(line) + ", column " +
                                 std::to_string(column + 1) + " (" + what + "): \"" + field +
                                 "\" is not a finite number");
    return value;
}

// Opens an environmental file for parse(in): a file that does not open, or a parse that
// throws, ends the set-up with a message that names the file.
template <class Parse>
void ParseEnvironmentFile(ISimObjectCreator* creator, const std::string& name,
                          const std::string& path, Parse parse) {
    std::ifstream in(path);
    if (!in.is_open())
        creator->RaiseError(name + " could not open environmental file: " + ShownPath(path) +
                            " for parsing");
    creator->Info("Environmental file: " + path + " opened for parsing....");
    try {
        parse(in);
    } catch (const std::exception& e) {
        creator->RaiseError("Error parsing file: " + path + ": " + e.what());
    }
}

} // namespace

// Loads everything in an order that matters: the log first, as ComputeLightTable reports through
// it, then the tables and the first profile set, and after those the copy, the start time and the
// lamps.
VerticalAbioticEnvironment::VerticalAbioticEnvironment(std::string name_,
                                                       ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    log.Attach(name, creator);
    std::string folder, files;
    bool isPath = true;
    creator->GetStringDefault("InputFilePath", &folder,
                              CurrentDirectory(".") + "/../resources/bio/environment/");
    // Despite its name this is a switch: true takes InputFiles as a complete path, false looks the
    // file up below the input folder. It has no effect on the hourly set.
    creator->GetBoolDefault("InputFileName", &isPath, true);
    creator->GetStringDefault("InputFiles", &files, "Quorvald_2007_environment_2004_02_28_new.txt");
    // The text ".txt" anywhere in InputFiles selects the table format; any other value is taken as
    // the name of an hourly data set.
    if (files.find(".txt") != std::string::npos)
        LoadTableFile(creator, files, isPath, folder);
    else
        LoadHourlyDataSet(creator, files, folder);
    // Both sets must have their full size before the run, since StateUpdate writes into the spare
    // one without resizing it. The copy also gives it valid values from the start.
    profiles[1] = profiles[0];
    ReadStartTime(creator);
    creator->SetSharedResource("VerticalAbioticEnvironment", this);
    ReadLightSources(creator);
}

VerticalAbioticEnvironment::~VerticalAbioticEnvironment() = default;

// Settles the path of the table file, then parses it.
void VerticalAbioticEnvironment::LoadTableFile(ISimObjectCreator* creator, const std::string& files,
                                               bool isPath, const std::string& folder) {
    std::string path;
    if (isPath) {
        path = files;
        // Tried beforehand so that a wrong path gets its own message instead of the general one
        // about parsing.
        if (!std::ifstream(path).is_open())
            creator->RaiseError("Indicated environmental file not found: " + ShownPath(path));
    } else {
        std::string subfolder, file = files;
        // A part of the file name decides the subfolder, and the first match counts.
        if (files.find("Quorvald") != std::string::npos) {
            subfolder = "Quorvald_et_al_2007/";
        } else if (files.find("Tesselin") != std::string::npos) {
            subfolder = "Tesselin_et_al_2006/";
        } else if (files.find("dummy_env") != std::string::npos) {
            subfolder = "generated_dummy_environments/";
        } else {
            // An unrecognised name does not stop the set-up: both the subfolder and the file fall
            // back to the default.
            creator->Info("Indicated environmental file not found. Using default values...");
            subfolder = "Quorvald_et_al_2007/";
            file = "Quorvald_2007_environment_2004_02_28_new.txt";
        }
        path = folder + subfolder + file;
    }
    ParseEnvironmentFile(creator, name, path, [&](std::istream& in) { ParseTableFile(in); });
}

// Reads three header lines (type names, the two steps, the two counts) and then one row per layer
// and time column with a field per type. The rows are collected first, and only when their number
// matches the header are depths, tables and the first profiles built from them.
void VerticalAbioticEnvironment::ParseTableFile(std::istream& in) {
    std::string line;
    if (!ReadTextLine(in, line))
        throw LineError(1, "the file is empty");
    const std::vector<std::string> names = SplitDataLine(line, "\t");
    if (names.empty())
        throw LineError(1, "no data-type names");
    for (const std::string& n : names)
        dataTypes.emplace(n, static_cast<int>(dataTypes.size()) + 1);
    const int types = static_cast<int>(names.size());

    // "a<tab>b": the text before the first tab and the text after it.
    const auto pair = [&](int number, std::string& a, std::string& b) {
        if (!ReadTextLine(in, line))
            throw LineError(number, "missing");
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            throw LineError(number, "two fields separated by a tab expected, got \"" + line + "\"");
        a = line.substr(0, tab);
        // Everything after the first tab goes to b, further tabs included.
        b = line.substr(tab + 1);
    };
    std::string a, b;
    pair(2, a, b);
    dt = StringToDouble(a);
    dz = StringToDouble(b);
    pair(3, a, b);
    nt = StringToInt(a);
    nd = StringToInt(b);
    // The negated comparisons reject NaN together with zero and negative steps. StateUpdate and
    // getValueAndGradient divide by these values.
    if (!(dt > 0.0) || !(dz > 0.0) || !std::isfinite(dt) || !std::isfinite(dz))
        throw LineError(2, "the time step and the depth step must be positive, got " +
                               DoubleToString(dt, 6) + " and " + DoubleToString(dz, 6));
    if (nt < 1 || nd < 1)
        throw LineError(3, "the numbers of time columns and depth layers must be at least 1, "
                           "got " +
                               std::to_string(nt) + " and " + std::to_string(nd));

    // Rows run layer by layer within a time column. The header's counts size nothing
    // before the rows are there: a file promising more than it holds fails on its length.
    const int64_t expected = int64_t{nt} * nd;
    // One growing vector per type. The expected count is 64 bits wide because the product of two
    // int counts can exceed an int.
    std::vector<std::vector<double>> columns(static_cast<size_t>(types));
    int64_t rows = 0;
    while (ReadTextLine(in, line)) {
        const int number = static_cast<int>(rows + 4);
        // Tested before the row is stored, so the vectors never grow past the promised count.
        if (rows == expected)
            throw LineError(number, "more rows than the " + std::to_string(expected) + " of " +
                                        std::to_string(nt) + " time columns of " +
                                        std::to_string(nd) + " layers");
        const std::vector<std::string> fields = SplitDataLine(line, "\t");
        // Fields beyond the named types are ignored; too few are an error.
        if (static_cast<int>(fields.size()) < types)
            throw LineError(number, std::to_string(fields.size()) + " fields, " +
                                        std::to_string(types) + " expected");
        for (int f = 0; f < types; ++f)
            columns[size_t(f)].push_back(
                FiniteField(fields[size_t(f)], number, size_t(f), names[size_t(f)]));
        ++rows;
    }
    if (rows < expected)
        throw std::runtime_error(std::to_string(rows) + " rows, " + std::to_string(expected) +
                                 " expected for " + std::to_string(nt) + " time columns of " +
                                 std::to_string(nd) + " layers");

    // In this format the first layer lies at the surface, depth 0.
    depths.resize(size_t(nd));
    for (int i = 0; i < nd; ++i)
        depths[size_t(i)] = i * dz;
    tables.assign(size_t(types), std::vector<double>(size_t(expected)));
    profiles[0].assign(size_t(types) * size_t(nd), 0.0);
    for (int f = 0; f < types; ++f) {
        const std::vector<double>& values = columns[size_t(f)];
        std::vector<double>& table = tables[size_t(f)];
        // Turns the file's order, layers within a time column, into the table's order, time
        // columns within a layer. With 2 columns of 3 layers, row 3 is time 1 at layer 0 and goes
        // to table position 1. StateUpdate then finds the two columns it blends side by side.
        for (int j = 0; j < nt; ++j)
            for (int i = 0; i < nd; ++i)
                table[size_t(i) * size_t(nt) + size_t(j)] =
                    values[size_t(j) * size_t(nd) + size_t(i)];
        // The first nd rows are time column 0, which the fish see until the first StateUpdate that
        // refreshes the profiles.
        for (int i = 0; i < nd; ++i)
            profiles[0][size_t(f) * size_t(nd) + size_t(i)] = values[size_t(i)];
    }
}

// Checks the dates, sizes the tables, computes the light for all days and then reads one
// temperature file per day. The sizes have to be set before ComputeLightTable and the parsers run,
// as these index by nd and nt.
void VerticalAbioticEnvironment::LoadHourlyDataSet(ISimObjectCreator* creator, std::string files,
                                                   const std::string& folder) {
    std::string startText, endText;
    creator->GetString("StartDate", &startText);
    creator->GetString("EndDate", &endText);
    // Ten characters are the least that ReadDate's fixed positions need; only the length is
    // checked here, not the separators.
    for (const auto& [parameter, text] :
         {std::pair<const char*, const std::string&>{"StartDate", startText}, {"EndDate", endText}})
        if (text.size() < 10)
            creator->RaiseParameterError(parameter, "a date of ten characters, YYYY-MM-DD, is "
                                                    "expected, got \"" +
                                                        text + "\"");
    // An unknown data set is replaced by the default one with a message, not an error.
    if (files.find("Nautrel/Brinmarsh") == std::string::npos) {
        creator->Info("Indicated group of environmental files not found. Using default values...");
        files = "Nautrel/Brinmarsh";
    }
    const std::string dataFolder = folder + files + "/hourly_temp_and_light/";

    const Date start = ReadDate(startText), end = ReadDate(endText);
    // Both limits are allowed as dates themselves. They also keep start and end within the same
    // year, which the days of the year below depend on.
    if (start < Date{2012, 3, 25} || Date{2012, 10, 3} < end)
        creator->RaiseError("Error: start date set too early for NAUTREL ZEL case. Please keep "
                            "dates between 2012.03.25 and 2012.10.03");
    // Equal dates pass and give a run of one day.
    if (end < start)
        creator->RaiseError("Error: end date set before start date for NAUTREL ZEL case. Please "
                            "keep dates chronological");
    const int64_t first = Fish::DaysFromCivil(start.year, start.month, start.day);
    const int64_t last = Fish::DaysFromCivil(end.year, end.month, end.day);
    // Both end dates count: 25 to 27 March gives 3 days and 72 time columns.
    const int days = static_cast<int>(last - first + 1);

    // The indices tie the names to tables[0] and tables[1], which the code below addresses
    // directly.
    dataTypes = {{"Temperature", 1}, {"Light", 2}};
    dz = kHourlyDepthStep;
    dt = kHourlyTimeStep;
    nd = kHourlyLayers;
    nt = kHoursPerDay * days;
    depths.resize(size_t(nd));
    for (int i = 0; i < nd; ++i)
        depths[size_t(i)] = kHourlyFirstDepth + kHourlyDepthStep * i;
    tables.assign(2, std::vector<double>(size_t(nd) * size_t(nt), 0.0));
    profiles[0].assign(2 * size_t(nd), 0.0);

    // The day of the year with leading zeros, which stoi reads as decimal: 25 March 2012 is "085"
    // and gives 85.
    const int firstDay = std::stoi(Fish::FormatDay(first, "%j"));
    const int lastDay = std::stoi(Fish::FormatDay(last, "%j"));
    // Covers the same days as the table's columns, since lastDay - firstDay + 1 equals days within
    // one year.
    ComputeLightTable(63.0, 0.1, 3.0, firstDay, lastDay, tables[1],
                      folder + "dynamic_model_input/");
    // Light is the second type, so its profile starts nd entries into the set. The temperature
    // part is filled while day 0 is parsed.
    for (int i = 0; i < nd; ++i)
        profiles[0][size_t(nd + i)] = tables[1][size_t(i) * size_t(nt)];

    for (int d = 0; d < days; ++d) {
        const std::string stem = dataFolder + Fish::FormatDay(first + d, "%Y_%m_%d");
        std::string path = stem + "_TemperatureDataReplacement.txt";
        // A replacement file takes precedence over the ordinary one of the same day.
        if (!std::ifstream(path).is_open())
            path = stem + "_TemperatureData.txt";
        // CompleteLayers has to follow ParseDailyFile of the same day, because it reads that day's
        // layers and the first header depth. Running both inside the callback puts the file's name
        // on the errors of either.
        ParseEnvironmentFile(creator, name, path, [&](std::istream& in) {
            ParseDailyFile(in, d);
            CompleteLayers(d);
        });
        creator->Info("Enviromental file: " + path + " parsed successfully");
    }
}

// The daily file: nine lines ignored, a header of a label and the depths of the rows
// (", "-separated), two lines ignored, then one row of 24 hourly values (tab-separated)
// per header depth.
void VerticalAbioticEnvironment::ParseDailyFile(std::istream& in, int day) {
    std::string line;
    int number = 0;
    const auto next = [&](const char* what) {
        if (!ReadTextLine(in, line))
            throw LineError(number + 1, std::string("missing, the file ends before ") + what);
        ++number;
    };
    // Each read overwrites line, so after ten of them it holds the header.
    for (int k = 0; k < 10; ++k)
        next("its header in line 10");
    std::vector<std::string> header = SplitDataLine(line, ", ");
    if (header.size() < 2)
        throw LineError(number, "a label and at least one depth expected, got \"" + line + "\"");
    std::vector<double> rowDepths;
    // Field 0 is the label, so the depths start at field 1.
    for (size_t f = 1; f < header.size(); ++f)
        rowDepths.push_back(StringToDouble(header[f]));
    const double first = rowDepths[0];
    std::vector<int> layers;
    for (double depth : rowDepths) {
        // The layer is counted in half metres from the first header depth. With 0.5 m first, 9.5 m
        // gives 9 / 0.5 = 18. A depth between two layers is cut down to the upper one.
        const double u = (depth - first) / kHourlyDepthStep;
        // Negated so that a NaN depth fails as well.
        if (!(depth >= kHourlyFirstDepth && depth <= depths.back()))
            throw LineError(number, "the depth " + DoubleToString(depth, 6) +
                                        " m lies outside the column of 0.5 m to 15 m");
        // A depth smaller than the first one would give a negative index, so the first header
        // depth must be the shallowest.
        if (!(u >= 0.0 && u < nd))
            throw LineError(number, "the depth " + DoubleToString(depth, 6) +
                                        " m lies above the first depth " +
                                        DoubleToString(first, 6) + " m");
        layers.push_back(static_cast<int>(u));
    }
    // The second call's line is dropped too; the data begin with the line after it.
    next("its data rows");
    next("its data rows");

    std::vector<double>& table = tables[0];
    size_t row = 0;
    while (ReadTextLine(in, line)) {
        ++number;
        // Guards the access to layers[row] and rowDepths[row] below.
        if (row == layers.size())
            throw LineError(number, "more data rows than the " + std::to_string(layers.size()) +
                                        " depths of the header");
        const std::vector<std::string> fields = SplitDataLine(line, "\t");
        // Values after the twenty-fourth are ignored.
        if (fields.size() < size_t(kHoursPerDay))
            throw LineError(number, std::to_string(fields.size()) + " fields, 24 hourly values "
                                                                    "expected");
        const size_t layer = size_t(layers[row]);
        // Hour 5 of day 2 lands in time column 24 * 2 + 5 = 53.
        for (int h = 0; h < kHoursPerDay; ++h)
            table[layer * size_t(nt) + size_t(kHoursPerDay * day + h)] = FiniteField(
                fields[size_t(h)], number, size_t(h),
                "hour " + std::to_string(h) + " at " + DoubleToString(rowDepths[row], 6) + " m");
        // Hour 0 of the first day also seeds the initial profile.
        if (day == 0)
            profiles[0][layer] = table[layer * size_t(nt) + size_t(kHoursPerDay * day)];
        ++row;
    }
    // A short file is refused, since the depths without a row would otherwise keep the 0 they were
    // created with.
    if (row < layers.size())
        throw std::runtime_error(std::to_string(row) + " data rows for the " +
                                 std::to_string(layers.size()) + " depths of the header");
    // Handed over to CompleteLayers, which must locate its layers from the same origin as the rows
    // above.
    firstHeaderDepth = first;
}

// Layers the data set does not measure: 9.5 m is the mean of 9 m and 10 m, and 10.5 m to
// 14.5 m lie on the straight line between 10 m and 15 m.
void VerticalAbioticEnvironment::CompleteLayers(int day) {
    // Finds a layer the way ParseDailyFile does. The range is tested before the cast, because a
    // negative or NaN value has no defined conversion to size_t.
    const auto layer = [&](double depth) {
        const double u = (depth - firstHeaderDepth) / dz;
        if (!(u >= 0.0 && u < nd))
            throw std::out_of_range("the first header depth " +
                                    DoubleToString(firstHeaderDepth, 6) + " m puts the layer of " +
                                    DoubleToString(depth, 6) + " m outside the column");
        return size_t(u);
    };
    // With 0.5 m as the first depth these are the layers 17, 18, 19 and 29, the last being the
    // deepest of the column.
    const size_t l9 = layer(9.0), l9h = layer(9.5), l10 = layer(10.0), l15 = layer(15.0);
    std::vector<double>& table = tables[0];
    const size_t columns = size_t(nt);
    // Takes an accessor instead of an array, so the same rule serves a time column of the table
    // and the initial profile. Whatever the file held for the filled layers is overwritten.
    const auto complete = [&](auto at) {
        at(l9h) = 0.5 * (at(l9) + at(l10));
        // Visits the nine depths 10.5 to 14.5; the limit between 14.5 and 15 keeps the measured 15
        // m layer out.
        for (double depth = 10.5; depth < 14.75; depth += 0.5) {
            // At 11 m w is 0.8, so 8 degrees at 10 m and 6 at 15 m give 0.8 * 8 + 0.2 * 6 = 7.6.
            const double w = (15.0 - depth) / 5.0;
            at(layer(depth)) = w * at(l10) + (1.0 - w) * at(l15);
        }
    };
    for (int h = 0; h < kHoursPerDay; ++h) {
        const size_t j = size_t(kHoursPerDay * day + h);
        complete([&](size_t i) -> double& { return table[i * columns + j]; });
    }
    // The initial profile got only the measured layers from the parser and needs the same
    // completion. Temperature is the first type, so layer i is simply entry i.
    if (day == 0)
        complete([&](size_t i) -> double& { return profiles[0][i]; });
}

// Derives the sun's elevation for each step of each day, looks its surface intensity up in the
// file's list and spreads that over depth. The table must already have nd * nt entries, and dt and
// depths must be set.
void VerticalAbioticEnvironment::ComputeLightTable(double latitude, double attenuation,
                                                   double floorIntensity, int firstDay, int lastDay,
                                                   std::vector<double>& table,
                                                   const std::string& folder) {
    const std::string path = folder + "PAR_light_intensities.txt";
    std::ifstream in(path);
    if (!in.is_open())
        log.Fail(name + " could not open file light data for dynamic model : " + ShownPath(path) +
                 " for parsing.");
    log.Info("File with light data for dynamic model: " + path + " opened for parsing....");
    // PAR[i]: the surface intensity at a solar elevation of i/10 degrees.
    std::vector<double> par(kLightLines);
    try {
        std::string line;
        // The line's position stands for the elevation: the first field of each line is required
        // but not read, so the lines have to be in order and complete.
        for (int i = 0; i < kLightLines; ++i) {
            if (!ReadTextLine(in, line))
                throw LineError(i + 1, "missing, " + std::to_string(kLightLines) +
                                           " lines of elevation and intensity expected");
            const std::vector<std::string> fields = SplitDataLine(line, "\t");
            if (fields.size() < 2)
                throw LineError(i + 1, "an elevation and an intensity separated by a tab "
                                       "expected, got \"" +
                                           line + "\"");
            par[size_t(i)] = FiniteField(fields[1], i + 1, 1, "intensity");
        }
    } catch (const std::exception& e) {
        log.Fail("Error parsing file: " + path + ": " + e.what());
    }

    const int steps = static_cast<int>(std::floor(86400.0 / dt));
    const int64_t columns = int64_t{lastDay - firstDay + 1} * steps;
    // Columns past nt would run into the next layer's entries, so a day range too long for the
    // table is refused before anything is written.
    if (table.size() != size_t(nd) * size_t(nt) || columns > nt)
        log.Fail("the light table of " + std::to_string(nt) + " time columns cannot hold " +
                 std::to_string(columns) + " steps of " + std::to_string(lastDay - firstDay + 1) +
                 " days");
    for (int j = 0; j <= lastDay - firstDay; ++j) {
        // Declination of the sun [deg], then its elevation at each hour angle.
        const double declination = 23.45 * std::sin(2.0 * kPi / 365.0 * (firstDay + j - 81));
        for (int s = 0; s < steps; ++s) {
            const double hour = s * dt / 3600.0;
            // Lowest at hour 0 and highest at hour 12. On day 81 at latitude 63 this gives -27 at
            // midnight and 27 at noon.
            const double elevation = declination - (90.0 - latitude) * std::cos(kPi * hour / 12.0);
            // A sun below the horizon counts as elevation 0. Ten units per degree match the list's
            // steps, so 27 degrees is entry 270.
            const double v = 10.0 * std::max(elevation, 0.0);
            const double lo = std::floor(v), hi = std::ceil(v);
            // The last valid entry is 900. The test comes before the casts, and its negated form
            // stops a NaN too.
            if (!(hi < kLightLines))
                log.Fail("the solar elevation " + DoubleToString(elevation, 6) +
                         " deg lies beyond the light file's 90 deg");
            const size_t a = size_t(lo), b = size_t(hi);
            // Linear between neighbouring entries: v = 270.3 gives 0.7 * par[270] + 0.3 *
            // par[271]. A whole v would divide by hi - lo = 0 and is read directly.
            const double E = a == b ? par[a] : (par[a] * (hi - v) + par[b] * (v - lo)) / (hi - lo);
            // With a floor of 3 an intensity of 0 becomes 3, while 3 and above stay as they are.
            const double S = E >= floorIntensity ? E : E + floorIntensity;
            const size_t column = size_t(j) * size_t(steps) + size_t(s);
            // The surface value decays with each layer's own depth: at 0.1 per metre about 0.95 of
            // it is left at 0.5 m and 0.22 at 15 m.
            for (int i = 0; i < nd; ++i)
                table[size_t(i) * size_t(nt) + column] =
                    std::exp(-attenuation * depths[size_t(i)]) * S;
        }
    }
}

// Takes the run's start from the first entry of the output times, so that StateUpdate first
// refreshes the profiles one simulated second after it.
void VerticalAbioticEnvironment::ReadStartTime(ISimObjectCreator* creator) {
    auto* options = creator->RequireSharedResource<CIntegratorOptionsBase>(
        "CIntegratorOptions", "Could not get integrator options");
    const std::vector<std::string> parts = SplitString(options->outputTimes, ",", true);
    if (parts.empty())
        creator->RaiseError("Malformed output string in integrator options");
    // A single entry is not read as a start time; the start is then 0.
    const std::string text = parts.size() == 1 ? "0" : parts[0];
    // Handled apart, since an infinite start would make every time difference in StateUpdate
    // infinite.
    if (ToLower(text) == "-inf") {
        lastUpdateTime = 0.0;
        return;
    }
    try {
        lastUpdateTime = StandardStringToDouble(RemoveWhitespace(text));
    } catch (const std::exception& e) {
        creator->RaiseError("Malformed start time \"" + text +
                            "\" in integrator options: " + e.what());
    }
}

// Reads the lamps and their shared optical values.
void VerticalAbioticEnvironment::ReadLightSources(ISimObjectCreator* creator) {
    int count = 0;
    creator->GetIntDefault("NumArtificialLightSources", &count, 0);
    // Without lamps sources stays empty, and getValueAndGradient skips the artificial light
    // altogether.
    if (count <= 0)
        return;
    // Far beyond any farm's lamps: each is a port and a sum term of every light query.
    RequireCount(*creator, "NumArtificialLightSources", count, 0, 10000);
    creator->GetDoubleDefault("LightAttenuationFactor", &lightAttenuation, 0.45);
    creator->GetDoubleDefault("LightSourceRadius", &lightSourceRadius, 0.0478);
    creator->GetDoubleDefault("BaseLightIntensity", &baseLightIntensity, 1266.0);
    // Sized before the loop, which writes each position straight into its element.
    sources.resize(size_t(count));
    // The parameters are numbered from 0, so two lamps need PosArtificialLightSource0 and
    // PosArtificialLightSource1, each with x, y and depth.
    for (int i = 0; i < count; ++i)
        creator->GetDoubleArray("PosArtificialLightSource" + IntToString(i),
                                sources[size_t(i)].data(), 3, nullptr);
}
