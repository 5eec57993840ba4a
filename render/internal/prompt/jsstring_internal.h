#pragma once

#include <string>
#include <string_view>

// Text rules shared by the prompt builders. Control values come from
// assistants and behave as they would in the JavaScript front end: the same
// white space set, the same lower-casing and the same key order. Invalid UTF-8
// counts as U+FFFD per offending byte wherever code points are involved.
namespace velmor::prompt {

// U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF.
bool IsJSWhitespace(char32_t c);

// s without leading and trailing isJSWhitespace code points.
std::string_view TrimJS(std::string_view s);

// Unicode default full lowercase (locale-independent), including U+0130 ->
// "i̇" and the Final_Sigma rule. Pure ASCII takes a byte-wise path.
std::string JsToLower(std::string_view s);

// Pieces of the Final_Sigma rule, tested on their own.
bool IsCased(char32_t c);
bool IsCaseIgnorable(char32_t c);
bool CasedBefore(const std::u32string& cps, std::size_t i);
bool CasedAfter(const std::u32string& cps, std::size_t i);

// Orders by UTF-16 code units: -1, 0 or 1.
int CompareUTF16(std::string_view a, std::string_view b);

// Words for a value outside the catalogue: "livingRoom" -> "living room".
std::string HumanizeControlValue(std::string_view value);

}  // namespace velmor::prompt
