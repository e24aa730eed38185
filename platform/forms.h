// The form (a top-level window) and the application object with its message loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/components.h"
#include "platform/controls.h"
#include "platform/form_definition.h"

class TForm : public TControl {
 public:
  explicit TForm(TComponent* Owner);
  ~TForm() override;

  std::u16string Caption() const;
  void SetCaption(std::u16string_view caption);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  TBorderStyle BorderStyle() const;
  void SetBorderStyle(TBorderStyle style);
  unsigned BorderIcons() const;
  void SetBorderIcons(unsigned icons);
  TFormStyle FormStyle() const;
  void SetFormStyle(TFormStyle style);
  TPosition Position() const;
  // poScreenCenter centres the window on its screen, now and when it is first shown.
  void SetPosition(TPosition position);
  TSystemColor Color() const;
  void SetColor(TSystemColor color);
  TFontDefinition Font() const;
  void SetFont(const TFontDefinition& font);
  std::string IconName() const;
  void SetIcon(std::string_view resourceName);
  TWindowState WindowState() const;

  void Show();  // shows the window and brings it to the front
  void Hide();
  void Minimize();  // as the title-bar button does: to the taskbar button
  void BringToFront();
  // Closes the window; closing the application's main form ends the program.
  void Close();

  // Creates, sets up and wires every component of `definition`, then runs its creation
  // handler. Errors in the creation handler go to the standard error report and creation goes
  // on. A definition that names an unpublished field or handler is a programming error
  // (std::logic_error).
  void LoadDefinition(const TFormDefinition& definition);

  TNotifyEvent OnCreate;

 protected:
  // Lets LoadDefinition fill a field of the derived form with the component of that name.
  template <class T>
  void PublishField(std::string_view name, T*& field) {
    fields_[std::string(name)] = [&field, name](TComponent* component) {
      field = dynamic_cast<T*>(component);
      if (field == nullptr) FailUnpublished("field of another kind", name);
    };
  }
  void PublishHandler(std::string_view name, TNotifyEvent handler);

 private:
  [[noreturn]] static void FailUnpublished(std::string_view what, std::string_view name);
  TComponent* CreateComponent(const TComponentDefinition& definition);
  void Wire(TComponent* component, const TComponentDefinition& definition);
  TNotifyEvent Handler(std::string_view name) const;

  std::map<std::string, std::function<void(TComponent*)>, std::less<>> fields_;
  std::map<std::string, TNotifyEvent, std::less<>> handlers_;
};

// The title rule: the executable's file name without its directory, cut before its first dot,
// every character after the first in lower case ("C:\Apps\CLIPSTOCK.exe" gives "Clipstock").
std::u16string ApplicationTitleFromPath(std::u16string_view executablePath);

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;  // destroys the forms, newest first

  void Initialize();
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
  void SetMainFormOnTaskBar(bool value) { mainFormOnTaskBar_ = value; }

  // Creates a form owned by the application; the first form created is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (mainForm_ == nullptr) mainForm_ = reference;
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until Terminate.
  void Run();
  // Asks the message loop to end.
  void Terminate();
  bool Terminated() const;

  // The executable's path, as the system gives it.
  std::u16string ExecutablePath() const;
  std::u16string Title() const { return ApplicationTitleFromPath(ExecutablePath()); }

  // The standard error report: a modal message box with an error icon, the title as caption
  // and the error text, owned by the main form. Returns when the user dismisses it.
  void ShowException(const Exception& error);

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  TForm* mainForm_ = nullptr;
  bool mainFormOnTaskBar_ = false;
};

// The program's application object, made by the backend before ProgramMain runs.
extern TApplication* Application;
