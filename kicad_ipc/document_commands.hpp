// The two commands this client sends: which schematic is open, and save it.
#pragma once
#include <cstdint>
#include <string>

#include "kicad_ipc/api_codec.hpp"
#include "kicad_ipc/nng_api.hpp"

inline constexpr const char* get_open_documents_name = "kiapi.common.commands.GetOpenDocuments";
inline constexpr const char* save_document_name = "kiapi.common.commands.SaveDocument";

struct OpenDocuments {
    std::int32_t status = -1;
    std::string document;   // first non-empty entry, bytes as received
    std::string file_name;  // first non-empty file name among the entries
    // The project of the first entry that names one with a non-empty path:
    // KiCad may name the project instead of the schematic's file.
    std::string project_name;
    std::string project_path;
};

// GetOpenDocuments for schematic documents.
std::string open_documents_body();

// Walks a GetOpenDocuments reply payload into `documents` (status untouched).
void read_open_documents(const std::string& payload, OpenDocuments& documents);

// SaveDocument for one document entry, its bytes unchanged.
std::string save_document_body(const std::string& document);

// The report lines of one save: `delivered` is what kicad_api_call returned,
// `error` its transport failure.
void append_save_report(std::string& report, bool delivered, const ApiReply& reply,
                        const std::string& error);

// False with the transport error when the exchange failed.
bool query_open_documents(NngSocket socket, const std::string& token, OpenDocuments& documents,
                          std::string& error);

// Asks KiCad to save `document`; its outcome only goes into the report.
void save_document(NngSocket socket, const std::string& token, const std::string& document,
                   std::string& report);
