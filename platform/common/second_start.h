// What the running program does when the user starts it a second time: the second start hands
// over to it (over the backend's channel) and exits, and the running program's window comes
// to the front. Shared by the desktop backends.
#pragma once

#include "platform/forms.h"

// Brings the main form to the front as the user would: a window hidden in the tray comes back
// through its tray icon's double-click (so the application's own show handler runs and its
// state and the tray menu agree); a shown or minimized one is restored and raised. Nothing else
// changes: monitoring, the lines, the clipboard.
void ShowMainFormForSecondStart(TApplication& application);
