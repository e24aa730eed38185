// An input of clipstock-scan read through its file descriptor: a file, or standard input.
//
// Read returns what is there (a pipe's data, before the pipe is closed). On POSIX systems a
// regular file is also lent: mapped in windows of kWindowBytes, so that its bytes are scanned
// where the page cache holds them rather than copied first (a copy costs about as much as the
// scan of the file). A file that shrinks while one of its windows is mapped would make the
// pages past its new end fault (SIGBUS); a handler then maps zeros there, and the input ends
// with a read error (EIO) instead of the process. See core/DESIGN.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tools/clipstock-scan/file_scan.h"

namespace clipstock::cli {

class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kWindowBytes = std::size_t{4} << 20;

  // Takes `fd` (closed by the destructor when `owned`). A lent window has `windowBytes`,
  // rounded up to a multiple of the page size.
  FileSource(int fd, bool owned, std::size_t windowBytes = kWindowBytes);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::ptrdiff_t Read(char* buffer, std::size_t size, int* error) override;
  std::ptrdiff_t Lend(const char** data, int* error) override;
  // A regular file's size from where it was opened, as it was then.
  std::optional<std::uint64_t> Size() const override;

 private:
  void Unmap();

  int fd_;
  bool owned_;
  std::size_t windowLimit_;
  bool lends_ = false;        // a regular file, mapped window by window
  std::uint64_t size_ = 0;    // its size when opened
  std::uint64_t start_ = 0;   // where it was opened
  std::uint64_t offset_ = 0;  // where the next window starts
  void* window_ = nullptr;
  std::size_t windowBytes_ = 0;
};

}  // namespace clipstock::cli
