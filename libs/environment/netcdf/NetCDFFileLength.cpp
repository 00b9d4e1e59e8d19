/*
 * Works out how long a classic-format file must be from what its header declares, and throws when
 * the file on disk is shorter. HeaderLength adds up the header; RequireWholeNetCDFFile then walks
 * the fixed-size variables and the records from that offset, in the order in which they are
 * stored. Where the format, the header counts or the file size cannot be obtained, it returns
 * without a verdict instead of failing.
 */
#include "NetCDFFileLength.h"

#include <cstdint>
#include <filesystem>
#include <netcdf.h>
#include <stdexcept>
#include <vector>

namespace {

// Rounds up to a multiple of 4, the alignment of names, attribute values and variable data: 5
// becomes 8, 8 stays 8.
uint64_t Padded(uint64_t bytes) {
    return (bytes + 3) / 4 * 4;
}

uint64_t TypeSize(nc_type type) {
    switch (type) {
    case NC_BYTE:
    case NC_CHAR:
    case NC_UBYTE:
        return 1;
    case NC_SHORT:
    case NC_USHORT:
        return 2;
    case NC_DOUBLE:
    case NC_INT64:
    case NC_UINT64:
        return 8;
    // The remaining classic types, such as int and float, take 4 bytes.
    default:
        return 4;
    }
}

// The header of the classic formats, field by field; sizes of counts and offsets depend on
// the format.
class HeaderLength {
public:
    HeaderLength(int ncid, int format)
        : ncid_(ncid), count_(format == NC_FORMAT_CDF5 ? 8 : 4),
          offset_(format == NC_FORMAT_CLASSIC ? 4 : 8) {}

    // With no dimensions, attributes or variables, the classic format comes to four blocks of 8
    // bytes, 32 in all.
    uint64_t Total(int ndims, int nvars, int ngatts) {
        uint64_t bytes = 4 + count_; // magic, number of records
        bytes += 4 + count_;         // dimension list tag and count
        for (int d = 0; d < ndims; ++d) {
            char name[NC_MAX_NAME + 1];
            nc_inq_dimname(ncid_, d, name);
            bytes += Name(name) + count_;
        }
        bytes += Attributes(NC_GLOBAL, ngatts);
        // Tag and count of the variable list, present even when it is empty.
        bytes += 4 + count_;
        for (int v = 0; v < nvars; ++v) {
            char name[NC_MAX_NAME + 1];
            int dims = 0, atts = 0;
            nc_inq_var(ncid_, v, name, nullptr, &dims, nullptr, &atts);
            bytes += Name(name) + count_ + count_ * static_cast<uint64_t>(dims);
            // After the attributes come the type, the variable's size and its data offset; the
            // offset is the one field whose width differs between CDF-1 and CDF-2.
            bytes += Attributes(v, atts) + 4 + count_ + offset_;
        }
        return bytes;
    }

private:
    uint64_t Name(const char* name) const {
        return count_ + Padded(std::char_traits<char>::length(name));
    }
    uint64_t Attributes(int var, int natts) const {
        uint64_t bytes = 4 + count_;
        for (int a = 0; a < natts; ++a) {
            char name[NC_MAX_NAME + 1];
            nc_type type = NC_CHAR;
            size_t length = 0;
            nc_inq_attname(ncid_, var, a, name);
            nc_inq_att(ncid_, var, name, &type, &length);
            bytes += Name(name) + 4 + count_ + Padded(length * TypeSize(type));
        }
        return bytes;
    }

    int ncid_;
    uint64_t count_, offset_;
};

} // namespace

void RequireWholeNetCDFFile(int ncid, const std::string& path) {
    int format = 0;
    if (nc_inq_format(ncid, &format) != NC_NOERR ||
        (format != NC_FORMAT_CLASSIC && format != NC_FORMAT_64BIT_OFFSET &&
         format != NC_FORMAT_CDF5))
        return;
    int ndims = 0, nvars = 0, ngatts = 0, unlimited = -1;
    if (nc_inq(ncid, &ndims, &nvars, &ngatts, &unlimited) != NC_NOERR)
        return;
    std::error_code error;
    const uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error)
        return;
    size_t records = 0;
    if (unlimited >= 0)
        nc_inq_dimlen(ncid, unlimited, &records);

    // Fixed-size variables first, in definition order, then the records, each holding one
    // slice of every record variable (unpadded when there is only one).
    struct Variable {
        std::string name;
        uint64_t bytes; // all of it, or one record's slice
        bool record;
    };
    std::vector<Variable> variables;
    int recordVariables = 0;
    for (int v = 0; v < nvars; ++v) {
        char name[NC_MAX_NAME + 1];
        nc_type type = NC_CHAR;
        int dims = 0;
        int dimIds[NC_MAX_VAR_DIMS];
        nc_inq_var(ncid, v, name, &type, &dims, dimIds, nullptr);
        // Starts at one value, so a scalar without dimensions counts as a single element.
        uint64_t bytes = TypeSize(type);
        bool record = false;
        for (int d = 0; d < dims; ++d) {
            if (dimIds[d] == unlimited) {
                // The record dimension is left out of the product, which makes bytes the slice of
                // one record.
                record = true;
                continue;
            }
            size_t length = 0;
            nc_inq_dimlen(ncid, dimIds[d], &length);
            bytes *= length;
        }
        recordVariables += record ? 1 : 0;
        variables.push_back({name, bytes, record});
    }
    auto cut = [&](const std::string& variable) {
        throw std::runtime_error("the file is cut short: it ends within the values of variable "
                                 "\"" +
                                 variable + "\", after " + std::to_string(fileSize) + " bytes");
    };
    uint64_t end = HeaderLength(ncid, format).Total(ndims, nvars, ngatts);
    for (const Variable& v : variables) {
        if (v.record)
            continue;
        // Tested without padding, so a file that ends right after the last value passes; only the
        // next variable's start is padded.
        if (end + v.bytes > fileSize)
            cut(v.name);
        end += Padded(v.bytes);
    }
    // Without records the record variables occupy no space.
    if (records == 0)
        return;
    uint64_t recordSize = 0;
    for (const Variable& v : variables)
        if (v.record)
            recordSize += recordVariables == 1 ? v.bytes : Padded(v.bytes);
    uint64_t within = 0;
    for (const Variable& v : variables) {
        if (!v.record)
            continue;
        // Only the last record needs testing, since it reaches furthest. With end = 200, 10
        // records and slices of 6 and 8 bytes, a record takes 16 bytes, the last one starts at
        // 344, and its slices end at 350 and 360.
        if (end + (records - 1) * recordSize + within + v.bytes > fileSize)
            cut(v.name);
        // Must follow the same padding rule as recordSize, or the offsets within the record would
        // drift from the layout.
        within += recordVariables == 1 ? v.bytes : Padded(v.bytes);
    }
}
