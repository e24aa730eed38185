// The system clipboard over Win32: every open goes through the retry helper, content that a
// password manager marks as secret is never read, and the clipboard is emptied only while it
// still holds what was read (its sequence number unchanged).
//
// Reading another program's copy can wait on that program: a copy made by delayed rendering is
// only made when GetClipboardData asks for it (WM_RENDERFORMAT), and the reader waits meanwhile.
// So the reads run on a worker thread of their own, which opens the clipboard, reads and closes
// it, and touches nothing else; Read waits for it a moment, and answers Pending after that. The
// emptying stays on the interface thread, and never opens the clipboard while a worker has it
// open.
//
// A failed read of one copy (the clipboard's sequence number tells copies apart) is reported
// once: the next ticks still try it, and answer Pending while it keeps failing. A new copy that
// fails is reported afresh.
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/clipboard.h"
#include "platform/common/clipboard_retry.h"
#include "platform/win32/backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using Content = TClipboard::TContent;

// A read still incomplete this long after it started has failed; its result is dropped.
constexpr std::chrono::milliseconds kReadTimeLimit{2000};
// How long Read waits for its worker: until the open has succeeded or failed (the retries take
// about 50 ms; this only bounds a worker that is slow to be scheduled), then for the content.
constexpr std::chrono::milliseconds kOpenWaitLimit{250};
constexpr std::chrono::milliseconds kContentWait{35};
constexpr std::u16string_view kTooSlow =
    u"the program that holds the clipboard did not hand over its content within 2 seconds.";

[[noreturn]] void RaiseClipboardError(std::u16string_view why) {
  throw EClipboardError(u"Cannot open clipboard: " + std::u16string(why));
}

UINT RegisteredFormat(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// Opens the clipboard for `window` with the retry helper: 0, or the error of the last attempt.
DWORD OpenWithRetry(HWND window) {
  DWORD error = 0;
  auto tryOpen = [window, &error] {
    if (OpenClipboard(window)) return true;
    error = GetLastError();
    return false;
  };
  auto pause = [](std::chrono::milliseconds ms) { Sleep(static_cast<DWORD>(ms.count())); };
  return clipboard_retry::OpenWithRetry(tryOpen, pause) ? 0 : (error != 0 ? error : ERROR_ACCESS_DENIED);
}

// Open on the interface thread for the lifetime of this object; the constructor raises the
// error of a failed open.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    if (const DWORD error = OpenWithRetry(win32::UtilityWindow()); error != 0)
      RaiseClipboardError(win32::SystemMessage(error));
  }
  ~OpenClipboardScope() { CloseClipboard(); }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
};

// The markers that need no read: the format's presence is the mark.
bool MarkedByPresence() {
  return IsClipboardFormatAvailable(RegisteredFormat(L"ExcludeClipboardContentFromMonitorProcessing")) ||
         IsClipboardFormatAvailable(RegisteredFormat(L"Clipboard Viewer Ignore"));
}

UINT HistoryFormat() { return RegisteredFormat(L"CanIncludeInClipboardHistory"); }

// With the clipboard open: "CanIncludeInClipboardHistory" holds the DWORD 0.
bool HistoryRefusedWhileOpen() {
  HANDLE data = GetClipboardData(HistoryFormat());
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return false;
  const auto* value = static_cast<const DWORD*>(GlobalLock(data));
  if (value == nullptr) return false;
  const bool refused = *value == 0;
  GlobalUnlock(data);
  return refused;
}

bool MarkedSecretWhileOpen() { return MarkedByPresence() || HistoryRefusedWhileOpen(); }

std::u16string UnicodeTextWhileOpen() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return {};
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) return {};
  const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
  std::u16string result(text, text + wcsnlen(text, capacity));
  GlobalUnlock(data);
  return result;
}

// Everything is decided with the clipboard open, so that the content checked is the content
// read. A marker that cannot be checked is a failed read, not a secret.
TClipboard::TReading ReadWhileOpen() {
  if (MarkedSecretWhileOpen()) return {Content::Secret, {}};
  if (!IsClipboardFormatAvailable(CF_TEXT) && !IsClipboardFormatAvailable(CF_UNICODETEXT))
    return {CountClipboardFormats() == 0 ? Content::Nothing : Content::Other, {}};
  return {Content::Text, UnicodeTextWhileOpen()};
}

// One read on a worker thread, shared by the worker and the interface thread that waits for it.
struct ReadJob {
  enum class Stage { Opening, Reading, Done };

  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::Opening;
  Clock::time_point started = Clock::now();
  bool givenUp = false;  // past the time limit: the result is dropped (interface thread only)
  // Once Done: the clipboard's sequence number when the content was read, or when the open
  // failed, and either the reading or the report's text after "Cannot open clipboard: ".
  DWORD sequence = 0;
  TClipboard::TReading reading{Content::Nothing, {}};
  std::optional<std::u16string> failure;

  void Enter(Stage next) {
    {
      const std::scoped_lock lock(mutex);
      stage = next;
    }
    changed.notify_all();
  }
  bool Done() {
    const std::scoped_lock lock(mutex);
    return stage == Stage::Done;
  }
  // Waits until the open is decided, then a moment for the content; true once Done.
  bool WaitBriefly() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kOpenWaitLimit, [this] { return stage != Stage::Opening; });
    return changed.wait_for(lock, kContentWait, [this] { return stage == Stage::Done; });
  }

  // The worker: it alone writes the results, before it enters Done, and it closes the
  // clipboard before that too.
  void Run() {
    if (const DWORD error = OpenWithRetry(nullptr); error != 0) {
      sequence = GetClipboardSequenceNumber();
      failure = win32::SystemMessage(error);
      return Enter(Stage::Done);
    }
    sequence = GetClipboardSequenceNumber();
    Enter(Stage::Reading);
    reading = ReadWhileOpen();
    CloseClipboard();
    Enter(Stage::Done);
  }
};

}  // namespace

struct TClipboard::Impl {
  // The latest read: in flight, or done and its result not yet handed out.
  std::shared_ptr<ReadJob> job;
  // The clipboard's sequence number when the latest Read found its content: the same number
  // later means that nobody has copied since.
  DWORD sequenceAtRead = 0;
  bool read = false;
  // The sequence number of the copy whose failed read was reported: a copy is reported once.
  std::optional<DWORD> reportedFailure;

  bool WorkerHasClipboard() const { return job != nullptr && !job->Done(); }

  void Start() {
    job = std::make_shared<ReadJob>();
    // Detached: a worker waiting on an owner that never renders must not hold up the exit.
    std::thread([worker = job] { worker->Run(); }).detach();
  }

  // The result of a job that is Done.
  TReading Take() {
    const std::shared_ptr<ReadJob> done = std::exchange(job, nullptr);
    if (done->failure) return Failed(*done->failure, done->sequence);
    sequenceAtRead = done->sequence;
    read = true;
    return std::move(done->reading);
  }

  // A failed read of the copy `sequence`: reported the first time, Pending after that (the next
  // tick tries again).
  TReading Failed(std::u16string_view why, DWORD sequence) {
    if (reportedFailure == sequence) return {Content::Pending, {}};
    reportedFailure = sequence;
    RaiseClipboardError(why);
  }
};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

TClipboard::TReading TClipboard::Read() {
  Impl& s = *impl_;
  s.read = false;
  if (s.job != nullptr) {
    if (!s.job->Done()) {
      if (s.job->givenUp || Clock::now() - s.job->started < kReadTimeLimit) return {TContent::Pending, {}};
      s.job->givenUp = true;
      return s.Failed(kTooSlow, GetClipboardSequenceNumber());
    }
    if (!s.job->givenUp) return s.Take();
    s.job = nullptr;  // it came too late: read again
  }
  if (CountClipboardFormats() == 0) return {TContent::Nothing, {}};
  // A marker that is there at all needs no open, and the content behind it is not touched.
  if (MarkedByPresence()) return {TContent::Secret, {}};
  s.Start();
  if (!s.job->WaitBriefly()) return {TContent::Pending, {}};
  return s.Take();
}

bool TClipboard::ClearIfUnchanged() {
  // Nothing this program read can be emptied while a read is still on its way.
  if (impl_->WorkerHasClipboard()) return false;
  OpenClipboardScope open;
  // Nobody can copy while this program has the clipboard open, so the check holds for the
  // emptying that follows.
  if (!impl_->read || GetClipboardSequenceNumber() != impl_->sequenceAtRead) return false;
  EmptyClipboard();
  return true;
}

void TClipboard::Clear() {
  if (impl_->WorkerHasClipboard()) RaiseClipboardError(kTooSlow);
  if (MarkedByPresence()) return;
  OpenClipboardScope open;
  if (HistoryRefusedWhileOpen()) return;
  EmptyClipboard();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
