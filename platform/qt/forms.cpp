// The form as a top-level Qt window.
#include <xcb/xcb.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qt/backend.h"

using qt::FromQString;
using qt::ToQString;

namespace {

void CentreOnScreen(QWidget& window);

// The window of a form: closing it closes the form, and closing the main form ends the program.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(TForm& form) : form_(form) {}

  // A window manager frames the window only after it is shown, and then says how large the
  // frame is; the framed window is centred once more when that is known.
  void CentreOnceFramed() { centreOnceFramed_ = true; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (Application != nullptr && Application->MainForm() == &form_) Application->Terminate();
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (centreOnceFramed_ && frameGeometry().size() != size()) {
      centreOnceFramed_ = false;
      CentreOnScreen(*this);
    }
  }

 private:
  TForm& form_;
  bool centreOnceFramed_ = false;
};

// Screen readers take a form for what it is, a frame (a plain QWidget would be a filler).
QAccessibleInterface* FormWindowAccessible(const QString&, QObject* object) {
  auto* window = dynamic_cast<FormWindow*>(object);
  return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

Qt::WindowFlags WindowFlagsFor(TBorderStyle style, unsigned icons, TFormStyle formStyle) {
  Qt::WindowFlags flags = Qt::Window;
  if (style == TBorderStyle::bsNone) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((icons & biSystemMenu) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // A dialog frame has neither minimize nor maximize button, whatever the icons say.
    if (style != TBorderStyle::bsDialog) {
      if ((icons & biMinimize) != 0) flags |= Qt::WindowMinimizeButtonHint;
      if ((icons & biMaximize) != 0) flags |= Qt::WindowMaximizeButtonHint;
    }
    if ((icons & biHelp) != 0) flags |= Qt::WindowContextHelpButtonHint;
  }
  if (formStyle == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

QPalette::ColorRole RoleOf(TSystemColor color) {
  switch (color) {
    case TSystemColor::clBtnFace: return QPalette::Button;
    case TSystemColor::clWindow: return QPalette::Base;
    case TSystemColor::clWindowText: return QPalette::WindowText;
  }
  return QPalette::Button;
}

QColor SystemColor(TSystemColor color) { return QApplication::palette().color(RoleOf(color)); }

// Only a sizeable frame lets the user change the window's size.
void ApplySizeLimits(QWidget& window, TBorderStyle style) {
  if (style == TBorderStyle::bsSizeable) {
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    window.setFixedSize(window.size());
  }
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize frame = window.frameGeometry().size();
  window.move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

// X11 (ICCCM 4.1.2.4, 4.1.4): a window mapped from the withdrawn state starts in the initial
// state its WM_HINTS name. Qt makes that iconic when it minimizes a window, and makes it normal
// again only when the program itself un-minimizes it; a window the user restored from the
// taskbar keeps the iconic hint, so once hidden and shown again it would go straight back to
// the taskbar. Before a hidden window is mapped, its initial state is made normal.
void StartNormalWhenMapped(QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.testAttribute(Qt::WA_WState_Created))
    return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* xcb = x11 != nullptr ? x11->connection() : nullptr;
  if (xcb == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  constexpr uint32_t kHintFields = 9;  // flags, input, initial_state, icon..., window_group
  constexpr uint32_t kStateHint = 1u << 1;
  constexpr uint32_t kNormalState = 1;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      xcb, xcb_get_property(xcb, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintFields), nullptr);
  if (reply == nullptr) return;
  uint32_t hints[kHintFields] = {};
  if (reply->format == 32 && reply->type == XCB_ATOM_WM_HINTS) {
    const auto fields = static_cast<uint32_t>(xcb_get_property_value_length(reply)) / 4;
    const uint32_t length = std::min(fields, kHintFields);
    std::memcpy(hints, xcb_get_property_value(reply), std::size_t{length} * 4);
  }
  std::free(reply);
  if ((hints[0] & kStateHint) != 0 && hints[2] == kNormalState) return;
  hints[0] |= kStateHint;
  hints[2] = kNormalState;
  xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kHintFields,
                      hints);
}

}  // namespace

namespace qt {

QString IconResourcePath(std::string_view resourceName) {
  return QStringLiteral(":/clipstock/icons/") +
         QString::fromUtf8(resourceName.data(), static_cast<qsizetype>(resourceName.size()));
}

QWidget* WindowOf(const TComponent* component) {
  const auto* form = dynamic_cast<const TForm*>(component);
  return form == nullptr ? nullptr : form->Native().widget.data();
}

}  // namespace qt

// --- forms

TForm::TForm(TComponent* Owner) : TControl(Owner) {
  static const bool accessibleAsFrame = (QAccessible::installFactory(FormWindowAccessible), true);
  (void)accessibleAsFrame;
  impl_->form = this;
  impl_->widget = new FormWindow(*this);
  impl_->widget->setAutoFillBackground(true);
  if (auto* application = dynamic_cast<TApplication*>(Owner)) application->Native().forms.push_back(this);
  SetColor(TSystemColor::clBtnFace);
}

TForm::~TForm() {
  if (auto* application = dynamic_cast<TApplication*>(Owner())) std::erase(application->Native().forms, this);
}

std::u16string TForm::Caption() const { return FromQString(impl_->widget->windowTitle()); }
void TForm::SetCaption(std::u16string_view caption) { impl_->widget->setWindowTitle(ToQString(caption)); }
int TForm::ClientWidth() const { return impl_->widget->width(); }
int TForm::ClientHeight() const { return impl_->widget->height(); }
void TForm::SetClientSize(int width, int height) {
  impl_->widget->setMinimumSize(0, 0);
  impl_->widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  impl_->widget->resize(width, height);
  ApplySizeLimits(*impl_->widget, impl_->borderStyle);
}

// Changing a window's flags hides it; a shown window is shown again.
static void ApplyWindowFlags(TControl::Impl& impl) {
  QWidget& window = *impl.widget;
  const bool shown = !window.isHidden();
  window.setWindowFlags(WindowFlagsFor(impl.borderStyle, impl.borderIcons, impl.formStyle));
  if (shown) window.show();
}

TBorderStyle TForm::BorderStyle() const { return impl_->borderStyle; }
void TForm::SetBorderStyle(TBorderStyle style) {
  impl_->borderStyle = style;
  ApplyWindowFlags(*impl_);
  ApplySizeLimits(*impl_->widget, style);
}
unsigned TForm::BorderIcons() const { return impl_->borderIcons; }
void TForm::SetBorderIcons(unsigned icons) {
  impl_->borderIcons = icons;
  ApplyWindowFlags(*impl_);
}
TFormStyle TForm::FormStyle() const { return impl_->formStyle; }
void TForm::SetFormStyle(TFormStyle style) {
  impl_->formStyle = style;
  ApplyWindowFlags(*impl_);
}
TPosition TForm::Position() const { return impl_->position; }
void TForm::SetPosition(TPosition position) {
  impl_->position = position;
  if (position == TPosition::poScreenCenter) CentreOnScreen(*impl_->widget);
}

TSystemColor TForm::Color() const { return impl_->color; }
void TForm::SetColor(TSystemColor color) {
  impl_->color = color;
  QPalette palette = impl_->widget->palette();
  palette.setColor(QPalette::Window, SystemColor(color));
  impl_->widget->setPalette(palette);
}

TFontDefinition TForm::Font() const { return impl_->font; }
void TForm::SetFont(const TFontDefinition& font) {
  impl_->TFormSettings::SetFont(font);
  // The family where it is installed; for characters it lacks (and where it is missing) the
  // system's font configuration picks a fallback, a Chinese font for Chinese text.
  QFont qfont = QApplication::font();
  if (!font.Name.empty()) qfont.setFamilies({ToQString(font.Name)});
  qfont.setStyleHint(QFont::SansSerif);
  // A negative height is the character height in pixels; a positive one the cell height.
  if (font.Height != 0) qfont.setPixelSize(std::abs(font.Height));
  impl_->widget->setFont(qfont);
  QPalette palette = impl_->widget->palette();
  palette.setColor(QPalette::WindowText, SystemColor(font.Color));
  impl_->widget->setPalette(palette);
}

std::string TForm::IconName() const { return impl_->iconName; }
void TForm::SetIcon(std::string_view resourceName) {
  impl_->iconName = resourceName;
  // The program's icons are PNG pictures; naming the format spares Qt loading every image
  // plugin to find out.
  const QPixmap picture(qt::IconResourcePath(resourceName), "PNG");
  if (picture.isNull()) return;
  const QIcon icon(picture);
  impl_->widget->setWindowIcon(icon);
  QApplication::setWindowIcon(icon);
}

TWindowState TForm::WindowState() const {
  return impl_->widget->isMinimized() ? TWindowState::wsMinimized : TWindowState::wsNormal;
}

void TForm::Show() {
  QWidget& window = *impl_->widget;
  const bool centre = !impl_->shownOnce && impl_->position == TPosition::poScreenCenter;
  impl_->shownOnce = true;
  if (centre) CentreOnScreen(window);
  const QSize unframed = window.frameGeometry().size();
  if (centre) static_cast<FormWindow&>(window).CentreOnceFramed();
  if (window.isHidden()) StartNormalWhenMapped(window);
  window.show();
  // Some platforms know the frame's size at once.
  if (centre && window.frameGeometry().size() != unframed) CentreOnScreen(window);
  BringToFront();
}
void TForm::Hide() { impl_->widget->hide(); }
void TForm::Minimize() {
  QWidget& window = *impl_->widget;
  // Minimizing a hidden window must not show it.
  if (window.isHidden()) window.setWindowState(window.windowState() | Qt::WindowMinimized);
  else window.showMinimized();
}
void TForm::BringToFront() {
  QWidget& window = *impl_->widget;
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  if (window.isHidden()) return;
  window.raise();
  window.activateWindow();
}
void TForm::Close() { impl_->widget->close(); }
