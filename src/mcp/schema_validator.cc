#include "mcp/schema_validator.h"

namespace quorvane {

struct SchemaValidator::Node {};

Result<SchemaValidator> SchemaValidator::compile(const Json&) {
  return make_error(ErrorKind::kOther, "Schema validation is not available yet.");
}

bool SchemaValidator::validate(const Json&) const { return false; }

}  // namespace quorvane
