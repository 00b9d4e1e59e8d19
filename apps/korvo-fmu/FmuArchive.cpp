/*
 * Collects the entries of a zip archive in memory and writes them out with libzip in one go. The
 * Add methods only record what goes in, in one map for files on disk and another for texts. An
 * entry name lives in one map at a time, so the latest call for a name wins. Disk files are opened
 * only in Write, so they must still exist then.
 */
#include "FmuArchive.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

// Discarding drops the pending changes, so a Write that throws halfway leaves no partly filled
// archive behind.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};

// The message is built from the handle before the exception unwinds and the handle is discarded.
[[noreturn]] void Fail(zip_t* zip, const std::string& what) {
    throw std::runtime_error(what + ": " + zip_strerror(zip));
}

// Unix permissions travel in the entry's external attributes, so the libraries unpack as
// they were. The fastest deflate level: the libraries an FMU carries come to tens of
// megabytes, which the default level packs six times slower into an archive a tenth
// smaller.
void SetMode(zip_t* zip, zip_int64_t index, mode_t mode) {
    // The mode sits in the upper 16 bits: 0755 with the regular-file bit is 0x81ED, stored as
    // 0x81ED0000.
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | mode) << 16);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
}

} // namespace

void FmuArchive::AddFile(const std::string& entry, const std::string& path) {
    texts_.erase(entry);
    files_[entry] = path;
}

void FmuArchive::AddText(const std::string& entry, const std::string& text, unsigned mode) {
    files_.erase(entry);
    texts_[entry] = {text, mode};
}

// Later folders replace entries of earlier ones where prefix and relative path match.
void FmuArchive::AddFolder(const std::string& prefix, const std::string& folder) {
    if (!fs::is_directory(folder))
        throw std::runtime_error("The folder " + folder + " does not exist");
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file())
            continue;
        AddFile(prefix + fs::relative(item.path(), folder).generic_string(), item.path().string());
    }
}

void FmuArchive::Write(const std::string& archive) const {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) {
        zip_error_t text;
        zip_error_init_with_code(&text, error);
        const std::string message = "Cannot create " + archive + ": " + zip_error_strerror(&text);
        zip_error_fini(&text);
        throw std::runtime_error(message);
    }
    for (const auto& [entry, path] : files_) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            throw std::runtime_error("Cannot read " + path + " for " + entry);
        // Offset 0 and length -1 take the whole file.
        zip_source_t* source = zip_source_file(zip.get(), path.c_str(), 0, -1);
        if (source == nullptr)
            Fail(zip.get(), "Cannot read " + path);
        const zip_int64_t index =
            zip_file_add(zip.get(), entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // A source belongs to the archive only once it is added, so after a failure it must be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            Fail(zip.get(), "Cannot add " + entry);
        }
        SetMode(zip.get(), index, info.st_mode & 0777);
    }
    for (const auto& [entry, text] : texts_) {
        // The archive reads the buffer when it is closed: texts_ outlives that.
        zip_source_t* source =
            zip_source_buffer(zip.get(), text.bytes.data(), text.bytes.size(), 0);
        if (source == nullptr)
            Fail(zip.get(), "Cannot add " + entry);
        const zip_int64_t index =
            zip_file_add(zip.get(), entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            Fail(zip.get(), "Cannot add " + entry);
        }
        SetMode(zip.get(), index, static_cast<mode_t>(text.mode));
    }
    // A failed close leaves the handle open, so it can still give the error text and is then
    // discarded.
    if (zip_close(zip.get()) != 0)
        Fail(zip.get(), "Cannot write " + archive);
    // A successful close has freed the handle; keeping it would free it twice.
    zip.release();
}
