// Whether the program that owns the X11 CLIPBOARD selection answers, asked on a connection of
// our own and waited for only briefly.
//
// Qt reads the clipboard synchronously and waits up to five seconds for each answer, so an
// owner that has stopped (hung, or stopped in a debugger) would freeze the window for many
// seconds on every poll. Asking first, with a short deadline, keeps the window responsive.
#pragma once

#include <chrono>
#include <memory>

namespace qt {

enum class SelectionOwner {
  Nobody,   // the clipboard has no owner: it holds nothing
  Answers,  // its owner answered in time
  Silent,   // its owner did not answer in time
};

class X11OwnerProbe {
 public:
  // nullptr when there is no X display to talk to.
  static std::unique_ptr<X11OwnerProbe> Connect();
  ~X11OwnerProbe();
  X11OwnerProbe(const X11OwnerProbe&) = delete;
  X11OwnerProbe& operator=(const X11OwnerProbe&) = delete;

  // Asks the owner of CLIPBOARD for its list of formats and waits at most `deadline`. (Ask
  // only about another program's clipboard: this program cannot answer while it waits.)
  SelectionOwner Ask(std::chrono::milliseconds deadline);

 private:
  struct Connection;
  explicit X11OwnerProbe(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace qt
