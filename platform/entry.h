// The program's entry. The backend owns the system's real entry point (main, wWinMain): it
// makes the Application object, calls ProgramMain, and destroys the application afterwards.
#pragma once

// Defined by the application.
int ProgramMain();
