// Which level the host loads for --level, --size and --thumb, decided from
// what GetFileInfo reports: the levels the picture holds and their sizes as
// delivered. The plug-in is then asked for exactly that level, so a picture
// that holds fewer levels than another on the same disc still comes out as
// near the wish as it can.
#pragma once

#include "host/pipeline/picture_loader.h"
#include "host/plugin/file_info.h"

namespace host {

// Which resolution `convert` asks for.
enum class Resolution {
  Largest,    // no option: the largest level the file stores
  Level,      // --level N
  Size,       // --size WxH: the smallest level at least that large
  Thumbnail,  // --thumb WxH: the level nearest that size
  LongestSide,  // kelp thumbnail --size N: the smallest level whose longest side reaches N (width)
};

struct ResolutionWish {
  Resolution resolution = Resolution::Largest;
  int level = 0;  // --level
  int width = 0;  // --size, --thumb
  int height = 0;
};

struct LevelChoice {
  int level = 0;
  LoadRequest request;            // how the level is asked of the plug-in
  bool smallerThanAsked = false;  // the picture holds no level as large as the wish
};

// 64Base is an enlargement of 16Base, so a picture holds it when it holds
// 16Base, but it is never the largest level stored.
//   Largest:   the largest level stored.
//   Level N:   N when the picture holds it, else the largest level stored
//              below N (smaller than asked).
//   Size WxH:  the smallest level held that covers WxH as delivered (turned
//              for a portrait picture), else the largest level held (smaller
//              than asked).
//   Thumbnail: the level nearest WxH by the plug-in's own thumbnail rule
//              (landscape sizes, nearer in both directions, the larger on a
//              tie) among the levels held: through LoadImageThumbnail when
//              that is the plug-in's own choice, else through LoadImageData
//              with that level's size.
//   LongestSide N: the smallest level stored whose longest side reaches N,
//              else the largest level stored.
LevelChoice chooseLevel(const FileInfo& info, const ResolutionWish& wish);

// LoadImageData asked for exactly `level`, by its size as delivered.
LoadRequest sizeRequestFor(const FileInfo& info, int level);

// The level LoadImageThumbnail takes for a landscape width x height among
// levels 1 to `highestLevel`.
int nearestThumbnailLevel(const FileInfo& info, int width, int height, int highestLevel);

}  // namespace host
