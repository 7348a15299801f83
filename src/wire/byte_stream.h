// Blocking byte streams. The native host reads Chrome's standard input and writes its standard
// output through these on dedicated threads; tests use the in-memory forms.
#pragma once

#include <algorithm>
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
