#include "mcp/tools_doc.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

constexpr std::string_view kDraft07Prefix = "http://json-schema.org/draft-07/schema";

// Markdown table cells may not hold a bare "|".
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string string_or(const Json& object, const char* member, std::string fallback) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out.append(separator);
    out += part;
  }
  return out;
}

// GitHub's heading anchors for our tool names: they are already lowercase with underscores.
std::string anchor(std::string_view name) { return std::string(name); }

// "steps[] variant 2.value" -> "steps[].value": variants share their members' descriptions.
std::string note_path(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size();) {
    if (label.substr(i).rfind(" variant ", 0) == 0) {
      i += 9;
      while (i < label.size() && label[i] >= '0' && label[i] <= '9') ++i;
      continue;
    }
    out += label[i++];
  }
  return out;
}

// The notes file, looked up per tool, remembering which notes were used and what is wrong.
class Notes {
 public:
  explicit Notes(const Json& notes)
      : shared_(member_object(notes, "parameters")), tools_(member_object(notes, "tools")) {}

  const Json& tool(const std::string& name) const {
    static const Json empty = Json::object();
    auto it = tools_.find(name);
    return it != tools_.end() && it->is_object() ? *it : empty;
  }

  // The text of a tool's note ("returns", "extension"); a missing one is a problem.
  std::string tool_text(const std::string& name, const char* member) {
    std::string text = string_or(tool(name), member, "");
    if (text.empty()) problems_.push_back(name + ": no \"" + member + "\" note.");
    return text;
  }

  // What the extension does for the tool, then whether the extension in extension/ implements it.
  std::string support_text(const std::string& name) {
    const Json& note = tool(name);
    auto implemented = note.find("implemented");
    if (implemented == note.end() || !implemented->is_boolean()) {
      problems_.push_back(name + ": no boolean \"implemented\" note.");
      return "";
    }
    std::string text = string_or(note, "extension", "");
    if (!text.empty()) text += " ";
    return text + (implemented->get<bool>()
                       ? "The extension in `extension/` implements it."
                       : "The extension in `extension/` does not implement it yet.");
  }

  // The description of the property at `label` of tool `name`; `own` is the catalog's.
  std::string parameter(const std::string& name, const std::string& label, const std::string& own) {
    const std::string path = note_path(label);
    const Json& specific = member_object(tool(name), "parameters");
    for (std::size_t start = 0; start != std::string::npos;) {
      const std::string suffix = path.substr(start);
      for (auto [notes, key] : {std::pair{&specific, "tool " + name + " " + suffix},
                                std::pair{&shared_, "shared " + suffix}}) {
        auto it = notes->find(suffix);
        if (it == notes->end() || !it->is_string()) continue;
        used_.push_back(key);
        if (!own.empty()) {
          problems_.push_back(name + ": " + path + " is described in the catalog and in the notes.");
          return own;
        }
        return it->get<std::string>();
      }
      start = path.find('.', start);
      if (start != std::string::npos) ++start;
    }
    if (own.empty()) problems_.push_back(name + ": " + path + " has no description.");
    return own;
  }

  // Problems found so far plus notes that matched nothing; empty when all is well.
  std::vector<std::string> problems(const Json& catalog_array) {
    std::vector<std::string> out = problems_;
    std::vector<std::string> names;
    for (const Json& tool : catalog_array) names.push_back(string_or(tool, "name", ""));
    for (auto it = tools_.begin(); it != tools_.end(); ++it) {
      if (std::find(names.begin(), names.end(), it.key()) == names.end()) {
        out.push_back("notes for " + it.key() + ", which is not in the catalog.");
        continue;
      }
      for (auto p = member_object(*it, "parameters").begin(); p != member_object(*it, "parameters").end(); ++p) {
        if (!was_used("tool " + it.key() + " " + p.key())) {
          out.push_back(it.key() + ": the note on " + p.key() + " matches no parameter.");
        }
      }
    }
    for (auto p = shared_.begin(); p != shared_.end(); ++p) {
      if (!was_used("shared " + p.key())) out.push_back("the shared note on " + p.key() + " matches no parameter.");
    }
    return out;
  }

 private:
  static const Json& member_object(const Json& object, const char* member) {
    static const Json empty = Json::object();
    auto it = object.find(member);
    return it != object.end() && it->is_object() ? *it : empty;
  }

  bool was_used(const std::string& key) const {
    return std::find(used_.begin(), used_.end(), key) != used_.end();
  }

  const Json& shared_;
  const Json& tools_;
  std::vector<std::string> used_;
  std::vector<std::string> problems_;
};

class ToolRenderer {
 public:
  ToolRenderer(std::string& out, bool draft07, std::string tool, Notes& notes)
      : out_(out), draft07_(draft07), tool_(std::move(tool)), notes_(notes) {}

  void render_parameters(const Json& schema) { render_object("", schema); }

 private:
  std::string type_text(const Json& schema) const {
    auto type = schema.find("type");
    if (type != schema.end()) {
      if (type->is_array()) {
        std::vector<std::string> names;
        for (const Json& name : *type) names.push_back(name.get<std::string>());
        return join(names, " or ");
      }
      std::string text = type->get<std::string>();
      auto items = schema.find("items");
      if (text == "array" && items != schema.end()) text += " of " + type_text(*items);
      return text;
    }
    for (const char* combinator : {"oneOf", "anyOf"}) {
      auto branches = schema.find(combinator);
      if (branches == schema.end()) continue;
      std::vector<std::string> names;
      for (const Json& branch : *branches) {
        std::string name = type_text(branch);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
      return join(names, " or ");
    }
    return "any";
  }

  static std::string range(const Json& schema, const char* low, const char* high, std::string_view unit) {
    auto lo = schema.find(low);
    auto hi = schema.find(high);
    std::string suffix = unit.empty() ? "" : " " + std::string(unit);
    if (lo != schema.end() && hi != schema.end()) return lo->dump() + ".." + hi->dump() + suffix;
    if (hi != schema.end()) return "at most " + hi->dump() + suffix;
    if (lo != schema.end()) return "at least " + lo->dump() + suffix;
    return "";
  }

  std::vector<std::string> constraints(const Json& schema) const {
    std::vector<std::string> parts;
    if (auto r = range(schema, "minLength", "maxLength", "characters"); !r.empty()) parts.push_back(r);
    if (auto r = range(schema, "minimum", "maximum", ""); !r.empty()) parts.push_back(r);
    if (auto r = range(schema, "minItems", "maxItems", "items"); !r.empty()) parts.push_back(r);
    if (auto it = schema.find("pattern"); it != schema.end()) {
      parts.push_back("pattern " + code(it->get<std::string>()));
    }
    if (auto it = schema.find("format"); it != schema.end()) {
      bool checked = draft07_ && *it == "uri";
      parts.push_back("format " + it->get<std::string>() + (checked ? "" : " (not checked)"));
    }
    if (auto it = schema.find("enum"); it != schema.end()) {
      std::vector<std::string> values;
      for (const Json& value : *it) values.push_back(code(to_json_text(value)));
      parts.push_back("one of " + join(values, ", "));
    }
    if (auto it = schema.find("const"); it != schema.end()) {
      parts.push_back("exactly " + code(to_json_text(*it)));
    }
    if (auto it = schema.find("anyOf"); it != schema.end() && !schema.contains("properties")) {
      std::vector<std::string> branches;
      for (const Json& branch : *it) branches.push_back(join(constraints(branch), ", "));
      parts.push_back("either " + join(branches, ", or "));
    }
    return parts;
  }

  // The tables a property leads to: its own members, its items' members, or its items' variants.
  static std::vector<std::pair<std::string, Json>> nested_of(const std::string& label,
                                                            const Json& schema) {
    std::vector<std::pair<std::string, Json>> nested;
    if (schema.contains("properties")) nested.emplace_back(label, schema);
    auto items = schema.find("items");
    if (items == schema.end()) return nested;
    if (items->contains("properties")) nested.emplace_back(label + "[]", *items);
    if (auto variants = items->find("oneOf"); variants != items->end()) {
      for (std::size_t i = 0; i < variants->size(); ++i) {
        nested.emplace_back(label + "[] variant " + std::to_string(i + 1), (*variants)[i]);
      }
    }
    return nested;
  }

  // Where the members of `schema` are described already, if anywhere in this tool.
  const std::string* described_as(const Json& schema) const {
    for (const auto& [label, earlier] : described_) {
      if (earlier == schema) return &label;
    }
    return nullptr;
  }

  void render_object(const std::string& label, const Json& schema) {
    const Json& properties = schema.value("properties", Json::object());
    const Json& required = schema.value("required", Json::array());
    std::vector<std::pair<std::string, Json>> children;
    if (properties.empty()) {
      out_ += "No parameters.\n";
    } else {
      out_ += "| Parameter | Type | Required | Constraints | Description |\n";
      out_ += "|---|---|---|---|---|\n";
      for (auto it = properties.begin(); it != properties.end(); ++it) {
        bool needed = std::find(required.begin(), required.end(), it.key()) != required.end();
        std::vector<std::string> parts = constraints(it.value());
        const std::string path = label.empty() ? it.key() : label + "." + it.key();
        const std::string description =
            notes_.parameter(tool_, path, string_or(it.value(), "description", ""));
        auto nested = nested_of(path, it.value());
        std::vector<std::string> seen;
        for (auto& [child_label, child] : nested) {
          if (const std::string* earlier = described_as(child)) {
            parts.push_back("members as in " + code(*earlier));
            continue;
          }
          seen.push_back(code(child_label));
          described_.emplace_back(child_label, child);
          children.emplace_back(std::move(child_label), std::move(child));
        }
        if (seen.size() == 1) parts.push_back("see " + seen.front());
        if (seen.size() > 1) parts.push_back("each item matches exactly one of " + join(seen, ", "));
        out_ += "| " + code(it.key()) + " | " + cell(type_text(it.value())) + " | " +
                (needed ? "yes" : "no") + " | " + cell(join(parts, "; ")) + " | " +
                cell(description) + " |\n";
      }
    }
    render_object_notes(schema);
    for (const auto& [child_label, child] : children) {
      out_ += "\n### " + code(child_label) + "\n\n";
      render_object(child_label, child);
    }
  }

  void render_object_notes(const Json& schema) {
    std::vector<std::string> notes;
    if (schema.value("additionalProperties", true) == false) {
      notes.push_back("Other members are rejected.");
    } else {
      notes.push_back("Other members are accepted.");
    }
    if (auto any_of = schema.find("anyOf"); any_of != schema.end()) {
      std::vector<std::string> names;
      for (const Json& branch : *any_of) {
        for (const Json& name : branch.value("required", Json::array())) {
          names.push_back(code(name.get<std::string>()));
        }
      }
      notes.push_back("At least one of " + join(names, ", ") + " is required.");
    }
    out_ += "\n" + join(notes, " ") + "\n";
  }

  std::string& out_;
  bool draft07_;
  std::string tool_;
  Notes& notes_;
  std::vector<std::pair<std::string, Json>> described_;
};

std::string hints_text(const Json& tool) {
  auto annotations = tool.find("annotations");
  if (annotations == tool.end()) return "Hints: none.";
  std::vector<std::string> hints;
  for (const char* hint : {"title", "readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}) {
    auto it = annotations->find(hint);
    if (it != annotations->end()) hints.push_back(code(hint) + " " + to_json_text(*it));
  }
  return "Hints: " + join(hints, ", ") + ".";
}

void render_tool(std::string& out, const Json& tool, Notes& notes) {
  const std::string name = string_or(tool, "name", "");
  const Json& schema = tool.value("inputSchema", Json::object());
  std::string dialect = string_or(schema, "$schema", "");
  bool draft07 = dialect.rfind(kDraft07Prefix, 0) == 0;
  out += "\n## " + name + "\n\n";
  out += string_or(tool, "description", "") + "\n\n";
  out += "**Returns:** " + notes.tool_text(name, "returns") + "\n\n";
  out += "**Extension support:** " + notes.support_text(name) + "\n\n";
  out += hints_text(tool) + "\n\n";
  out += draft07 ? "Arguments are checked as JSON Schema draft-07 (format \"uri\" is asserted).\n\n"
                 : "Arguments are checked as JSON Schema 2020-12 (formats are not asserted).\n\n";
  ToolRenderer(out, draft07, name, notes).render_parameters(schema);
}

}  // namespace

Result<std::string> render_tools_markdown(const Json& catalog_array, const Json& notes_json) {
  Notes notes(notes_json);
  std::string out =
      "# Tools\n\n"
      "<!-- Generated from src/mcp/tool_catalog.json and src/mcp/tool_docs.json by "
      "`cmake --build build --target tools-doc`. Do not edit. -->\n\n"
      "The MCP server lists " + std::to_string(catalog_array.size()) +
      " tools, in this order. Every call's `arguments` must satisfy the tool's input schema.\n\n"
      "Every answer is a tool result with one content item. On success it is a text item holding the "
      "compact JSON of what the extension returned (described under **Returns**), except for "
      "`screenshot`, which returns an image item. A failure is a text item with one sentence and "
      "`isError` true; README.md lists the messages with their causes and remedies.\n\n"
      "Before each call the connector asks the running extension which tools it supports "
      "(`connection_info`); a tool that the extension does not list fails with \"The running "
      "extension and connector do not support this tool together.\" **Extension support** says what "
      "the companion extension does for the tool and whether the extension in `extension/` "
      "implements.\n\n";
  for (std::size_t i = 0; i < catalog_array.size(); ++i) {
    std::string name = string_or(catalog_array[i], "name", "");
    out += std::to_string(i + 1) + ". [" + name + "](#" + anchor(name) + ")\n";
  }
  for (const Json& tool : catalog_array) render_tool(out, tool, notes);
  std::vector<std::string> problems = notes.problems(catalog_array);
  if (!problems.empty()) {
    return make_error(ErrorKind::kInvalidData, "The tool notes do not fit the catalog:\n  " +
                                                   join(problems, "\n  "));
  }
  return out;
}

}  // namespace quorvane
