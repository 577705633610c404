// Writes what the packages declare about the archives we open, from the
// engine's table of archive kinds, so that the desktop entry, the AppStream
// entry and the macOS plist cannot drift from the program. CMake builds and
// runs it while configuring (packaging.cmake) and puts its files into the
// templates.
//
// Usage: archive_kind_lists FOLDER
//   FOLDER/mime_types   the desktop entry's MimeType value
//   FOLDER/mediatypes   the AppStream <mediatype> lines
//   FOLDER/document_types  the plist's CFBundleDocumentTypes entries
//   FOLDER/format_keys  the Format keys, the default first, between spaces
//   FOLDER/open_extensions  the last extensions of the kinds we open, "|"
//                       between them (the shell completion's pattern)
//   FOLDER/open_labels  the labels of the kinds we open, ", " between them
#include "zip_service.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zip_service::ArchiveKind;

template <typename T>
void add_once(std::vector<T>& list, const T& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

std::vector<std::string_view> mime_types()
{
    std::vector<std::string_view> types;
    for (const ArchiveKind& kind : zip_service::ARCHIVE_KINDS)
        for (std::string_view type : kind.mime_types)
            if (!type.empty()) add_once(types, type);
    return types;
}

struct DocumentType {
    std::string_view name;
    std::vector<std::string_view> system_types;
    std::vector<std::string_view> extensions; // without the dot
};

// Launch Services sees only a file's last extension.
std::string_view last_extension(std::string_view extension)
{
    return extension.substr(extension.rfind('.') + 1);
}

// The kinds grouped by document type, in the table's order, those that name
// system types first: the others are claimed by extension alone.
std::vector<DocumentType> document_types()
{
    std::vector<DocumentType> types;
    for (const ArchiveKind& kind : zip_service::ARCHIVE_KINDS) {
        if (kind.extension.empty() || kind.document_type.empty()) continue;
        auto type = std::find_if(types.begin(), types.end(),
                                 [&](const DocumentType& t) { return t.name == kind.document_type; });
        if (type == types.end()) type = types.insert(types.end(), DocumentType{kind.document_type, {}, {}});
        for (std::string_view system_type : kind.system_types)
            if (!system_type.empty()) add_once(type->system_types, system_type);
        add_once(type->extensions, last_extension(kind.extension));
    }
    std::stable_partition(types.begin(), types.end(),
                          [](const DocumentType& t) { return !t.system_types.empty(); });
    return types;
}

void write_strings(std::string& out, std::string_view key, const std::vector<std::string_view>& values)
{
    out += "\t\t\t<key>";
    out += key;
    out += "</key>\n\t\t\t<array>\n";
    for (std::string_view value : values) {
        out += "\t\t\t\t<string>";
        out += value;
        out += "</string>\n";
    }
    out += "\t\t\t</array>\n";
}

// The Finder shows the name; each type is only offered (Alternate), never taken.
std::string plist_document_types()
{
    std::string out;
    for (const DocumentType& type : document_types()) {
        out += "\t\t<dict>\n\t\t\t<key>CFBundleTypeName</key>\n\t\t\t<string>";
        out += type.name;
        out += " 압축 파일</string>\n"
               "\t\t\t<key>CFBundleTypeRole</key>\n\t\t\t<string>Viewer</string>\n"
               "\t\t\t<key>LSHandlerRank</key>\n\t\t\t<string>Alternate</string>\n";
        if (!type.system_types.empty()) write_strings(out, "LSItemContentTypes", type.system_types);
        write_strings(out, "CFBundleTypeExtensions", type.extensions);
        out += "\t\t</dict>\n";
    }
    out.pop_back(); // the template's own line break follows
    return out;
}

bool write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::filesystem::path folder = argv[1];

    std::string mime_list;
    std::string mediatypes;
    for (std::string_view type : mime_types()) {
        mime_list += std::string(type) + ";";
        if (!mediatypes.empty()) mediatypes += "\n";
        mediatypes += "    <mediatype>" + std::string(type) + "</mediatype>";
    }

    std::string keys;
    for (const ArchiveKind& kind : zip_service::CREATE_ARCHIVE_FORMATS) {
        if (!keys.empty()) keys += " ";
        keys += kind.key;
    }

    std::vector<std::string_view> last_extensions;
    std::string labels;
    for (const ArchiveKind& kind : zip_service::ARCHIVE_KINDS) {
        if (kind.extension.empty()) continue;
        add_once(last_extensions, kind.extension.substr(kind.extension.rfind('.') + 1));
        if (!labels.empty()) labels += ", ";
        labels += kind.label;
    }
    std::string pattern;
    for (std::string_view extension : last_extensions) {
        if (!pattern.empty()) pattern += "|";
        pattern += extension;
    }

    std::filesystem::create_directories(folder);
    const bool written =
        write_file(folder / "mime_types", mime_list) && write_file(folder / "mediatypes", mediatypes) &&
        write_file(folder / "document_types", plist_document_types()) &&
        write_file(folder / "format_keys", keys) && write_file(folder / "open_extensions", pattern) &&
        write_file(folder / "open_labels", labels);
    return written ? 0 : 1;
}
