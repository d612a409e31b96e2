/*
 * Drives the whole conversation: connect, query, save, close, then decide from the collected
 * OpenDocuments what is open. A file name is preferred; failing that, a named project is turned
 * into its project file and root sheet. The report grows in the order of events, so the save
 * outcome stands before what is open.
 */
#include "kicad_ipc/open_schematic.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"
#include "kicad_ipc/document_commands.hpp"
#include "kicad_ipc/ipc_texts.hpp"
#include "kicad_ipc/ipc_transport.hpp"

namespace {

constexpr const char* project_extension = ".kicad_pro";

// A path to a project file, not just its extension.
bool ends_with_project_extension(const std::string& path) {
    // Strictly longer, so a path that is just ".kicad_pro" counts as a folder.
    return path.size() > std::char_traits<char>::length(project_extension) &&
           ends_with_ascii_folded(path, project_extension);
}

// `folder` joined with `name` by the separator the folder already uses.
std::string join(const std::string& folder, const std::string& name) {
    // back() needs a non-empty folder; named_project_files has returned by then for an empty path.
    const char last = folder.back();
    if (last == '/' || last == '\\') {
        return folder + name;
    }
    const std::size_t separator = folder.find_last_of("/\\");
    // The last separator found is reused, so "C:\work" is joined with a backslash whatever the
    // platform. A bare "work" has none and gets path_separator.
    return folder + (separator == std::string::npos ? path_separator : folder[separator]) + name;
}

}  // namespace

bool named_project_files(const std::string& name, const std::string& path,
                         std::string& project_file, std::string& root_sheet) {
    if (path.empty()) {
        return false;
    }
    const bool is_file = ends_with_project_extension(path);
    // An empty name with "/p/amp.kicad_pro" gives the stem "amp" and the sheet "amp.kicad_sch".
    // The name "amp" with "/p" gives "/p/amp.kicad_pro". An empty name with a folder leaves no
    // stem, and the call fails.
    const std::string stem = name.empty() && is_file ? file_stem(path) : name;
    if (stem.empty()) {
        return false;
    }
    project_file = is_file ? path : join(path, stem + project_extension);
    root_sheet = stem + ".kicad_sch";
    return true;
}

OpenSchematic learn_open_schematic(const std::string& socket_url, const std::string& token) {
    OpenSchematic result;
    IpcConnection connection = connect_to_kicad(socket_url);
    if (!connection.ok) {
        result.error = connection.error;
        return result;
    }

    OpenDocuments documents;
    std::string error;
    if (!query_open_documents(connection.socket, token, documents, error)) {
        close_connection(connection.socket);
        result.error = std::string(text_ipc_failed) + error;
        return result;
    }
    // Saved even when the reply's status is not success: KiCad named it.
    if (!documents.document.empty()) {
        save_document(connection.socket, token, documents.document, result.report);
    }
    // Both exchanges are over, and what follows works on data already received.
    close_connection(connection.socket);

    // A file name, when KiCad gives one, decides as it always has; without
    // one, a named project leads straight to its files.
    if (documents.status == 1 && documents.file_name.empty() &&
        named_project_files(documents.project_name, documents.project_path, result.project_file,
                            result.root_sheet)) {
        result.report += "KiCad reports open project:\n  " + result.project_file + "\n\n";
        result.ok = true;
        return result;
    }

    result.report += "KiCad reports open schematic:\n  ";
    result.report += documents.file_name.empty() ? std::string("(none)") : documents.file_name;
    result.report += "\n\n";
    // Both conditions are needed: a file name under a status other than 1 still appears in the
    // report, but the run does not go on.
    if (documents.status != 1 || documents.file_name.empty()) {
        result.error =
            "GetOpenDocuments status=" + format_signed(documents.status) + "\n" + text_no_schematic;
        return result;
    }
    result.ok = true;
    result.file_name = documents.file_name;
    result.root_sheet = documents.file_name;
    return result;
}
