// A JSON Schema validator for exactly the keywords the tool catalog uses.
//
// Supported keywords: type, properties, required, additionalProperties (false only), minLength and
// maxLength (counted in Unicode code points), pattern (RE2, unanchored search as JSON Schema
// demands, so the catalog's own ^...$ anchors do the anchoring; a pattern of one of the simple forms
// of scan_pattern.h is decided by one scan of the string, with RE2's answer), minimum and maximum (exact across
// signed, unsigned and floating-point numbers), enum, const, oneOf, anyOf, items (one schema for
// every item), minItems and maxItems, format, and the annotations description and $schema.
// Anything else, or a pattern RE2 cannot compile, makes compile() fail: a schema never checks
// less than it says.
//
// Dialect: a root "$schema" naming draft-07 asserts the draft-07 format "uri" (an absolute URI);
// other formats, "uuid" included, are ignored. Without "$schema" the schema is read as 2020-12,
// where "format" is an annotation only. Integers are decided by value: 3.0 is an integer.
//
// A compiled validator is immutable and cheap to copy (it shares its compiled tree); validate()
// may run concurrently from any number of threads.
#pragma once

#include <memory>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

class SchemaValidator {
 public:
  struct Node;  // one compiled (sub)schema; defined in the .cc

  // Compiles `schema` (a JSON object). Errors (kInvalidData) name the offending keyword and its
  // location in the schema, e.g. "Unsupported schema keyword \"if\" at /properties/a.".
  static Result<SchemaValidator> compile(const Json& schema);

  // True when `instance` is valid against the whole schema. Individual errors are not reported.
  bool validate(const Json& instance) const;

 private:
  explicit SchemaValidator(std::shared_ptr<const Node> root) : root_(std::move(root)) {}

  std::shared_ptr<const Node> root_;
};

}  // namespace quorvane
