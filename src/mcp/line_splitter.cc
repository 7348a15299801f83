#include "mcp/line_splitter.h"

namespace quorvane {

void LineSplitter::emit(std::vector<InboundLine>& out) {
  if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  if (!pending_.empty())
    out.push_back(InboundLine{InboundLine::Kind::kLine, std::move(pending_), {}});
  pending_.clear();
}

void LineSplitter::feed(std::string_view bytes, std::vector<InboundLine>& out) {
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view piece = bytes.substr(0, lf);
    if (!discarding_) {
      if (pending_.size() + piece.size() > max_line_) {
        discarding_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
        out.push_back(InboundLine{InboundLine::Kind::kTooLong, {}, {}});
      } else {
        pending_.append(piece);
      }
    }
    if (lf == std::string_view::npos) return;
    if (discarding_) {
      discarding_ = false;
    } else {
      emit(out);
    }
    bytes.remove_prefix(lf + 1);
  }
}

void LineSplitter::finish(std::vector<InboundLine>& out) {
  if (!discarding_) emit(out);
  discarding_ = false;
}

}  // namespace quorvane
