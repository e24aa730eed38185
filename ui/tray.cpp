#include "ui/tray.h"

bool WindowShown = false;

namespace tray {

void HideWindow(TForm& window, TMenuItem& toggle) {
  if (!TTrayIcon::SystemTrayAvailable()) {
    window.Minimize();
    return;
  }
  window.Hide();
  WindowShown = false;
  toggle.SetCaption(kShowCaption);
}

void ShowWindow(TForm& window, TMenuItem& toggle) {
  window.Show();
  window.BringToFront();
  WindowShown = true;
  toggle.SetCaption(kHideCaption);
}

void ToggleWindow(TForm& window, TMenuItem& toggle) {
  if (WindowShown)
    HideWindow(window, toggle);
  else
    ShowWindow(window, toggle);
}

void KeepWindowReachable(TForm& window, TTrayIcon& icon, TMenuItem& toggle) {
  icon.OnSystemTrayChange = [&window, &toggle](TObject*) {
    if (!WindowShown && !TTrayIcon::SystemTrayAvailable()) ShowWindow(window, toggle);
  };
}

}  // namespace tray
