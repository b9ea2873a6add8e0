/*
 * Turns an album model into the text of its index page, its picture pages and their links; nothing
 * here writes a file. Small helpers first make the texts and relative links, others gather them
 * into mustache data, and the two page functions assemble that data and hand it to one shared
 * rendering step. Links are percent-encoded before they enter the data, while labels, titles and
 * problems go in as plain text. The picture pages also need the album-wide order and anchors,
 * which are worked out from the same model beforehand and passed in, so the model must not change
 * between the two steps.
 */
#include "host/album/album_pages.h"

#include "host/album/album_templates.h"
#include "host/core/ascii_text.h"
#include "host/core/text_escaping.h"
#include "host/output/tag_text.h"

#include <mustache.hpp>

#include <cstdio>
#include <stdexcept>

namespace host::album {

namespace {

using Data = kainjow::mustache::data;

// `page` is filled with what the shared <head> needs: the page's title and
// the way to the album's folder ("" or "../").
std::string render(const TemplateText& source, Data& data, const std::string& title, const std::string& root) {
  data.set("pageHead", pageHeadTemplate.text());
  data.set("pageTitle", title);
  data.set("root", root);
  kainjow::mustache::mustache page(source.text());
  // A template that does not parse is a mistake in the program rather than in the album, hence
  // logic_error. Rendering can record an error of its own, so the same question is asked again
  // afterwards.
  if (!page.is_valid()) throw std::logic_error("album template: " + page.error_message());
  std::string text = page.render(data);
  if (!page.is_valid()) throw std::logic_error("album template: " + page.error_message());
  // The pages declare UTF-8; a name or label that is not shows U+FFFD for
  // each stray byte (links are percent-encoded, so they keep every byte).
  return validUtf8(text);
}

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string sizeText(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " \xC3\x97 " + std::to_string(height);  // ×
}

// Relies on dateText beginning with a ten-character day: "2001-09-09 01:46:40 UTC" gives
// "2001-09-09".
std::string dayText(std::int64_t secondsSince1970) { return dateText(secondsSince1970).substr(0, 10); }

// "4.5 MB", "812 kB": decimal units, as file managers show them.
std::string byteSizeText(std::uint64_t bytes) {
  char text[32];
  // The unit is chosen before rounding: 999 gives "999 bytes", 1000 gives "1 kB", and 999999 is
  // still below the MB limit and gives "1000 kB". The last branch only sees values under 1000, so
  // its narrowing cast loses nothing.
  if (bytes >= 1000000) std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000) std::snprintf(text, sizeof(text), "%.0f kB", static_cast<double>(bytes) / 1e3);
  else std::snprintf(text, sizeof(text), "%u bytes", static_cast<unsigned>(bytes));
  return text;
}

std::string countText(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "IMG0001.PCD, 2001-09-09": what every image of the picture is called for
// those who cannot see it.
std::string altText(const PictureEntry& picture) {
  return picture.date ? picture.fileName + ", " + dayText(*picture.date) : picture.fileName;
}

std::string levelList(const std::vector<std::string>& levels) {
  std::string text;
  for (const std::string& level : levels) text += (text.empty() ? "" : ", ") + level;
  return text;
}

// The first and last date among the disc's pictures: "2001-09-09", or
// "2001-09-09 to 2001-10-01".
std::string dateRange(const DiscEntry& disc) {
  std::optional<std::int64_t> first, last;
  for (const PictureEntry& picture : disc.pictures) {
    // Undated pictures are passed over, so they neither widen the range nor empty it.
    if (!picture.date) continue;
    if (!first || *picture.date < *first) first = picture.date;
    if (!last || *picture.date > *last) last = picture.date;
  }
  // With no dated picture the text is empty, which discFacts takes as a sign to leave the dates
  // out.
  if (!first) return "";
  std::string from = dayText(*first), to = dayText(*last);
  // The ends were compared in seconds but are compared here as days, so pictures taken hours apart
  // on one day show a single date.
  return from == to ? from : from + " to " + to;
}

std::size_t damagedCount(const DiscEntry& disc) {
  std::size_t count = 0;
  for (const PictureEntry& picture : disc.pictures) count += picture.problem.empty() ? 0 : 1;
  return count;
}

// Builds one line from whatever is known, for example "4 pictures (1 cannot be shown), 2001-09-09,
// 2 sessions, from holiday.cue". A session count of 0 (not known) or 1 is left out, as is an
// origin that only repeats the title.
std::string discFacts(const DiscEntry& disc) {
  std::string facts = countText(disc.pictures.size(), "picture", "pictures");
  std::size_t damaged = damagedCount(disc);
  if (damaged > 0) facts += " (" + std::to_string(damaged) + " cannot be shown)";
  std::string dates = dateRange(disc);
  if (!dates.empty()) facts += ", " + dates;
  if (disc.sessions > 1) facts += ", " + std::to_string(disc.sessions) + " sessions";
  if (!disc.origin.empty() && disc.origin != disc.title) facts += ", from " + disc.origin;
  return facts;
}

std::string albumTitle(const AlbumModel& album) {
  if (!album.title.empty()) return album.title;
  // Only an album of exactly one disc borrows that disc's title; none or several fall through to
  // the general one.
  if (album.discs.size() == 1) return album.discs.front().title + " \xC2\xB7 Photo CD album";  // ·
  return "Photo CD album";
}

std::string albumSummary(const AlbumModel& album) {
  std::size_t pictures = 0;
  for (const DiscEntry& disc : album.discs) pictures += disc.pictures.size();
  return countText(album.discs.size(), "disc", "discs") + ", " + countText(pictures, "picture", "pictures") + ".";
}

std::string imageHref(const std::string& folder, const std::string& fileName) {
  // Folder and file name are encoded separately because linkPart would turn the slash between them
  // into %2F.
  return folder.empty() ? linkPart(fileName) : linkPart(folder) + "/" + linkPart(fileName);
}

// The link from one picture's page to another's: both pages lie in their
// discs' folders.
std::string pageHref(const AlbumModel& album, PicturePlace from, PicturePlace to) {
  // Both places must be valid indices into the album; they are not checked. A page in another
  // disc's folder is reached through the album's folder, as in "../HOLIDAY_98/IMG0001.html".
  const std::string page = linkPart(album.discs[to.disc].pictures[to.picture].stem + ".html");
  if (from.disc == to.disc) return page;
  return "../" + linkPart(album.discs[to.disc].folder) + "/" + page;
}

// This order is what "previous" and "next" follow, so the last picture of one disc leads to the
// first of the next. A disc without pictures adds nothing and is stepped over.
std::vector<PicturePlace> albumOrder(const AlbumModel& album) {
  std::vector<PicturePlace> places;
  for (std::size_t d = 0; d < album.discs.size(); ++d)
    for (std::size_t p = 0; p < album.discs[d].pictures.size(); ++p) places.push_back({d, p});
  return places;
}

Data linkTo(const std::string& href) {
  Data data;
  data.set("href", href);
  return data;
}

// The link to a neighbour's page and, when it has a picture to show, its
// images as this page links them, for the script to fetch ahead.
Data neighbourLink(const AlbumModel& album, PicturePlace from, PicturePlace to) {
  Data data = linkTo(pageHref(album, from, to));
  const PictureEntry& picture = album.discs[to.disc].pictures[to.picture];
  // A neighbour that cannot be shown still gets its link, but no srcset, so there is nothing to
  // fetch ahead.
  if (picture.sources.empty() || !picture.problem.empty()) return data;
  const std::string folder = from.disc == to.disc ? "" : "../" + linkPart(album.discs[to.disc].folder);
  std::string srcset;
  // Gives entries such as "../HOLIDAY_98/IMG0001-768x512.jpg 768w", joined by commas. linkPart
  // encodes spaces and commas inside names, so these cannot be mistaken for the separators of the
  // list.
  for (const ImageFile& source : picture.sources)
    srcset += (srcset.empty() ? "" : ", ") + (folder.empty() ? "" : folder + "/") + linkPart(source.fileName) + " " +
              std::to_string(source.width) + "w";
  data.set("srcset", srcset);
  return data;
}

// "Download this disc's 4 pictures (zip, 12.3 MB)".
Data zipData(const ZipFile& zip, const std::string& whose) {
  Data data;
  std::string href;
  // Encodes the path part by part to keep its slashes. For "HOLIDAY 98/a.zip" the slash is found
  // at 10, "HOLIDAY%2098/" is added and the search goes on from 11; no further slash is found, so
  // "a.zip" is added and the loop ends.
  for (std::size_t start = 0;;) {
    const std::size_t slash = zip.name.find('/', start);
    href += linkPart(zip.name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    href += "/";
    start = slash + 1;
  }
  data.set("href", href);
  data.set("label", "Download " + whose + " " + countText(zip.pictures, "picture", "pictures") + " (zip, " +
                       byteSizeText(zip.bytes) + ")");
  return data;
}

// The next stored level is twice the thumbnail's size: the thumbnail of a
// screen of two pixels to the point.
const ImageFile* doubleThumbnail(const PictureEntry& picture) {
  // The thumbnail is read without a check once there are sources, so the caller must know it is
  // there. The result points into the picture and lives no longer than it does.
  if (picture.sources.empty()) return nullptr;
  const ImageFile& next = picture.sources.front();
  // The sources run from smallest to largest, so only the first can be the next level. Beside a
  // 192x128 thumbnail, 384x256 qualifies; if that level is absent and 768x512 comes first, the
  // result is null, since a "2x" label would then be untrue.
  const bool doubled = next.width == 2 * picture.thumbnail->width && next.height == 2 * picture.thumbnail->height;
  return doubled ? &next : nullptr;
}

// Call only for a picture that has a thumbnail. The links go through the disc's folder because the
// index page lies one level above the images.
Data thumbnailData(const DiscEntry& disc, const PictureEntry& picture) {
  Data data;
  data.set("src", imageHref(disc.folder, picture.thumbnail->fileName));
  if (const ImageFile* doubled = doubleThumbnail(picture))
    data.set("srcset", imageHref(disc.folder, picture.thumbnail->fileName) + " 1x, " +
                           imageHref(disc.folder, doubled->fileName) + " 2x");
  data.set("width", number(static_cast<std::uint64_t>(picture.thumbnail->width)));
  data.set("height", number(static_cast<std::uint64_t>(picture.thumbnail->height)));
  data.set("alt", altText(picture));
  return data;
}

// The picture's images as a page in `folder` links them ("" for its own).

Data imageData(const PictureEntry& picture) {
  // The largest source sets the box, so the page does not move while the
  // image comes in; the browser picks the source that fits the screen.
  const ImageFile& largest = picture.sources.back();
  Data data;
  std::string srcset;
  for (const ImageFile& source : picture.sources)
    srcset += (srcset.empty() ? "" : ", ") + linkPart(source.fileName) + " " + std::to_string(source.width) + "w";
  // The plain src serves browsers that ignore srcset and takes the second largest image when there
  // are several: of three sources the one at index 1, of a single source that one.
  data.set("src", linkPart(picture.sources.size() > 1 ? picture.sources[picture.sources.size() - 2].fileName
                                                       : largest.fileName));
  data.set("srcset", srcset);
  data.set("width", std::to_string(largest.width));
  data.set("height", std::to_string(largest.height));
  data.set("alt", altText(picture));
  return data;
}

Data informationLine(const std::string& label, const std::string& value) {
  Data data;
  data.set("label", label);
  data.set("value", value);
  return data;
}

// Lines appear in the order they are added. Date, size and stored levels are left out when not
// known, while the file and disc lines are always present.
Data informationData(const DiscEntry& disc, const PictureEntry& picture) {
  Data lines{Data::type::list};
  if (picture.date) {
    std::string date = dateText(*picture.date);
    if (!picture.dateSource.empty()) date += " (from " + picture.dateSource + ")";
    lines.push_back(informationLine("Date", date));
  }
  if (picture.width > 0) {
    std::string size = sizeText(picture.width, picture.height);
    if (picture.height > picture.width) size += ", upright";
    lines.push_back(informationLine("Size", size));
  }
  if (!picture.levelsStored.empty()) lines.push_back(informationLine("Levels stored", levelList(picture.levelsStored)));
  for (const InformationLine& line : picture.details) lines.push_back(informationLine(line.label, line.value));
  std::string file = picture.fileName;
  // A size of 0 stands for not known and is not shown.
  if (picture.fileSize > 0) file += ", " + byteSizeText(picture.fileSize);
  lines.push_back(informationLine("File", file));
  std::string discText = disc.title;
  if (picture.session) discText += ", session " + std::to_string(*picture.session) + " of " + std::to_string(disc.sessions);
  lines.push_back(informationLine("Disc", discText));
  return lines;
}

Data downloadData(const PictureEntry& picture) {
  const Download& download = *picture.download;
  Data data;
  data.set("href", linkPart(download.fileName));
  std::string label = "Download " + download.fileName + " (" + download.format;
  if (download.width > 0) label += ", " + sizeText(download.width, download.height);
  // The exact format text "Photo CD" is what marks an original here, so whoever fills the model
  // must spell it that way.
  if (download.format == "Photo CD") label += ", the original file";
  data.set("label", label + ")");
  return data;
}

// An id that needs no encoding in a link's #part: letters, digits, '-', '_'
// and '.', anything else as '_'.
std::string anchorText(std::string text) {
  // Works byte by byte, so a character of two UTF-8 bytes becomes two underscores.
  for (char& c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) c = '_';
  }
  return text;
}

}  // namespace

std::string dateText(std::int64_t secondsSince1970) { return output::utcDateText(secondsSince1970); }

std::string linkPart(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string link;
  for (char c : name) {
    // Plain char may be signed; without the cast a byte above 127 could be negative and the shift
    // below would index before the digits. As unsigned, 0xC3 splits into 12 and 3 and gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      link += c;
    } else {
      link += '%';
      link += digits[byte >> 4];
      link += digits[byte & 15];
    }
  }
  return link;
}

std::vector<std::vector<std::string>> pictureAnchors(const AlbumModel& album) {
  // Sized by disc up front, so a disc without pictures keeps an empty list and the disc indices
  // stay in step with the album. The slash is added after anchorText, which would replace it with
  // '_'.
  std::vector<std::vector<std::string>> anchors(album.discs.size());
  for (std::size_t d = 0; d < album.discs.size(); ++d)
    for (const PictureEntry& picture : album.discs[d].pictures)
      anchors[d].push_back(anchorText(album.discs[d].folder) + "/" + anchorText(picture.stem));
  return anchors;
}

std::string renderIndexPage(const AlbumModel& album) {
  const std::vector<std::vector<std::string>> anchors = pictureAnchors(album);
  Data discs{Data::type::list};
  for (std::size_t d = 0; d < album.discs.size(); ++d) {
    const DiscEntry& disc = album.discs[d];
    Data pictures{Data::type::list};
    // The index is needed as well as the picture, since anchors[d][p] was built in this same
    // order.
    for (std::size_t p = 0; p < disc.pictures.size(); ++p) {
      const PictureEntry& picture = disc.pictures[p];
      Data item;
      item.set("anchor", anchors[d][p]);
      item.set("pageHref", imageHref(disc.folder, picture.stem + ".html"));
      item.set("name", picture.stem);
      // Thumbnail and problem are set independently, so a damaged picture that still has a
      // thumbnail passes both to the template.
      if (picture.thumbnail) item.set("thumbnail", thumbnailData(disc, picture));
      if (!picture.problem.empty()) {
        item.set("damaged", true);
        item.set("problem", picture.fileName + ": " + picture.problem);
      }
      pictures.push_back(item);
    }
    Data entry;
    // Counted from 1. It cannot clash with a picture's anchor on the same page, because every
    // anchor contains a slash.
    entry.set("headingId", "disc-" + std::to_string(d + 1));
    entry.set("title", disc.title);
    entry.set("facts", discFacts(disc));
    entry.set("pictures", pictures);
    if (disc.zip) entry.set("zip", zipData(*disc.zip, "this disc's"));
    discs.push_back(entry);
  }
  Data page;
  page.set("title", albumTitle(album));
  page.set("summary", albumSummary(album));
  page.set("slideshowSeconds", std::to_string(album.slideshowSeconds));
  page.set("software", std::string("kelp ") + KELP_VERSION);
  page.set("discs", discs);
  if (album.zip) page.set("zip", zipData(*album.zip, "the album's"));
  return render(indexPageTemplate, page, albumTitle(album), "");
}

AlbumLinks albumLinks(const AlbumModel& album) {
  AlbumLinks links;
  links.anchors = pictureAnchors(album);
  links.order = albumOrder(album);
  links.positions.resize(album.discs.size());
  // Inverts the order: discs of 2 and 3 pictures give {0, 1} and {2, 3, 4}. Appending puts each
  // index in its picture's slot only because albumOrder visits the pictures of a disc in sequence.
  for (std::size_t at = 0; at < links.order.size(); ++at) links.positions[links.order[at].disc].push_back(at);
  return links;
}

std::string renderPicturePage(const AlbumModel& album, PicturePlace place) {
  // Walks the whole album on each call; a loop over all pages should build the links once and use
  // the other overload.
  return renderPicturePage(album, albumLinks(album), place);
}

std::string renderPicturePage(const AlbumModel& album, const AlbumLinks& links, PicturePlace place) {
  const DiscEntry& disc = album.discs[place.disc];
  const PictureEntry& picture = disc.pictures[place.picture];
  const std::vector<PicturePlace>& order = links.order;
  // The links must come from this album in its present state, as neither lookup is checked against
  // its bounds.
  const std::size_t at = links.positions[place.disc][place.picture];
  Data page;
  page.set("name", picture.fileName);
  page.set("slideshowSeconds", std::to_string(album.slideshowSeconds));
  page.set("upHref", "../" + std::string(indexPageName) + "#" + links.anchors[place.disc][place.picture]);
  // The first picture has no way back and the last no way on, so the keys are left unset there.
  // The test also keeps at - 1 from wrapping round at 0.
  if (at > 0) {
    page.set("first", linkTo(pageHref(album, place, order.front())));
    page.set("previous", neighbourLink(album, place, order[at - 1]));
  }
  // Written as at + 1 rather than size() - 1, to keep the comparison free of unsigned subtraction.
  // With 5 pictures, index 4 gives 5 < 5 and no next link.
  if (at + 1 < order.size()) {
    page.set("next", neighbourLink(album, place, order[at + 1]));
    page.set("last", linkTo(pageHref(album, place, order.back())));
  }
  page.set("position", std::to_string(at + 1) + " of " + std::to_string(order.size()));
  if (!picture.sources.empty() && picture.problem.empty()) page.set("image", imageData(picture));
  if (!picture.problem.empty()) {
    page.set("damaged", true);
    page.set("problem", "This picture cannot be shown: " + picture.problem);
  }
  page.set("information", informationData(disc, picture));
  // A picture with a problem offers no download, even when the model holds one.
  if (picture.download && picture.problem.empty()) page.set("download", downloadData(picture));
  return render(picturePageTemplate, page, picture.fileName + " \xC2\xB7 " + disc.title, "../");  // ·
}

const std::string& albumStylesheet() {
  // Fetched on the first call and kept until the program ends, so the returned reference stays
  // valid for callers.
  static const std::string text = stylesheetTemplate.text();
  return text;
}

const std::string& albumScript() {
  static const std::string text = scriptTemplate.text();
  return text;
}

}  // namespace host::album
