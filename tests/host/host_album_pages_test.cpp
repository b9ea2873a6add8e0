// The album's pages from a model: every text escaped, links between the
// pages, the image set of a picture, placeholders for damaged pictures and
// the disc's facts.
#include "host/album/album_pages.h"
#include "host/album/album_templates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace host::album;

// Plain substring search with no regard to position or count. A match proves only that the text
// stands somewhere in the page, so the expected strings below carry enough of the surrounding
// markup to be unambiguous.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every tag that starts with `start` in the page, up to its '>'.
std::vector<std::string> tagsStarting(const std::string& page, const std::string& start) {
  std::vector<std::string> tags;
  // The search goes on one character past the last hit, so neighbouring tags are found too. The
  // length includes the '>': a tag at 5 that closes at 12 gives 12 - 5 + 1 = 8 characters. A '>'
  // inside an attribute value would cut the tag short there.
  for (std::size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1))
    tags.push_back(page.substr(at, page.find('>', at) - at + 1));
  return tags;
}

// A healthy picture with every image made. Its problem and session are left at their defaults. The
// default date is 2001-09-09 01:46:40 UTC, which the expected texts below spell out, so changing
// it breaks several tests.
PictureEntry picture(const std::string& stem, std::int64_t date = 1000000000) {
  PictureEntry entry;
  entry.stem = stem;
  entry.fileName = stem + ".PCD";
  entry.date = date;
  entry.dateSource = "the disc's directory record";
  entry.width = 1536;
  entry.height = 1024;
  entry.levelsStored = {"Base/16", "Base/4", "Base", "4Base"};
  // Shown as "2.5 MB" on the information panel, so a megabyte is counted as 1000000 bytes.
  entry.fileSize = 2500000;
  // The thumbnail is kept apart from the sources. The first source is exactly twice its size (2 x
  // 192 = 384, 2 x 128 = 256), which is what lets the index offer it as the 2x image.
  entry.thumbnail = ImageFile{stem + "-192x128.jpg", 192, 128};
  entry.sources = {{stem + "-384x256.jpg", 384, 256}, {stem + "-768x512.jpg", 768, 512},
                   {stem + "-1536x1024.jpg", 1536, 1024}};
  entry.download = Download{stem + ".jpg", "JPEG", 1536, 1024, "made"};
  return entry;
}

// The origin follows from the folder, so "holiday" comes from "holiday.cue". The pictures are
// taken by value and moved in, which lets callers pass a braced list.
DiscEntry disc(const std::string& folder, const std::string& title, std::vector<PictureEntry> pictures) {
  DiscEntry entry;
  entry.folder = folder;
  entry.title = title;
  entry.origin = folder + ".cue";
  entry.sessions = 2;
  entry.pictures = std::move(pictures);
  return entry;
}

// Two discs that both hold an IMG0001, the second named with spaces and
// letters beyond ASCII.
AlbumModel twoDiscs() {
  AlbumModel album;
  // The second date lies 2000000 seconds, a little over 23 days, after the default and falls on
  // 2001-10-02. That gives the disc the date range the damaged picture's test looks for.
  album.discs.push_back(disc("holiday", "HOLIDAY_98", {picture("IMG0001"), picture("IMG0002", 1002000000)}));
  // This folder tests two encodings at once: in links it becomes Fotos%20%C3%9Crlaub, while in ids
  // the space and the two UTF-8 bytes each become an underscore, giving Fotos___rlaub.
  album.discs.push_back(disc("Fotos \xC3\x9Crlaub", "URLAUB", {picture("IMG0001")}));
  return album;
}

TEST(AlbumPages, EveryTextIsEscapedWhereverItStands) {
  // Holds all five characters that HTML needs escaped: the angle brackets, the ampersand and both
  // kinds of quote.
  const std::string hostile = "<script>alert('x')</script> & \"quoted\"";
  AlbumModel album;
  // The hostile text goes into the file name, a detail's name and value, a problem, and the disc's
  // title and origin. Folder and stems stay plain, because they also form links.
  PictureEntry entry = picture("IMG0001");
  entry.fileName = hostile;
  entry.details.push_back({hostile, hostile});
  PictureEntry damaged = picture("IMG0002");
  damaged.problem = hostile;
  album.discs.push_back(disc("d", hostile, {entry, damaged}));
  album.discs[0].origin = hostile;
  // The index, a healthy picture's page and a damaged picture's page. A place is the disc's
  // position and then the picture's position on that disc, both counted from 0.
  const std::string pages[] = {renderIndexPage(album), renderPicturePage(album, {0, 0}),
                               renderPicturePage(album, {0, 1})};
  for (const std::string& page : pages) {
    EXPECT_FALSE(contains(page, "<script>alert")) << page;
    EXPECT_FALSE(contains(page, "\"quoted\"")) << page;
    // The escaped form must be present as well; otherwise a page that simply dropped the text
    // would pass the two checks above.
    EXPECT_TRUE(contains(page, "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; &quot;quoted&quot;")) << page;
    // The only scripts are the album's own file.
    for (const std::string& tag : tagsStarting(page, "<script")) EXPECT_TRUE(contains(tag, "album.js\" defer")) << tag;
  }
}

TEST(AlbumPages, NoTemplateWritesATextUnescaped) {
  for (const TemplateText* source : {&pageHeadTemplate, &indexPageTemplate, &picturePageTemplate}) {
    // Triple braces and the ampersand tag are the two Mustache forms that write a value without
    // escaping it. Looking at the template sources catches one even where no test's model fills
    // that value.
    EXPECT_FALSE(contains(source->text(), "{{{"));
    EXPECT_FALSE(contains(source->text(), "{{&"));
  }
  AlbumModel album = twoDiscs();
  EXPECT_TRUE(contains(renderIndexPage(album), generatorMark));
  EXPECT_TRUE(contains(renderPicturePage(album, {0, 0}), generatorMark));
  // Searching backwards from position 0 can match only at 0, so this asks whether the stylesheet
  // starts with the mark. The pages above need to hold their mark just anywhere.
  EXPECT_EQ(albumStylesheet().rfind(assetMark, 0), 0u);
  EXPECT_EQ(albumScript().rfind(assetMark, 0), 0u);
}

TEST(AlbumPages, PicturesLinkToTheirNeighboursAcrossDiscsAndBack) {
  AlbumModel album = twoDiscs();
  struct Case {
    // The three places are the album's first picture, the last of the first disc and the only one
    // of the second. The turn from {0, 1} to {1, 0} therefore crosses discs: its links climb out
    // with "../", while those within a disc are bare file names.
    PicturePlace place;
    const char* previous;  // nullptr: no such link
    const char* next;
    const char* up;
    // Counted through the whole album, not per disc: {1, 0} comes after the first disc's two
    // pictures and is "3 of 3".
    const char* position;
  } cases[] = {
      {{0, 0}, nullptr,
       "href=\"IMG0002.html\" data-srcset=\"IMG0002-384x256.jpg 384w, IMG0002-768x512.jpg 768w, IMG0002-1536x1024.jpg 1536w\"",
       "../index.html#holiday/IMG0001", "1 of 3"},
      {{0, 1},
       "href=\"IMG0001.html\" data-srcset=\"IMG0001-384x256.jpg 384w, IMG0001-768x512.jpg 768w, IMG0001-1536x1024.jpg 1536w\"",
       "href=\"../Fotos%20%C3%9Crlaub/IMG0001.html\" data-srcset=\"../Fotos%20%C3%9Crlaub/IMG0001-384x256.jpg 384w, "
       "../Fotos%20%C3%9Crlaub/IMG0001-768x512.jpg 768w, ../Fotos%20%C3%9Crlaub/IMG0001-1536x1024.jpg 1536w\"",
       "../index.html#holiday/IMG0002", "2 of 3"},
      {{1, 0},
       "href=\"../holiday/IMG0002.html\" data-srcset=\"../holiday/IMG0002-384x256.jpg 384w, "
       "../holiday/IMG0002-768x512.jpg 768w, ../holiday/IMG0002-1536x1024.jpg 1536w\"",
       nullptr, "../index.html#Fotos___rlaub/IMG0001", "3 of 3"},
  };
  for (const Case& c : cases) {
    std::string page = renderPicturePage(album, c.place);
    SCOPED_TRACE(page);
    std::vector<std::string> previous = tagsStarting(page, "<a rel=\"prev\" class=\"turn\" ");
    std::vector<std::string> next = tagsStarting(page, "<a rel=\"next\" class=\"turn\" ");
    // A missing neighbour must leave no link at all, not an empty one.
    EXPECT_EQ(previous.size(), c.previous ? 1u : 0u);
    EXPECT_EQ(next.size(), c.next ? 1u : 0u);
    // The count above is only an expectation and does not stop the test, so the size is asked
    // again before the first element is read.
    if (c.previous && previous.size() == 1) {
      EXPECT_EQ(previous[0], std::string("<a rel=\"prev\" class=\"turn\" ") + c.previous + ">");
    }
    if (c.next && next.size() == 1) {
      EXPECT_EQ(next[0], std::string("<a rel=\"next\" class=\"turn\" ") + c.next + ">");
    }
    // The fragment has to equal the id that the index gives the thumbnail, checked further down;
    // if one changes without the other, the way back loses its place.
    EXPECT_TRUE(contains(page, std::string("<a rel=\"up\" class=\"control\" href=\"") + c.up + "\">"));
    EXPECT_TRUE(contains(page, c.position));
    EXPECT_TRUE(contains(page, "href=\"../album.css\""));
  }
  // The index links every picture by its folder and gives each thumbnail
  // the id its page's way back names: its disc's folder and its name, for
  // the first disc as for the others.
  std::string index = renderIndexPage(album);
  EXPECT_TRUE(contains(index, "<a id=\"holiday/IMG0001\" href=\"holiday/IMG0001.html\">"));
  EXPECT_TRUE(contains(index, "<a id=\"holiday/IMG0002\" href=\"holiday/IMG0002.html\">"));
  EXPECT_TRUE(contains(index, "<a id=\"Fotos___rlaub/IMG0001\" href=\"Fotos%20%C3%9Crlaub/IMG0001.html\">"));
  EXPECT_TRUE(contains(index, "src=\"Fotos%20%C3%9Crlaub/IMG0001-192x128.jpg\""));
  // No "../" here, unlike on the picture pages: the index stands in the album's own folder and
  // they stand one folder below it.
  EXPECT_TRUE(contains(index, "href=\"album.css\""));
}

TEST(AlbumPages, AnImageSetHoldsEveryStoredSizeWithItsBox) {
  AlbumModel album = twoDiscs();
  std::string page = renderPicturePage(album, {0, 0});
  // The next picture's link also ends in an attribute with srcset in its name, but that one lists
  // IMG0002, so this text can match only the picture's own image set.
  EXPECT_TRUE(contains(page, "srcset=\"IMG0001-384x256.jpg 384w, IMG0001-768x512.jpg 768w, IMG0001-1536x1024.jpg 1536w\""))
      << page;
  // The box has the picture's full size, 1536 by 1024, and the text for the image takes the day
  // alone from the date, without the time.
  EXPECT_TRUE(contains(page, "width=\"1536\" height=\"1024\" style=\"--width: 1536; --height: 1024\" "
                             "alt=\"IMG0001.PCD, 2001-09-09\"")) << page;
  EXPECT_TRUE(contains(page, "<a class=\"download\" href=\"IMG0001.jpg\" download>Download IMG0001.jpg (JPEG, 1536 \xC3\x97 1024)</a>"))
      << page;
  std::string index = renderIndexPage(album);
  // The thumbnail has its double, the next stored level, for screens of two
  // pixels to the point; one without it has the thumbnail alone.
  EXPECT_TRUE(contains(index, "<img src=\"holiday/IMG0001-192x128.jpg\" srcset=\"holiday/IMG0001-192x128.jpg 1x, "
                              "holiday/IMG0001-384x256.jpg 2x\" width=\"192\" height=\"128\" loading=\"lazy\" "
                              "alt=\"IMG0001.PCD, 2001-09-09\">"))
      << index;
  // Without the 384x256 source the next one is 768x512, four times the thumbnail's width and so
  // not its double. The tag must then go straight from src to width, with no srcset.
  album.discs[0].pictures[0].sources.erase(album.discs[0].pictures[0].sources.begin());
  index = renderIndexPage(album);
  EXPECT_TRUE(contains(index, "<img src=\"holiday/IMG0001-192x128.jpg\" width=\"192\" height=\"128\" loading=\"lazy\""))
      << index;
}

TEST(AlbumPages, TheTitleAndTheZipsAreTheAlbumsOwn) {
  struct Case {
    const char* given;     // --title
    std::size_t discs;
    // With no title given, a single disc lends the album its own title, while two discs leave just
    // the general name. A given title replaces both forms and is escaped like other texts.
    const char* expected;  // the index's <h1>
  } cases[] = {
      {"", 1, "<h1>HOLIDAY_98 \xC2\xB7 Photo CD album</h1>"},
      {"", 2, "<h1>Photo CD album</h1>"},
      {"Summer & <friends>", 2, "<h1>Summer &amp; &lt;friends&gt;</h1>"},
      {"Summer", 1, "<h1>Summer</h1>"},
  };
  for (const Case& c : cases) {
    AlbumModel album = twoDiscs();
    // Cuts the two discs down to the first one, or leaves both.
    album.discs.resize(c.discs);
    album.title = c.given;
    const std::string index = renderIndexPage(album);
    EXPECT_TRUE(contains(index, c.expected)) << index;
    // No disc and no album has a zip in these cases, so the index must offer none.
    EXPECT_FALSE(contains(index, "class=\"zip\"")) << index;
  }
  AlbumModel album = twoDiscs();
  // The zip's name is a path from the album's folder. Its slash must stay a slash in the link,
  // whereas linkPart would turn it into %2F. The counts 1 and 3 also try "picture" against
  // "pictures".
  album.discs[1].zip = ZipFile{"Fotos \xC3\x9Crlaub/Fotos \xC3\x9Crlaub.zip", 1, 2400000};
  album.zip = ZipFile{"album.zip", 3, 7500000};
  const std::string index = renderIndexPage(album);
  EXPECT_TRUE(contains(index, "<a class=\"zip\" href=\"Fotos%20%C3%9Crlaub/Fotos%20%C3%9Crlaub.zip\" download>Download "
                              "this disc&apos;s 1 picture (zip, 2.4 MB)</a>"))
      << index;
  EXPECT_TRUE(contains(index, "<a class=\"zip\" href=\"album.zip\" download>Download the album&apos;s 3 pictures (zip, 7.5 MB)</a>"))
      << index;
}

TEST(AlbumPages, ADamagedPictureIsALabelledPlaceholder) {
  AlbumModel album = twoDiscs();
  // Emptied of its images, download and size along with the problem, but the date stays: the index
  // still ends the disc's range on 2001-10-02 and counts it among the 2 pictures.
  PictureEntry& broken = album.discs[0].pictures[1];
  broken.problem = "is not a Photo CD picture or is damaged";
  broken.thumbnail.reset();
  broken.sources.clear();
  broken.download.reset();
  broken.width = broken.height = 0;
  std::string index = renderIndexPage(album);
  EXPECT_TRUE(contains(index, "<li class=\"damaged\"><a id=\"holiday/IMG0002\" href=\"holiday/IMG0002.html\"><span "
                              "class=\"placeholder\">IMG0002.PCD: is not a Photo CD picture or is damaged</span>"))
      << index;
  EXPECT_TRUE(contains(index, "2 pictures (1 cannot be shown), 2001-09-09 to 2001-10-02, 2 sessions, from holiday.cue"))
      << index;
  std::string page = renderPicturePage(album, {0, 1});
  EXPECT_FALSE(contains(page, "<img"));
  // The word may not occur anywhere in the page, not even in a class name or a label.
  EXPECT_FALSE(contains(page, "download"));
  EXPECT_TRUE(contains(page, "This picture cannot be shown: is not a Photo CD picture or is damaged"));
  // Still a page among the others.
  EXPECT_TRUE(contains(page, "rel=\"prev\"") && contains(page, "rel=\"next\""));
}

TEST(AlbumPages, TheInformationPanelSaysWhatIsKnown) {
  AlbumModel album = twoDiscs();
  PictureEntry& entry = album.discs[0].pictures[0];
  entry.session = 1;
  // Higher than wide, which is what makes the size line end in "upright".
  entry.width = 1024;
  entry.height = 1536;
  entry.details.push_back({"Film", "KODAK GOLD 100"});
  std::string page = renderPicturePage(album, {0, 0});
  // Each line pairs a label with its value, so a value under the wrong label fails. The session
  // reads "1 of 2" from the picture's session and the disc's count.
  const char* lines[] = {
      "<dt>Date</dt><dd>2001-09-09 01:46:40 UTC (from the disc&apos;s directory record)</dd>",
      "<dt>Size</dt><dd>1024 \xC3\x97 1536, upright</dd>",
      "<dt>Levels stored</dt><dd>Base/16, Base/4, Base, 4Base</dd>",
      "<dt>Film</dt><dd>KODAK GOLD 100</dd>",
      "<dt>File</dt><dd>IMG0001.PCD, 2.5 MB</dd>",
      "<dt>Disc</dt><dd>HOLIDAY_98, session 1 of 2</dd>",
  };
  for (const char* line : lines) EXPECT_TRUE(contains(page, line)) << line << "\n" << page;
}

TEST(AlbumPages, LinkPartsAndDates) {
  EXPECT_EQ(linkPart("IMG0001.html"), "IMG0001.html");
  // The part stands for one path component, so even the slash is encoded, along with the
  // characters that would begin a fragment or a query and the percent sign itself.
  EXPECT_EQ(linkPart("a b#c?d%e/f\"g"), "a%20b%23c%3Fd%25e%2Ff%22g");
  // Letters beyond ASCII are encoded byte by byte from their UTF-8 form, so this one letter gives
  // two groups.
  EXPECT_EQ(linkPart("\xC3\x9C"), "%C3%9C");
  EXPECT_EQ(dateText(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(dateText(1000000000), "2001-09-09 01:46:40 UTC");
}

}  // namespace
