// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/PrettyJsonWriter.h"

#include <string_view>

namespace quellmar {

namespace {

// Two spaces per nesting level.
void writeIndent(int level, std::string& out) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Works byte by byte, so multibyte UTF-8 passes through unchanged and is never escaped.
void writeString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void writeValue(const nlohmann::json& value, int level, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // An empty object still writes both newlines: "{\n" then "\n" and the closing indent give
      // "{\n\n}".
      out += "{\n";
      bool first = true;
      // nlohmann's default object is a std::map keyed by std::string: byte order already.
      for (const auto& [key, member] : value.items()) {
        if (!first) {
          out += ",\n";
        }
        first = false;
        writeIndent(level + 1, out);
        writeString(key, out);
        out += " : ";
        // The member is written one level deeper so its own lines indent under the key.
        writeValue(member, level + 1, out);
      }
      out += '\n';
      writeIndent(level, out);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += "[\n";
      bool first = true;
      // Arrays keep their element order.
      for (const auto& element : value) {
        if (!first) {
          out += ",\n";
        }
        first = false;
        writeIndent(level + 1, out);
        writeValue(element, level + 1, out);
      }
      out += '\n';
      writeIndent(level, out);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      // Floats use the library's own number formatting, unlike integers, which go through
      // to_string.
      out += value.dump();
      return;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    // Binary values have no JSON form here and are written as null.
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
  }
}

}  // namespace

std::string writePrettyJson(const nlohmann::json& value) {
  std::string out;
  // Level 0 means no indent before the outer closing bracket and no trailing newline.
  writeValue(value, 0, out);
  return out;
}

}  // namespace quellmar
