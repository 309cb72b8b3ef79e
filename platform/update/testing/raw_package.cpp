/*
 * Builds zip archives from a list of entries through libzip, swaps names inside a finished
 * archive, and produces a minimal manifest text. Adding an entry only queues it; the file gets its
 * contents when the archive is closed.
 */
#include "platform/update/testing/raw_package.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zip.h>

namespace korvane::update::testing {

void writeRawPackage(const std::filesystem::path& path, const std::vector<RawEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const RawEntry& entry : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip reads entry.content during
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes: the default
        // mode 0x81A4 becomes 0x81A40000.
        if (index < 0 || zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                          static_cast<zip_uint32_t>(entry.mode) << 16) != 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + entry.name);
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write " + path.string());
    }
}

void patchNameInPlace(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        bytes = text.str();
    }
    // The search resumes behind the inserted text, so a replacement that contains the old name is
    // not replaced again.
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string manifestXml(const std::string& packageId, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package><metadata><id>" + packageId + "</id><version>" +
           version + "</version></metadata></package>\n";
}

} // namespace korvane::update::testing
