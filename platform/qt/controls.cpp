// Push buttons, the multi-line edit and list boxes over Qt widgets.
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/qt/backend.h"

using qt::FromQString;
using qt::ToQString;

namespace {

const char* const kTabOrderProperty = "clipstockTabOrder";

void CheckIndex(int index, int count) {
  if (index < 0 || index >= count) throw Exception(u"List index out of bounds");
}

// A memo's hard lines are the blocks of its document, each cut again where it holds a line
// separator (U+2028, what Shift+Enter types) or a paragraph separator (U+2029): both end a line
// as a line break does. An empty last line is the end of the text after a final line break,
// not a line of its own.
class MemoLines : public TStrings {
 public:
  // Every change of the document that Add does not make gives the text a new version.
  explicit MemoLines(QPlainTextEdit* edit)
      : edit_(edit), changed_(QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [this] {
          if (!adding_) version_ = NextTextVersion();
        })) {}
  ~MemoLines() override { QObject::disconnect(changed_); }
  std::uint64_t Version() const { return version_; }

  int Count() const override { return static_cast<int>(ToVector().size()); }
  std::u16string Get(int index) const override {
    std::vector<std::u16string> lines = ToVector();
    CheckIndex(index, static_cast<int>(lines.size()));
    return std::move(lines[static_cast<std::size_t>(index)]);
  }
  // As the system's edit does, the line goes in with its line break, so the text ends with one
  // (an empty line, and an empty memo, are told apart by it).
  void Add(std::u16string_view line) override {
    adding_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{adding_};
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    if (cursor.block().length() > 1) cursor.insertBlock();  // ends the user's unfinished line
    cursor.insertText(ToQString(line));
    cursor.insertBlock();
    // The caret goes after the new line, which scrolls into view.
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
  }
  std::vector<std::u16string> ToVector() const override {
    const QString raw = RawText();
    const std::u16string_view text = View(raw);
    std::vector<std::u16string> lines;
    lines.reserve(static_cast<std::size_t>(edit_->document()->blockCount()));
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!IsLineEnd(text[i])) continue;
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
    lines.emplace_back(text.substr(start));
    if (lines.back().empty()) lines.pop_back();
    return lines;
  }
  // One string, where ToVector makes one for each line: for 100,000 lines, 3 ms against 11.
  std::u16string Joined() const override {
    const QString raw = RawText();
    std::u16string joined;
    joined.reserve(static_cast<std::size_t>(raw.size()));
    std::ranges::copy_if(View(raw), std::back_inserter(joined), [](char16_t unit) { return !IsLineEnd(unit); });
    return joined;
  }

 private:
  static std::uint64_t NextTextVersion() {
    static std::uint64_t last = 0;
    return ++last;
  }

  // The document's blocks' texts joined by paragraph separators, in one copy. Reading them block
  // by block, each block's text found and copied on its own, took most of the first scan after
  // an edit of a long text: about 40 of its 47 ms for 100,000 lines (bench/qt/area_bench.cpp).
  QString RawText() const { return edit_->document()->toRawText(); }
  static std::u16string_view View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
  }
  static bool IsLineEnd(char16_t unit) { return unit == u'\u2028' || unit == u'\u2029'; }

  QPlainTextEdit* edit_;
  bool adding_ = false;
  std::uint64_t version_ = NextTextVersion();
  QMetaObject::Connection changed_;
};

class ListItems : public TStrings {
 public:
  explicit ListItems(QStringListModel* model) : model_(model) {}

  int Count() const override { return model_->rowCount(); }
  std::u16string Get(int index) const override {
    CheckIndex(index, Count());
    return FromQString(model_->stringList().at(index));
  }
  void Add(std::u16string_view line) override {
    const int row = model_->rowCount();
    model_->insertRows(row, 1);
    model_->setData(model_->index(row), ToQString(line));
  }
  // Thousands of items at once: one change of the model instead of one per item.
  void AddStrings(std::span<const std::u16string_view> lines) override {
    QStringList all = model_->stringList();
    all.reserve(all.size() + static_cast<qsizetype>(lines.size()));
    for (std::u16string_view line : lines) all.append(ToQString(line));
    model_->setStringList(all);
  }
  std::vector<std::u16string> ToVector() const override {
    std::vector<std::u16string> lines;
    for (const QString& item : model_->stringList()) lines.push_back(FromQString(item));
    return lines;
  }

 private:
  QStringListModel* model_;
};

// Rows of a fixed height, as the list box's ItemHeight says.
class FixedHeightRows : public QStyledItemDelegate {
 public:
  FixedHeightRows(QObject* parent, const int& height) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width(), height_ > 0 ? height_ : natural.height()};
  }

 private:
  const int& height_;
};

// Each control's widget is a child of its form's window; without a form it stands alone.
QWidget* ParentWindow(TComponent* owner) { return qt::WindowOf(owner); }

// Chains the keyboard focus through a window's controls in the order of their TabOrder.
void ChainTabOrder(QWidget* window) {
  if (window == nullptr) return;
  std::vector<QWidget*> controls;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant order = child->property(kTabOrderProperty);
    if (order.isValid() && order.toInt() >= 0) controls.push_back(child);
  }
  std::ranges::stable_sort(controls, {}, [](QWidget* w) { return w->property(kTabOrderProperty).toInt(); });
  for (std::size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}

Qt::ScrollBarPolicy Policy(bool shown) { return shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; }

}  // namespace

TControl::Impl::~Impl() {
  // A window's controls are its children and go with it; a window (or a control with no
  // window) goes here.
  if (widget != nullptr && widget->parentWidget() == nullptr) delete widget.data();
}

TControl::TControl(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {}
TControl::~TControl() = default;

TBounds TControl::BoundsRect() const {
  if (impl_->form != nullptr) {
    const QRect frame = impl_->widget->frameGeometry();
    return {frame.x(), frame.y(), frame.width(), frame.height()};
  }
  const QRect r = impl_->widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

void TControl::SetBounds(const TBounds& b) {
  QWidget* w = impl_->widget;
  if (impl_->form != nullptr) {
    // A window's bounds are its outer frame; its client area is what is left inside.
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    w->move(b.Left, b.Top);
    impl_->form->SetClientSize(b.Width - (frame.width() - client.width()),
                               b.Height - (frame.height() - client.height()));
    return;
  }
  w->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

int TControl::TabOrder() const { return impl_->tabOrder; }
void TControl::SetTabOrder(int order) {
  impl_->tabOrder = order;
  impl_->widget->setProperty(kTabOrderProperty, order);
  ChainTabOrder(impl_->widget->parentWidget());
}

std::u16string TControl::AccessibleName() const { return FromQString(impl_->widget->accessibleName()); }
void TControl::SetAccessibleName(std::u16string_view name) { impl_->widget->setAccessibleName(ToQString(name)); }
std::u16string TControl::AccessibleDescription() const {
  return FromQString(impl_->widget->accessibleDescription());
}
void TControl::SetAccessibleDescription(std::u16string_view description) {
  impl_->widget->setAccessibleDescription(ToQString(description));
}

bool TControl::Visible() const {
  if (impl_->form != nullptr) return !impl_->widget->isHidden();
  return impl_->visible;
}
void TControl::SetVisible(bool visible) {
  if (impl_->form != nullptr) {
    if (visible) impl_->form->Show();
    else impl_->form->Hide();
    return;
  }
  impl_->visible = visible;
  impl_->widget->setVisible(visible);
}

TButton::TButton(TComponent* Owner) : TControl(Owner) {
  impl_->button = new QPushButton(ParentWindow(Owner));
  impl_->widget = impl_->button;
  QObject::connect(impl_->button, &QPushButton::clicked, [this] { Click(); });
}
std::u16string TButton::Caption() const { return FromQString(impl_->button->text()); }
void TButton::SetCaption(std::u16string_view caption) { impl_->button->setText(ToQString(caption)); }

TMemo::TMemo(TComponent* Owner) : TControl(Owner) {
  impl_->memo = new QPlainTextEdit(ParentWindow(Owner));
  impl_->widget = impl_->memo;
  impl_->strings = std::make_unique<MemoLines>(impl_->memo);
  impl_->memo->setTabChangesFocus(true);
  SetScrollBars(TScrollStyle::ssNone);
  SetWordWrap(true);
}
TStrings& TMemo::Lines() const { return *impl_->strings; }
std::uint64_t TMemo::TextVersion() const { return static_cast<const MemoLines&>(*impl_->strings).Version(); }
TScrollStyle TMemo::ScrollBars() const { return impl_->scrollBars; }
void TMemo::SetScrollBars(TScrollStyle style) {
  impl_->scrollBars = style;
  const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
  const bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
  impl_->memo->setVerticalScrollBarPolicy(Policy(vertical));
  // Wrapped lines never reach past the right edge, so a wrapping memo scrolls vertically only.
  impl_->memo->setHorizontalScrollBarPolicy(Policy(horizontal && !WordWrap()));
}
bool TMemo::WordWrap() const { return impl_->memo->lineWrapMode() == QPlainTextEdit::WidgetWidth; }
void TMemo::SetWordWrap(bool wrap) {
  impl_->memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  SetScrollBars(impl_->scrollBars);
}
bool TMemo::ReadOnly() const { return impl_->memo->isReadOnly(); }
void TMemo::SetReadOnly(bool readOnly) { impl_->memo->setReadOnly(readOnly); }

TListBox::TListBox(TComponent* Owner) : TControl(Owner) {
  impl_->list = new QListView(ParentWindow(Owner));
  impl_->widget = impl_->list;
  impl_->items = new QStringListModel(impl_->list);
  impl_->list->setModel(impl_->items);
  impl_->list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  impl_->list->setUniformItemSizes(true);
  impl_->list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  impl_->list->setItemDelegate(new FixedHeightRows(impl_->list, impl_->itemHeight));
  impl_->strings = std::make_unique<ListItems>(impl_->items);
}
TStrings& TListBox::Items() const { return *impl_->strings; }
int TListBox::ItemHeight() const { return impl_->itemHeight; }
void TListBox::SetItemHeight(int height) {
  impl_->itemHeight = height;
  impl_->list->doItemsLayout();
}
