#include "kicad_ipc/open_schematic.hpp"

#include "common/text.hpp"
#include "kicad_ipc/document_commands.hpp"
#include "kicad_ipc/ipc_texts.hpp"
#include "kicad_ipc/ipc_transport.hpp"

OpenSchematic learn_open_schematic(const std::string& socket_url, const std::string& token,
                                   std::string& report) {
    OpenSchematic result;
    IpcConnection connection = connect_to_kicad(socket_url);
    if (!connection.ok) {
        result.failure_text = connection.error;
        return result;
    }

    OpenDocuments documents;
    std::string transport_error;
    if (!query_open_documents(connection.socket, token, documents, transport_error)) {
        close_connection(connection.socket);
        result.failure_text = std::string(text_ipc_failed) + transport_error;
        return result;
    }
    // Saved even when the reply's status is not success: KiCad named it.
    if (!documents.document.empty()) {
        save_document(connection.socket, token, documents.document, report);
    }
    close_connection(connection.socket);

    report += "KiCad reports open schematic:\n  ";
    report += documents.file_name.empty() ? std::string("(none)") : documents.file_name;
    report += "\n\n";
    if (documents.status != 1 || documents.file_name.empty()) {
        report += "GetOpenDocuments status=" + format_signed(documents.status) + "\n";
        report += text_no_schematic;
        return result;
    }
    result.ok = true;
    result.file_name = documents.file_name;
    return result;
}
