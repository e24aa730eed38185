// The main window: its components, its handlers, and the scan of the clipboard's text.
#pragma once

#include "platform/components.h"
#include "platform/controls.h"
#include "platform/forms.h"

class TForm1 : public TForm {
 public:
  TButton* Button1 = nullptr;
  TMemo* Memo1 = nullptr;
  TTimer* Timer1 = nullptr;
  TButton* Button2 = nullptr;
  TTrayIcon* TrayIcon1 = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* N2 = nullptr;
  TListBox* ListBox1 = nullptr;
  TListBox* ListBox2 = nullptr;

  void FormCreate(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Button1Click(TObject* Sender);
  void N2Click(TObject* Sender);
  void N1Click(TObject* Sender);
  void Button2Click(TObject* Sender);

  // Creates the window from its definition, which ends by running FormCreate.
  explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;

// Appends a result line to Memo1 for each stock whose name is in ClipText and not yet
// anywhere in Memo1's text, in table order.
void FindStocksInClipboard();
