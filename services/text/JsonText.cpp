/*
 * Writes a JSON value compactly, then escapes the controls the writer left raw.
 */
#include "services/text/JsonText.h"

#include <nlohmann/json.hpp>

#include "services/text/ShownText.h"

std::string JsonText(const nlohmann::ordered_json& value) {
  return JsonControlsEscaped(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
