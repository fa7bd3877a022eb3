#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

// `value` as kavflash prints JSON: one line, bytes that are not UTF-8 as U+FFFD, and every
// control that ShownText writes out as a \u escape, so that outside text in it drives no
// terminal the JSON is shown on, while a JSON reader gets the same text back.
std::string JsonText(const nlohmann::ordered_json& value);
