// A scanner's tables written out as bytes and read back, so that a build can make the built-in
// listing's scanner once and embed it instead of every process building it again. The bytes
// are the tables' memory as it is: they are read back only by the same build, on a machine of
// the same byte order and word sizes, which the header that Writer puts first checks. The
// large tables are read in place (GetView), not copied: copying them into new memory cost a
// new process about half of what loading saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace clipstock::saved {

class Writer {
 public:
  explicit Writer(std::string_view kind) { PutString(std::string(kind) + Layout()); }

  template <class T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <class T>
  void PutVector(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put<std::uint64_t>(values.size());
    if (!values.empty()) bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  // A table that Reader::GetView reads in place: its elements start at a multiple of 8 bytes
  // from the start.
  template <class T>
  void PutTable(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
    Put<std::uint64_t>(values.size());
    bytes_.append((8 - bytes_.size() % 8) % 8, '\0');
    if (!values.empty()) bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  void PutString(std::string_view s) {
    Put<std::uint64_t>(s.size());
    bytes_.append(s);
  }
  std::string Take() { return std::move(bytes_); }

  // What must match between the build that writes and the one that reads.
  static std::string Layout() {
    const std::uint32_t order = 0x01020304;
    unsigned char first = 0;
    std::memcpy(&first, &order, 1);
    return " order " + std::to_string(first) + " size_t " + std::to_string(sizeof(std::size_t)) + " int " +
           std::to_string(sizeof(int));
  }

 private:
  std::string bytes_;
};

// Reads what a Writer wrote, in the same order; throws std::invalid_argument when the bytes
// are not of that kind and layout, or end early.
class Reader {
 public:
  Reader(std::string_view bytes, std::string_view kind) : bytes_(bytes) {
    if (GetString() != std::string(kind) + Writer::Layout())
      throw std::invalid_argument("saved tables of another kind");
  }

  template <class T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  template <class T>
  std::vector<T> GetVector() {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto count = Get<std::uint64_t>();
    if (count > bytes_.size() / sizeof(T)) throw std::invalid_argument("saved tables cut short");
    std::vector<T> values(static_cast<std::size_t>(count));
    if (!values.empty()) std::memcpy(values.data(), Take(values.size() * sizeof(T)), values.size() * sizeof(T));
    return values;
  }
  // A table that Writer::PutTable wrote, where it lies in the bytes (which start at a multiple
  // of 8 in memory): valid as long as they are.
  template <class T>
  std::span<const T> GetView() {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
    const auto count = Get<std::uint64_t>();
    Take((8 - read_ % 8) % 8);
    if (count > bytes_.size() / sizeof(T)) throw std::invalid_argument("saved tables cut short");
    const char* at = Take(static_cast<std::size_t>(count) * sizeof(T));
    if (reinterpret_cast<std::uintptr_t>(at) % alignof(T) != 0)
      throw std::invalid_argument("saved tables misaligned");
    return {reinterpret_cast<const T*>(at), static_cast<std::size_t>(count)};
  }
  std::string GetString() {
    const auto count = Get<std::uint64_t>();
    if (count > bytes_.size()) throw std::invalid_argument("saved tables cut short");
    return std::string(Take(static_cast<std::size_t>(count)), static_cast<std::size_t>(count));
  }
  bool AtEnd() const noexcept { return bytes_.empty(); }

 private:
  const char* Take(std::size_t n) {
    if (n > bytes_.size()) throw std::invalid_argument("saved tables cut short");
    const char* at = bytes_.data();
    bytes_.remove_prefix(n);
    read_ += n;
    return at;
  }

  std::string_view bytes_;
  std::size_t read_ = 0;  // bytes taken so far
};

}  // namespace clipstock::saved
