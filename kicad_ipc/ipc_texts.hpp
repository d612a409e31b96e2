// The texts this client reports, spelled once.
#pragma once

// Holds the messages for loading the library, connecting, checking the socket and exchanging data,
// as constants shared by the code that reports them. The ending of a text shows how it is
// completed: a colon and a space leave room for the detail on the same line, a bare colon is
// followed by a line of its own, and a full stop closes the message.
inline constexpr const char* text_library_missing = "nng.dll could not be loaded.";
inline constexpr const char* text_entry_points_missing =
    "nng.dll does not export the expected entry points.";
inline constexpr const char* text_open_failed = "nng_req0_open failed.";
inline constexpr const char* text_dial_failed = "nng_dial failed: ";
// The path follows on the next line.
inline constexpr const char* text_socket_not_a_socket =
    "the KiCad socket is a link or not a socket:";
inline constexpr const char* text_socket_not_users =
    "the KiCad socket does not belong to this user:";
inline constexpr const char* text_socket_missing = "the KiCad socket does not exist:";
inline constexpr const char* text_socket_folder_open =
    "the KiCad socket's folder can be changed by another user:";
inline constexpr const char* text_socket_peer_not_users =
    "the KiCad socket is served by another user:";
// The address follows on the next line.
inline constexpr const char* text_socket_scheme_refused =
    "the KiCad socket address is not an ipc:// or tcp:// address:";
inline constexpr const char* text_ipc_failed = "IPC failed: ";
// This text and the next go to nng_error_text along with the library's error code, so they carry
// no punctuation of their own.
inline constexpr const char* text_send_failed = "send failed";
inline constexpr const char* text_recv_failed = "recv failed";
inline constexpr const char* text_implausible_reply = "empty or implausible reply";
inline constexpr const char* text_no_schematic =
    "No schematic is open, so there is nothing to submit.";
