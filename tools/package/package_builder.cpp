/*
 * Validates the id and version, lists the build tree, and writes a manifest followed by the tree's
 * entries into a zip. Entries are only registered at first; libzip reads the sources and writes
 * the archive in zip_close, so the manifest text and the tree must stay unchanged until then. The
 * zip grows under a ".partial" name and is renamed once it is complete, so a failed build leaves
 * no new package under the final name.
 */
#include "tools/package/package_builder.h"

#include "platform/update/install_location.h"
#include "platform/update/installed_manifest.h"
#include "platform/update/update_error.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace korvane::packaging {
namespace {

using update::UpdateError;

// Owns the open archive: any throw while zip is set discards the pending changes.
struct ZipWriter final {
    zip_t* zip = nullptr;
    ~ZipWriter() {
        if (zip != nullptr) {
            zip_discard(zip);
        }
    }
    // Takes the reason from the archive's own error state, so it needs a zip that is still open.
    void fail(const std::string& what) const { throw UpdateError(what + ": " + zip_strerror(zip)); }
};

} // namespace

std::filesystem::path buildPackage(const std::string& packageId, const std::string& version,
                                   const std::filesystem::path& buildTree, const std::filesystem::path& outputDir) {
    // Product versions are plain X.Y.Z: the update client compares only those.
    const auto parsed = update::SemanticVersion::parse(version);
    // "1.0.0" passes, while "1.0.0-beta" and "1.0.0+5" parse but are refused. The id becomes part
    // of a file name, so a "/" in it is refused too.
    if (!parsed || !parsed->preRelease().empty() || !parsed->build().empty() || packageId.empty() ||
        !std::all_of(packageId.begin(), packageId.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; })) {
        throw UpdateError("Invalid package id or version");
    }
    const std::filesystem::path output = outputDir / (packageId + "-" + version + "-full.nupkg");
    const std::filesystem::path partial = output.string() + ".partial";
    // ZIP_EXCL below fails on an existing file, so a leftover from an interrupted run has to go
    // first.
    std::filesystem::remove(partial);

    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(buildTree)) {
        entries.push_back(entry.path().lexically_relative(buildTree));
    }
    // Directory iteration has no set order. Sorting gives the same tree the same entry order, with
    // a folder before its contents: "lib", then "lib/data.txt".
    std::sort(entries.begin(), entries.end());

    ZipWriter writer;
    int error = 0;
    writer.zip = zip_open(partial.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (writer.zip == nullptr) {
        throw UpdateError("Cannot create " + partial.string());
    }
    const std::string manifest = update::InstalledManifest{packageId, *parsed}.toXml();
    // The last argument 0 means libzip neither copies nor frees the text, so manifest must live
    // until zip_close.
    zip_source_t* manifestSource = zip_source_buffer(writer.zip, manifest.data(), manifest.size(), 0);
    if (manifestSource == nullptr || zip_file_add(writer.zip, update::manifestFileName, manifestSource, 0) < 0) {
        // libzip takes over a source only when adding succeeds; after a failure it is still ours
        // to free. Freeing null does nothing.
        zip_source_free(manifestSource);
        writer.fail("Cannot add the manifest");
    }
    for (const auto& relative : entries) {
        const std::filesystem::path full = buildTree / relative;
        if (relative == update::manifestFileName) {
            continue; // written from the id and version given
        }
        // lstat looks at a link itself, so a link falls to the refusal below instead of being
        // packed as its target.
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) {
            throw UpdateError("Cannot read " + full.string());
        }
        zip_int64_t index = -1;
        if (S_ISDIR(st.st_mode)) {
            index = zip_dir_add(writer.zip, relative.c_str(), ZIP_FL_ENC_UTF_8);
        } else if (S_ISREG(st.st_mode)) {
            zip_source_t* source = zip_source_file(writer.zip, full.c_str(), 0, -1);
            if (source == nullptr) {
                writer.fail("Cannot read " + full.string());
            }
            index = zip_file_add(writer.zip, relative.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
            }
        } else {
            throw UpdateError("Only plain files and folders can be packaged: " + full.string());
        }
        if (index < 0) {
            writer.fail("Cannot add " + relative.string());
        }
        // Modes are reduced to two: a file with any execute bit becomes 0755 (0700 does), others
        // 0644 (0600 does). Zip keeps the Unix mode in the upper 16 bits of the attributes.
        const zip_uint32_t mode = (S_ISDIR(st.st_mode) ? S_IFDIR | 0755 : S_IFREG | (st.st_mode & 0111 ? 0755 : 0644));
        if (zip_file_set_external_attributes(writer.zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             mode << 16) != 0) {
            writer.fail("Cannot add " + relative.string());
        }
    }
    if (zip_close(writer.zip) != 0) {
        writer.fail("Cannot write " + partial.string());
    }
    // A successful close has freed the handle, so the destructor must not discard it. After a
    // failed close it is still open and gets discarded.
    writer.zip = nullptr;
    std::filesystem::rename(partial, output);
    return output;
}

} // namespace korvane::packaging
