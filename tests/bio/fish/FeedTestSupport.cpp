/*
 * Loads an example model and rewrites its relative paths against the source directory.
 */
#include "FeedTestSupport.h"

#include "TestSupport.h"

namespace feedtest {

std::string ExampleModel(const std::string& file) {
    const std::string folder = testsupport::SourceDir() + "/examples/bio/";
    const std::string relative = "../../examples/bio/";
    std::string xml = testsupport::ReadFile(folder + file);
    // Each pass replaces one prefix, so the loop ends provided folder doesn't contain it.
    for (size_t at = xml.find(relative); at != std::string::npos; at = xml.find(relative))
        xml.replace(at, relative.size(), folder);
    return xml;
}

} // namespace feedtest
