// The GTK message box of the window module.
#pragma once
#include <gtk/gtk.h>

#include <string>

#include "settings/desktop_module.hpp"

// The message box, transient for `parent` when there is one: one OK button,
// or with `verbs` a question whose default is `stop`. True only for OK or
// `proceed`.
bool gtk_message_box(const std::string& text, BoxKind kind, const QuestionVerbs* verbs,
                     GtkWindow* parent);
