#pragma once

#include <memory>
#include <netcdf>
#include <string>

struct GridInfo;

// Reader of site grids (sea-bed depths, layer thicknesses and a 3-D current per time step)
// from NetCDF files, through netcdf-cxx4.
namespace NetCDFvarnel {

// Every problem of one operation, one line each, each line beginning with the prefix. Thrown
// by pointer; whoever catches it deletes it.
class Exception {
public:
    explicit Exception(const std::string& message_);
    void Append(const std::string& message_);
    const std::string& GetMessage() const { return message; }

private:
    std::string message;
};

struct VariableSpec {
    std::string name;
    netCDF::NcVar variable; // null until looked up
    int mask;               // dimensions required, bits of GridReader::DimensionBit
};

// The file as the reader accepts it: dimensions "xc", "yc", "zc", "time" (at least one step)
// and "dummySampleDim" (6); the global attribute "_FillValue" and optionally
// "horizontal_resolution" [m]; velocities "U", "V", "W" and the depth matrix "depth"
// (layout A) or "u-velocity", "v-velocity" and "depthMatrix" (layout B, no z velocity),
// stored as (time, zc, yc, xc) and (yc, xc); "LayerDepths" (zc) holds the layer thicknesses
// [m], top layer first; "time" (time, dummySampleDim). Arrays given out have x varying
// fastest, then y, then the layer; depths are positive down [m].
class GridReader {
public:
    GridReader();
    ~GridReader();
    GridReader(const GridReader&) = delete;
    GridReader& operator=(const GridReader&) = delete;

    // Opens and checks the file. On any layout problem it closes the file and throws an
    // Exception* with every problem found, in the order found. A file without "_FillValue"
    // ends with netCDF's own exception.
    void Open(const std::string& path);
    void Close();
    GridInfo GetGridInfo() const;
    // Negative indices count from the end (-1 is the last step); indices wrap around nt.
    void SetCurrentTime(int index);
    // layerTops: nz depths of the layers' upper boundaries; depths: nx ny sea depths, cells
    // without data -1. Either may be null.
    void GetStaticData(double* layerTops, double* depths);
    // The three velocity components at the current time, nx ny nz each; fill values are 0.
    void GetDynamicData(double* u, double* v, double* w);

    static int DimensionBit(const std::string& name);

private:
    void ReadVariable(double* out, VariableSpec& spec);
    void ValidateVariable(VariableSpec& spec, const char* const* order, int orderLength);
    void AddError(const std::string& message);
    void RequireOpen(const char* what) const;
    // Reads a whole variable, or the slab of start and counts; a failed read is an error
    // naming the file and the variable, never values left as they were.
    template <class T>
    void Read(const netCDF::NcVar& variable, const std::string& name, T* out,
              const std::vector<std::size_t>* start = nullptr,
              const std::vector<std::size_t>* counts = nullptr) const;

    const std::string xName = "xc", yName = "yc", zName = "zc", timeName = "time",
                      sampleName = "dummySampleDim";
    std::unique_ptr<netCDF::NcFile> file;
    std::string path_;
    int nx = 0, ny = 0, nz = 0, nt = 0;
    double dx = 0.0, dy = 0.0; // [m]
    int timeIndex = 0;
    VariableSpec uSpec{"", {}, 15}, vSpec{"", {}, 15}, wSpec{"", {}, 15}, depthSpec{"", {}, 3},
        layerSpec{"LayerDepths", {}, 4}, timeSpec{"time", {}, 24};
    double fillValue = 0.0;
    const std::string fillName = "_FillValue", offsetName = "add_offset",
                      scaleName = "scale_factor", resolutionName = "horizontal_resolution";
    std::unique_ptr<Exception> pending;
};

} // namespace NetCDFvarnel
