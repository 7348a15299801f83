// An owned reference to an accessibility element: it gives the element back to the desktop when
// it goes away, so that every element a search returns and the driver does not keep is released
// at once, and kept ones when their step ends. Move-only; used on the job's thread only.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace quorvane {

class ElementRef {
 public:
  ElementRef() = default;
  ElementRef(Desktop& desktop, ElementId id) : desktop_(&desktop), id_(id) {}
  ElementRef(ElementRef&& other) noexcept
      : desktop_(std::exchange(other.desktop_, nullptr)), id_(other.id_) {}
  ElementRef& operator=(ElementRef&& other) noexcept {
    if (this != &other) {
      reset();
      desktop_ = std::exchange(other.desktop_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  ElementRef(const ElementRef&) = delete;
  ElementRef& operator=(const ElementRef&) = delete;
  ~ElementRef() { reset(); }

  ElementId get() const { return id_; }

  void reset() {
    if (desktop_ != nullptr) std::exchange(desktop_, nullptr)->release(id_);
  }

 private:
  Desktop* desktop_ = nullptr;
  ElementId id_ = 0;
};

using ElementRefs = std::vector<ElementRef>;
using MaybeElement = std::optional<ElementRef>;

}  // namespace quorvane
