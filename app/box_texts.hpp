// The texts of the boxes the interactive run shows, in the user's language
// from the message catalogue. The run log keeps its English report.
#pragma once
#include <string>
#include <vector>

#include "collect/note_list.hpp"
#include "settings/message_catalog.hpp"

// The catalogue of lumo.json's `lang` when that file checked out, else of the
// user's locale; English for whatever the chosen file lacks.
MessageCatalog box_catalogue();

// Before an archive that lacks sheets of the hierarchy is sent: how many
// could not be read, the first of them, and whether to send it without them.
CatalogueMessage unreadable_sheets_question(const MessageCatalog& catalog, const NoteList& sheets);

// Before sheets from outside the project folder leave the computer: how many
// there are, the first of them, and whether to send them too.
CatalogueMessage outside_sheets_question(const MessageCatalog& catalog, const NoteList& sheets);

// The page was staged but no browser could be started; its address is on
// the clipboard and is shown below the text.
CatalogueMessage browser_failed_message(const MessageCatalog& catalog, const std::string& url);
