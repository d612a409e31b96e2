// What a message box says by its icon, in both programs: the Windows edge
// gives MessageBoxW the matching icon, the Linux one GTK's message type.
#pragma once

enum class BoxKind { error, warning, information };
