#include "tools/clipstock-scan/file_source.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#endif

namespace clipstock::cli {

#ifndef _WIN32
namespace {

// The window mapped now (one at a time in the process), for the SIGBUS handler.
std::atomic<char*> gWindow{nullptr};
std::atomic<std::size_t> gWindowBytes{0};
std::size_t gPageBytes = 4096;
volatile std::sig_atomic_t gWindowLost = 0;  // a page of the window was past the file's end

// A fault inside the window: the file has shrunk under it. The page is replaced by zeros so
// that the read that faulted can finish, and the input is reported as failed afterwards. (mmap
// is a system call that takes no lock in user space, so it is safe here in practice.) A fault
// anywhere else is not ours: the default action ends the process, as it would have.
void OnBusError(int signal, siginfo_t* info, void*) {
  char* const window = gWindow.load();
  const std::size_t bytes = gWindowBytes.load();
  char* const at = static_cast<char*>(info->si_addr);
  if (window != nullptr && at >= window && at < window + bytes) {
    char* const page = window + static_cast<std::size_t>(at - window) / gPageBytes * gPageBytes;
    if (mmap(page, gPageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      gWindowLost = 1;
      return;
    }
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
}

void GuardWindows() {
  static const bool installed = [] {
    gPageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace
#endif

FileSource::FileSource(int fd, bool owned, std::size_t windowBytes)
    : fd_(fd), owned_(owned), windowLimit_(windowBytes) {
#ifndef _WIN32
  struct stat st = {};
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size_ = static_cast<std::uint64_t>(st.st_size);
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    GuardWindows();
    // A window starts at a multiple of the page size.
    lends_ = at >= 0 && static_cast<std::size_t>(at) % gPageBytes == 0 && static_cast<std::uint64_t>(at) < size_;
    offset_ = static_cast<std::uint64_t>(at);
    start_ = offset_;
    windowLimit_ = std::max<std::size_t>(1, (windowLimit_ + gPageBytes - 1) / gPageBytes) * gPageBytes;
  }
#else
  struct _stat64 st = {};
  if (_fstat64(fd_, &st) == 0 && (st.st_mode & _S_IFREG) != 0 && st.st_size > 0) {
    size_ = static_cast<std::uint64_t>(st.st_size);
    const __int64 at = _lseeki64(fd_, 0, SEEK_CUR);
    start_ = at >= 0 ? static_cast<std::uint64_t>(at) : size_;
  }
#endif
}

FileSource::~FileSource() {
  Unmap();
#ifdef _WIN32
  if (owned_) _close(fd_);
#else
  if (owned_) ::close(fd_);
#endif
}

std::ptrdiff_t FileSource::Read(char* buffer, std::size_t size, int* error) {
  for (;;) {
#ifdef _WIN32
    const int n = _read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
    const ssize_t n = ::read(fd_, buffer, size);
#endif
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

std::optional<std::uint64_t> FileSource::Size() const {
  if (size_ == 0) return std::nullopt;
  return size_ - std::min(size_, start_);
}

void FileSource::Unmap() {
#ifndef _WIN32
  if (window_ == nullptr) return;
  gWindow.store(nullptr);
  gWindowBytes.store(0);
  munmap(window_, windowBytes_);
  window_ = nullptr;
#endif
}

std::ptrdiff_t FileSource::Lend(const char** data, int* error) {
#ifdef _WIN32
  (void)data;
  (void)error;
  return kNoLoan;
#else
  Unmap();
  if (gWindowLost != 0) {  // the last window was cut short: the file shrank as it was read
    gWindowLost = 0;
    lends_ = false;
    *error = EIO;
    return -1;
  }
  if (!lends_) return kNoLoan;
  // Past the size the file had when opened (it may have grown since), or when a window
  // cannot be mapped (address space, say), the rest is read.
  const auto readTheRest = [&] {
    lends_ = false;
    if (lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) {
      *error = errno;
      return std::ptrdiff_t{-1};
    }
    return kNoLoan;
  };
  if (offset_ >= size_) return readTheRest();
  const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(windowLimit_, size_ - offset_));
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;  // the pages mapped at once, not one fault each
#endif
  void* const window = mmap(nullptr, bytes, PROT_READ, flags, fd_, static_cast<off_t>(offset_));
  if (window == MAP_FAILED) return readTheRest();
  window_ = window;
  windowBytes_ = bytes;
  gWindowBytes.store(bytes);
  gWindow.store(static_cast<char*>(window));
  offset_ += bytes;
  *data = static_cast<const char*>(window);
  return static_cast<std::ptrdiff_t>(bytes);
#endif
}

}  // namespace clipstock::cli
