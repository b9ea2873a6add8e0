// How info tells what a picture's header records: one line for a person,
// every field with --details, and the "picture" object of --json, which
// holds every field with its raw code beside its name (null for a code the
// tables do not know).
#pragma once

#include "host/core/text_escaping.h"
#include "host/inputs/picture_facts.h"
#include "host/output/tag_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// "2024-05-01 12:34:56 UTC" (host/output/tag_text.h).
using output::utcDateText;

// "scanned 1996-07-03 10:12:40 UTC on KODAK PCD SCANNER 2000 (serial 4711);
// Kodak Gold 200 Gen 2, colour negative; Harbour Photo Lab", or which date
// the picture goes by and why.
std::string scanLine(const PictureFacts& facts);
// "Image Pac version: 1.0", ... one line per field of the header.
std::vector<std::string> detailLines(const PictureInformation& information);
// The "picture" object: {"specificationVersion": "1.0", ...}.
std::string pictureJson(const PictureInformation& information);
// The picture date's members of an info entry: ", \"date\": ..., \"time\":
// ..., \"dateFrom\": ...".
std::string jsonDateMembers(const PictureDate& date);

}  // namespace host
