// The album's pages from its model, through the page templates of
// templates/ (mustache, kainjow's header-only library), every text escaped on
// the way. Links are relative, so the album opens from the file system and
// can be moved or copied as a whole; the pages need nothing but the one
// stylesheet and the one script beside index.html.
//
//   DIR/index.html              every disc and a grid of its thumbnails
//   DIR/album.css, DIR/album.js
//   DIR/<disc>/<picture>.html   one picture, its neighbours and its information
#pragma once

#include "host/album/album_model.h"

#include <string>
#include <vector>

namespace host::album {

constexpr const char* indexPageName = "index.html";
constexpr const char* stylesheetName = "album.css";
constexpr const char* scriptName = "album.js";
// Every page names its maker in <meta name="generator">, so that a later run
// knows a page of its own from a file it must not replace.
constexpr const char* generatorMark = "<meta name=\"generator\" content=\"kelp album\">";
// The first line of the stylesheet and the script, for the same reason.
constexpr const char* assetMark = "/* kelp album */";

// What the pages of one album link each other by, worked out once for all of
// them: each picture's anchor on the index page and its place in the album's
// order, so that writing every page takes time in proportion to the pages.
struct AlbumLinks {
  std::vector<std::vector<std::string>> anchors;      // as pictureAnchors gives them
  std::vector<PicturePlace> order;                    // every picture, disc by disc
  std::vector<std::vector<std::size_t>> positions;    // each picture's index into `order`
};
AlbumLinks albumLinks(const AlbumModel& album);

std::string renderIndexPage(const AlbumModel& album);
std::string renderPicturePage(const AlbumModel& album, const AlbumLinks& links, PicturePlace place);
// One page alone: works the links out for it.
std::string renderPicturePage(const AlbumModel& album, PicturePlace place);
const std::string& albumStylesheet();
const std::string& albumScript();

// The id of a picture's thumbnail on the index page, its disc's folder and
// its page's name ("HOLIDAY_98/IMG0003", so that index.html#HOLIDAY_98/IMG0003
// leads to it, as HOLIDAY_98/IMG0003.html is its page): one pattern for every
// picture, the same on every run. One per picture, in album order.
std::vector<std::vector<std::string>> pictureAnchors(const AlbumModel& album);

// "2001-09-09 01:46:40 UTC"
std::string dateText(std::int64_t secondsSince1970);
// A path part as it stands in a link: every byte but letters, digits and
// "-._~" percent-encoded.
std::string linkPart(const std::string& name);

}  // namespace host::album
