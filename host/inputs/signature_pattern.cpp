/*
 * Turns the pattern notation into a list of parts once, in the constructor, and then checks or
 * describes files from that list. Each part keeps its offset from the start of the file, the parts
 * follow one another without gaps, and length_ is their total. mismatch gathers every failing part
 * into one message instead of stopping at the first.
 */
#include "host/inputs/signature_pattern.h"

#include <cstdio>
#include <cstring>

namespace host {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string hexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02X", byte);
  return text;
}

}  // namespace

std::string printableBytes(const std::string& bytes) {
  std::string shown;
  // Unsigned, because a negative char would be widened with its sign and print as more than two
  // hex digits.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", c);
      shown += escape;
    }
  }
  return shown;
}

SignaturePattern::SignaturePattern(const std::string& notation) {
  // Neighbouring literal bytes share one part, so PCD_IPI becomes a single text of 7 bytes; a new
  // part starts only after a run.
  auto addLiteral = [&](char c) {
    if (parts_.empty() || parts_.back().runByte || parts_.back().anyByte) {
      Part part;
      part.offset = length_;
      parts_.push_back(part);
    }
    parts_.back().text += c;
    ++parts_.back().count;
    ++length_;
  };
  for (std::size_t i = 0; i < notation.size(); ++i) {
    // Ends up at the first byte after the count: for "*32" and a value byte, 3 places after the
    // star.
    std::size_t digits = i + 1;
    while (notation[i] == '*' && digits < notation.size() && isDigit(notation[digits])) ++digits;
    // A '*' without a count, or a count with no byte after it, is itself.
    if (notation[i] != '*' || digits == i + 1 || digits >= notation.size() || digits - i - 1 > 9) {
      // Only the star is taken here; digits after it come round again as literals.
      addLiteral(notation[i]);
      continue;
    }
    Part run;
    run.offset = length_;
    // The count has one to nine digits by now, so stoul neither throws nor overflows.
    run.count = static_cast<std::size_t>(std::stoul(notation.substr(i + 1, digits - i - 1)));
    std::uint8_t byte = static_cast<std::uint8_t>(notation[digits]);
    if (byte == '?') {
      run.anyByte = true;
    } else {
      run.runByte = byte;
    }
    length_ += run.count;
    parts_.push_back(run);
    // Lands on the value byte, which the loop's own step then passes.
    i = digits;
  }
}

std::string SignaturePattern::describe() const {
  std::string description;
  for (const Part& part : parts_) {
    if (!description.empty()) description += ", ";
    if (part.anyByte) {
      description += std::to_string(part.count) + " bytes of any value";
    } else if (part.runByte) {
      description += std::to_string(part.count) + " bytes of " + hexByte(*part.runByte);
    } else {
      description += "the text " + printableBytes(part.text);
    }
  }
  return description;
}

std::string SignaturePattern::mismatch(const std::uint8_t* bytes, std::size_t size) const {
  std::string missing;
  for (const Part& part : parts_) {
    // A part that runs past the end is missing without its bytes being read.
    bool present = part.offset + part.count <= size;
    if (present && part.runByte) {
      for (std::size_t i = 0; i < part.count && present; ++i) present = bytes[part.offset + i] == *part.runByte;
    } else if (present && !part.anyByte) {
      present = std::memcmp(bytes + part.offset, part.text.data(), part.count) == 0;
    }
    // Bytes of any value are missing only where the file ends, which the
    // note below says.
    if (present || part.anyByte) continue;
    if (!missing.empty()) missing += ", ";
    if (part.runByte) {
      missing += "no " + std::to_string(part.count) + " bytes of " + hexByte(*part.runByte) + " at byte " +
                 std::to_string(part.offset);
    } else {
      missing += "no " + printableBytes(part.text) + " at byte " + std::to_string(part.offset);
    }
  }
  // With a 2055-byte pattern and a matching file cut at 2050, this gives "no PCD_IPI at byte 2048;
  // the file has only 2050 bytes".
  if (size < length_) {
    if (missing.empty()) return "the file ends at byte " + std::to_string(size);
    missing += "; the file has only " + std::to_string(size) + " bytes";
  }
  return missing;
}

}  // namespace host
