/*
 * Turns a manifest file into a package id and version, and back into XML. Reading goes from a
 * bounded file read to the XML parser, and content it cannot accept ends in an UpdateError. toXml
 * writes the same elements that parse looks up, so their names must change in both.
 */
#include "platform/update/installed_manifest.h"

#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"

#include <pugixml.hpp>

namespace korvane::update {

InstalledManifest InstalledManifest::read(const std::filesystem::path& path) {
    // Only a regular file, opened without waiting on a FIFO or device and
    // never read beyond the limit.
    std::error_code ec;
    const FileHandle file = openRegularForReading(path, ec);
    if (!file.valid()) {
        throw UpdateError("Cannot read the manifest " + path.string());
    }
    const auto text = readAtMost(file.get(), maxManifestSize, ec);
    if (ec) {
        throw UpdateError("Cannot read the manifest " + path.string());
    }
    // No error but no text either means that the file goes past maxManifestSize.
    if (!text) {
        throw UpdateError("The manifest " + path.string() + " is too large");
    }
    return parse(*text);
}

InstalledManifest InstalledManifest::parse(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) {
        throw UpdateError("The manifest is not valid XML");
    }
    // pugixml answers a missing child with a null node whose text is empty, so the chain needs no
    // checks: an absent id and an empty one both fail the test below.
    const pugi::xml_node metadata = doc.child("package").child("metadata");
    const std::string id = metadata.child("id").text().as_string();
    const auto version = SemanticVersion::parse(metadata.child("version").text().as_string());
    if (id.empty() || !version) {
        throw UpdateError("The manifest has no package id or no valid version");
    }
    return InstalledManifest{id, *version};
}

std::string InstalledManifest::toXml() const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto metadata = doc.append_child("package").append_child("metadata");
    metadata.append_child("id").text() = packageId.c_str();
    metadata.append_child("version").text() = version.toString().c_str();
    std::ostringstream out;
    doc.save(out, "  ");
    return out.str();
}

} // namespace korvane::update
