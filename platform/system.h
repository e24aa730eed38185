// The base of our platform layer: objects, components, events, errors.
//
// The application (core/, monitor/, ui/) is written once against the headers in platform/ and
// never sees a backend. Each backend (memory/, qt/, win32/) implements every class declared
// here and in the other headers; the build links exactly one of them into a program.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event handler; `Sender` is the component that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component owns the components created with it as their owner (`new TButton(form)`) and
// destroys them, newest first, when it is destroyed.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // The owned component called `name`, or nullptr.
  TComponent* FindComponent(std::string_view name) const;
  // The owned components, oldest first.
  int ComponentCount() const { return static_cast<int>(owned_.size()); }
  TComponent* Component(int index) const { return owned_.at(static_cast<std::size_t>(index)); }
  // Destroys the owned components, newest first. A component whose native object parents
  // those of its components (a form, the application) calls this first in its destructor, so
  // they go while their native parent still exists.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> owned_;
};

// Every error the layer raises. Its message is what the standard error report shows.
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const { return message_; }

 private:
  std::u16string message_;
};

// The system has no resources left for a request, such as a timer.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// The clipboard could not be opened; the message is "Cannot open clipboard: " and the
// system's text for the failure.
class EClipboardError : public Exception {
 public:
  using Exception::Exception;
};

// Runs an event handler at a handler boundary: an error that leaves the handler goes to the
// application's standard error report, and the program goes on. Every backend delivers every
// event through this.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);
