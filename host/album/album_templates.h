// The album's template files (templates/), built into the program by
// embed_templates.cmake.
#pragma once

#include <cstddef>
#include <string>

namespace host::album {

struct TemplateText {
  const char* bytes;
  std::size_t size;
  std::string text() const { return std::string(bytes, size); }
};

extern const TemplateText pageHeadTemplate;  // the <head> both pages share
extern const TemplateText indexPageTemplate;
extern const TemplateText picturePageTemplate;
extern const TemplateText stylesheetTemplate;
extern const TemplateText scriptTemplate;

}  // namespace host::album
