// Opening the clipboard, with a few quick retries: another program often holds the clipboard
// for a moment just after it has changed it. Backends use this for every open; the whole
// attempt stays within about 50 ms so the user interface never waits longer.
#pragma once

#include <chrono>

namespace clipboard_retry {

inline constexpr int kAttempts = 5;
inline constexpr std::chrono::milliseconds kPause{10};

// Calls tryOpen until it succeeds, pausing between attempts; false when every attempt failed.
template <class TryOpen, class Pause>
bool OpenWithRetry(TryOpen tryOpen, Pause pause) {
  for (int attempt = 1;; ++attempt) {
    if (tryOpen()) return true;
    if (attempt == kAttempts) return false;
    pause(kPause);
  }
}

}  // namespace clipboard_retry
