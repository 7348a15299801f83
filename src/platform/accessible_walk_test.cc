#include "platform/accessible_walk.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvane {
namespace {

TEST(AccessibleWalk, RolesReadAsControlTypes) {
  const struct {
    AccessibleRole role;
    ControlType type;
    bool password;
  } cases[] = {
      {AccessibleRole::kPushButton, ControlType::kButton, false},
      {AccessibleRole::kLink, ControlType::kHyperlink, false},
      {AccessibleRole::kStatic, ControlType::kText, false},
      {AccessibleRole::kLabel, ControlType::kText, false},
      // A password field is an edit field: never text, whatever its name.
      {AccessibleRole::kPasswordText, ControlType::kOther, true},
      {AccessibleRole::kDocumentWeb, ControlType::kOther, false},
      {AccessibleRole::kOther, ControlType::kOther, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control_type_of(c.role), c.type) << static_cast<int>(c.role);
    EXPECT_EQ(is_password_role(c.role), c.password) << static_cast<int>(c.role);
  }
}

// A tree given as a table: node name -> (role, views class, children). A node's key is its name
// unless the table maps it to another object (a bubble reachable from two parents).
struct FakeTree {
  struct Entry {
    Entry(AccessibleRole r = AccessibleRole::kOther, std::string cls = {},
          std::vector<std::string> kids = {}, std::string k = {})
        : role(r), view_class(std::move(cls)), children(std::move(kids)), key(std::move(k)) {}
    AccessibleRole role;
    std::string view_class;
    std::vector<std::string> children;
    std::string key;  // empty: the name
  };
  std::map<std::string, Entry> nodes;
  int live = 0;  // handles handed out and not yet released or returned

  WalkSource<std::string> source() {
    return {
        [this](const std::string& node) {
          live += static_cast<int>(nodes.at(node).children.size());
          return nodes.at(node).children;
        },
        [this](const std::string& node) {
          const Entry& e = nodes.at(node);
          return WalkNode{e.key.empty() ? node : e.key, e.role, e.view_class};
        },
        [this](std::string&) { --live; },
    };
  }

  std::vector<std::string> walk(const std::string& root, std::optional<std::string_view> cls) {
    auto found = walk_descendants(source(), root, cls);
    live -= static_cast<int>(found.size());
    return found;
  }
};

FakeTree browser_window() {
  using R = AccessibleRole;
  FakeTree tree;
  tree.nodes = {
      {"window", {R::kOther, "BrowserRootView", {"toolbar", "page", "menu", "popup-bubble"}}},
      {"toolbar", {R::kOther, "ToolbarView", {"extensions-button"}}},
      {"extensions-button", {R::kPushButton, "ExtensionsToolbarButton", {}}},
      // The tab's page: never walked into.
      {"page", {R::kDocumentWeb, "", {"page-button"}}},
      {"page-button", {R::kPushButton, "", {}}},
      {"menu", {R::kOther, "ExtensionsMenuView", {"entry"}}},
      {"entry", {R::kPushButton, "ExtensionsMenuButton", {}}},
      {"popup-bubble", {R::kOther, "BubbleFrameView", {"popup", "menu-again"}}},
      // The menu once more, as a child of another parent: one object, listed once.
      {"menu-again", {R::kOther, "ExtensionsMenuView", {"entry"}, "menu"}},
      {"popup", {R::kOther, "ExtensionPopup", {"popup-page"}}},
      {"popup-page", {R::kDocumentWeb, "", {"text", "frame"}}},
      {"text", {R::kStatic, "", {}}},
      {"frame", {R::kDocumentWeb, "", {"frame-text"}}},
      {"frame-text", {R::kStatic, "", {}}},
  };
  return tree;
}

TEST(AccessibleWalk, ListsEachObjectOnceInTreeOrderAndSkipsTheTabsPage) {
  FakeTree tree = browser_window();
  EXPECT_EQ(tree.walk("window", std::nullopt),
            (std::vector<std::string>{"toolbar", "extensions-button", "page", "menu", "entry",
                                      "popup-bubble", "popup", "popup-page", "text", "frame",
                                      "frame-text"}));
  EXPECT_EQ(tree.live, 0);
}

TEST(AccessibleWalk, FiltersByViewsClass) {
  FakeTree tree = browser_window();
  EXPECT_EQ(tree.walk("window", "ExtensionsMenuView"), std::vector<std::string>{"menu"});
  EXPECT_EQ(tree.walk("window", "ExtensionPopup"), std::vector<std::string>{"popup"});
  EXPECT_TRUE(tree.walk("window", "NoSuchView").empty());
  EXPECT_EQ(tree.live, 0);
}

TEST(AccessibleWalk, WalksWebContentWhenStartingInsideIt) {
  FakeTree tree = browser_window();
  EXPECT_EQ(tree.walk("popup", std::nullopt),
            (std::vector<std::string>{"popup-page", "text", "frame", "frame-text"}));
  EXPECT_EQ(tree.walk("page", std::nullopt), std::vector<std::string>{"page-button"});
  EXPECT_EQ(tree.live, 0);
}

TEST(AccessibleWalk, StopsAtTheSearchLimitAndReleasesTheRest) {
  FakeTree tree;
  FakeTree::Entry root{AccessibleRole::kOther, "View", {}};
  for (std::size_t i = 0; i < kMaxSearchElements + 10; ++i) {
    const std::string name = "n" + std::to_string(i);
    root.children.push_back(name);
    tree.nodes[name] = {AccessibleRole::kStatic, "", {}};
  }
  tree.nodes["root"] = root;
  const auto found = tree.walk("root", std::nullopt);
  ASSERT_EQ(found.size(), kMaxSearchElements);
  EXPECT_EQ(found.front(), "n0");
  EXPECT_EQ(found.back(), "n" + std::to_string(kMaxSearchElements - 1));
  EXPECT_EQ(tree.live, 0);
}

TEST(AccessibleWalk, PointInsideWindow) {
  const ScreenRect window{0, 0, 1000, 700};
  EXPECT_TRUE(rect_contains(window, {0, 0}));
  EXPECT_TRUE(rect_contains(window, {999, 699}));
  EXPECT_FALSE(rect_contains(window, {1000, 10}));  // right and bottom edges are outside
  EXPECT_FALSE(rect_contains(window, {10, 700}));
  EXPECT_FALSE(rect_contains(window, {-1, 10}));
}

TEST(AccessibleWalk, TopmostViewableWindowAtAPoint) {
  const std::vector<WindowPlace> bottom_to_top = {
      {1, {0, 0, 1000, 700}, true},     // the browser
      {2, {500, 500, 900, 900}, true},  // a window over its lower right corner
      {3, {0, 0, 300, 300}, false},     // unmapped
  };
  EXPECT_EQ(topmost_window_at(bottom_to_top, {100, 100}), 1u);
  EXPECT_EQ(topmost_window_at(bottom_to_top, {600, 600}), 2u);
  EXPECT_EQ(topmost_window_at(bottom_to_top, {850, 800}), 2u);
  // A bubble that hangs out of the browser window is not clicked through to the desktop.
  EXPECT_EQ(topmost_window_at(bottom_to_top, {1100, 100}), 0u);
}

}  // namespace
}  // namespace quorvane
