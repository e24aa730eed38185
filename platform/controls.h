// Visual controls: push buttons, the multi-line edit and list boxes.
//
// Positions and sizes are in pixels at 96 DPI, within the owning form's client area; a backend
// scales them to the display. A control's parent is the form that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

// A list of text lines: a memo's lines or a list box's items. Index errors raise Exception.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual std::u16string Get(int index) const = 0;
  virtual void Add(std::u16string_view line) = 0;
  virtual void AddStrings(std::span<const std::u16string_view> lines);
  // Every line, in order (one read of the control, where a backend can do better than Get).
  virtual std::vector<std::u16string> ToVector() const;
  // Every line, joined with no separator, as one string (where a backend can do better than
  // ToVector, whose lines are a string each).
  virtual std::u16string Joined() const;
  std::u16string operator[](int index) const { return Get(index); }
};

class TControl : public TComponent {
 public:
  ~TControl() override;

  TBounds BoundsRect() const;
  void SetBounds(const TBounds& bounds);
  int TabOrder() const;
  void SetTabOrder(int order);
  bool Visible() const;
  void SetVisible(bool visible);
  // What a screen reader says of the control: its name and a short description. Not shown.
  std::u16string AccessibleName() const;
  void SetAccessibleName(std::u16string_view name);
  std::u16string AccessibleDescription() const;
  void SetAccessibleDescription(std::u16string_view description);

  // The backend's native control; only backend code can see inside it.
  struct Impl;
  Impl& Native() const { return *impl_; }

 protected:
  explicit TControl(TComponent* Owner);
  std::unique_ptr<Impl> impl_;  // made by the derived class's constructor
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* Owner);
  std::u16string Caption() const;
  void SetCaption(std::u16string_view caption);
  // Presses the button: runs OnClick at a handler boundary.
  void Click();

  TNotifyEvent OnClick;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line edit. Lines are the hard lines of its text (soft wrapping makes no line), so the
// lines joined without separators are its text with the line breaks taken out.
class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* Owner);
  TStrings& Lines() const;
  // The version of the text: it changes whenever the text changes other than by Lines().Add
  // (the user typing, pasting, deleting or undoing, or the whole text set), each time to a value
  // that no memo of the program had before. Lines added with Lines().Add leave it as it is, so
  // one who knows the lines of a version knows the lines after its own Adds without reading them.
  std::uint64_t TextVersion() const;
  TScrollStyle ScrollBars() const;
  void SetScrollBars(TScrollStyle style);
  bool WordWrap() const;
  void SetWordWrap(bool wrap);
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);
};

class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* Owner);
  TStrings& Items() const;
  int ItemHeight() const;
  void SetItemHeight(int height);
};
