#include "wire/chrome_frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "wire/limits.h"

namespace quorvane {
namespace {

// Reads exactly `size` bytes; `what` names the part for the end-of-input message.
Status read_exactly(ByteSource& in, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = in.read_some({data + done, size - done});
    if (!n.ok()) return std::move(n).error();
    if (*n == 0) {
      return make_error(ErrorKind::kUnexpectedEof, "Chrome's input ended inside a frame.");
    }
    done += *n;
  }
  return {};
}

asio::awaitable<Status> read_exactly(AsyncByteSource& in, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = co_await in.read_some({data + done, size - done});
    if (!n.ok()) co_return std::move(n).error();
    if (*n == 0) {
      co_return make_error(ErrorKind::kUnexpectedEof, "Chrome's input ended inside a frame.");
    }
    done += *n;
  }
  co_return Status{};
}

Result<std::uint32_t> frame_size(const unsigned char (&header)[4]) {
  std::uint32_t size = static_cast<std::uint32_t>(header[0]) |
                       static_cast<std::uint32_t>(header[1]) << 8 |
                       static_cast<std::uint32_t>(header[2]) << 16 |
                       static_cast<std::uint32_t>(header[3]) << 24;
  if (size < 2 || size > kMessageLimit) {
    return make_error(ErrorKind::kInvalidData, "Invalid Chrome frame length.");
  }
  return size;
}

}  // namespace

Result<std::optional<std::string>> read_chrome_frame_body(ByteSource& in) {
  unsigned char header[4];
  auto first = in.read_some({reinterpret_cast<char*>(header), 1});
  if (!first.ok()) return std::move(first).error();
  if (*first == 0) return std::optional<std::string>{};
  if (auto s = read_exactly(in, reinterpret_cast<char*>(header) + 1, 3); !s.ok()) {
    return std::move(s).error();
  }
  auto size = frame_size(header);
  if (!size.ok()) return std::move(size).error();
  std::string body(*size, '\0');
  if (auto s = read_exactly(in, body.data(), *size); !s.ok()) return std::move(s).error();
  return std::optional<std::string>(std::move(body));
}

ChromeFrameReader::ChromeFrameReader(AsyncByteSource& in)
    : in_(in), buffer_(new char[kBufferSize]) {}  // left uninitialised: pages count once read into

asio::awaitable<Result<std::optional<std::string>>> ChromeFrameReader::next_body() {
  while (end_ - begin_ < 4) {
    if (begin_ > 0) {  // at most three bytes of a header: move them to the front
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    auto n = co_await in_.read_some({buffer_.get() + end_, kBufferSize - end_});
    if (!n.ok()) co_return std::move(n).error();
    if (*n == 0) {
      if (end_ == 0) co_return std::optional<std::string>{};
      co_return make_error(ErrorKind::kUnexpectedEof, "Chrome's input ended inside a frame.");
    }
    end_ += *n;
  }
  unsigned char header[4];
  std::memcpy(header, buffer_.get() + begin_, 4);
  begin_ += 4;
  auto size = frame_size(header);
  if (!size.ok()) co_return std::move(size).error();

  std::string body(*size, '\0');
  std::size_t buffered = std::min<std::size_t>(end_ - begin_, *size);
  std::memcpy(body.data(), buffer_.get() + begin_, buffered);
  begin_ += buffered;
  if (begin_ == end_) begin_ = end_ = 0;
  // The rest of a body larger than what was buffered goes straight into the body.
  if (auto s = co_await read_exactly(in_, body.data() + buffered, *size - buffered); !s.ok()) {
    co_return std::move(s).error();
  }
  co_return std::optional<std::string>(std::move(body));
}

Result<std::optional<Json>> read_chrome_frame(ByteSource& in) {
  auto body = read_chrome_frame_body(in);
  if (!body.ok()) return std::move(body).error();
  if (!body->has_value()) return std::optional<Json>{};
  auto value = parse_json(**body);
  if (!value.ok()) return std::move(value).error();
  return std::optional<Json>(std::move(value).value());
}

Result<std::string> encode_chrome_frame(const Json& value) {
  std::string frame(4, '\0');
  frame.reserve(4 + 128);
  append_json_text(frame, value);
  std::size_t size = frame.size() - 4;
  if (size > kMessageLimit) {
    return make_error(ErrorKind::kInvalidData, std::string(kMessageTooLarge));
  }
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return frame;
}

Status write_chrome_frame(ByteSink& out, const Json& value) {
  auto frame = encode_chrome_frame(value);
  if (!frame.ok()) return std::move(frame).error();
  if (auto s = out.write_all(*frame); !s.ok()) return s;
  return out.flush();
}

}  // namespace quorvane
