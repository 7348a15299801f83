// Byte streams. The blocking forms are read and written on dedicated threads (the process's standard
// streams when they are terminals or files, and on Windows); the asynchronous forms are served by
// the io_context itself (pipes and sockets on POSIX). Tests use the in-memory forms.
#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "wire/error.h"

namespace quorvane {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at least one byte into `buffer`, blocking as needed; 0 means end of input.
  virtual Result<std::size_t> read_some(std::span<char> buffer) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte (continuing short writes) or fails.
  virtual Status write_all(std::string_view bytes) = 0;
  virtual Status flush() = 0;
};

// The asynchronous forms, for one coroutine at a time each.
class AsyncByteSource {
 public:
  virtual ~AsyncByteSource() = default;
  // Reads at least one byte into `buffer`; 0 means end of input.
  virtual asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) = 0;
};

class AsyncByteSink {
 public:
  virtual ~AsyncByteSink() = default;
  // Writes every byte or fails; never blocks the io_context, however slowly the peer reads.
  virtual asio::awaitable<Status> write_all(std::string_view bytes) = 0;
};

// A source over a fixed string that hands out at most `chunk` bytes per read.
class StringByteSource final : public ByteSource {
 public:
  explicit StringByteSource(std::string data, std::size_t chunk = 1 << 20)
      : data_(std::move(data)), chunk_(chunk) {}
  Result<std::size_t> read_some(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), data_.size() - pos_, chunk_});
    data_.copy(buffer.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class StringByteSink final : public ByteSink {
 public:
  Status write_all(std::string_view bytes) override {
    data_.append(bytes);
    return {};
  }
  Status flush() override { return {}; }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace quorvane
