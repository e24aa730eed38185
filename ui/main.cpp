#include "platform/entry.h"
#include "platform/forms.h"
#include "ui/unit1.h"

int ProgramMain() {
  Application->Initialize();
  Application->SetMainFormOnTaskBar(true);
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
