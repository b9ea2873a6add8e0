/* The Photo CD picture reader that image loaders of other programs build on
 * (gdk-pixbuf, Qt, Python): a picture in memory goes to kelp.so through its
 * exports the way the kelp program hands it over, and comes back upright as
 * 8-bit RGB. The level chosen, the fallback below a damaged level and the
 * header's information are the program's own.
 *
 *   char error[KELP_READER_TEXT_SIZE];
 *   kelp_reader* reader = kelp_reader_open(NULL, error);
 *   kelp_picture_image* image = kelp_reader_load(reader, bytes, size, 256, 171, error);
 *   ... image->pixels, image->width, image->height, image->stride ...
 *   kelp_picture_image_free(image);
 *   kelp_reader_close(reader);
 *
 * Every `error` argument may be NULL; otherwise it receives, on failure, a
 * sentence of at most KELP_READER_TEXT_SIZE bytes (with its terminating zero)
 * saying why, in the words the program uses. A reader may be used from one
 * thread at a time; separate readers share nothing. */
#ifndef KELP_PICTURE_READER_H
#define KELP_PICTURE_READER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELP_READER_TEXT_SIZE 256
/* Levels 1 (Base/16, 192 x 128) to 6 (64Base, 6144 x 4096, an enlargement of
 * 16Base); index 0 is never available. */
#define KELP_READER_LEVEL_COUNT 7

typedef struct kelp_reader kelp_reader;

typedef struct kelp_reader_level {
  int32_t available; /* nonzero when the picture holds the level */
  int32_t width;     /* as delivered: upright, so exchanged with height for a picture on its side */
  int32_t height;
} kelp_reader_level;

typedef struct kelp_picture_probe {
  /* Nonzero for an overview file (the disc's index): no level is available,
   * largest_level is 0, and width and height are those of its one 96 x 64
   * picture, upright. */
  int32_t overview;
  /* The largest level the file stores (up to 5, 16Base), its size upright. */
  int32_t largest_level;
  int32_t width;
  int32_t height;
  /* The low two bits of the picture's attribute byte: 1 and 3 mean the
   * stored picture lies on its side and is delivered turned. */
  int32_t orientation;
  kelp_reader_level levels[KELP_READER_LEVEL_COUNT];
  /* The picture's date as the program dates its outputs: the scan time its
   * header records when that is plausible (seconds since 1970-01-01 UTC). */
  int32_t has_date;
  int64_t date;
  /* From the header's information sector, as kelp info shows them; empty
   * when it does not record them. UTF-8. */
  char film[KELP_READER_TEXT_SIZE];          /* "Kodak Gold 200 Gen 2" */
  char medium[KELP_READER_TEXT_SIZE];        /* "colour negative" */
  char scanner[KELP_READER_TEXT_SIZE];       /* "KODAK PCD SCANNER 2000" */
  char photofinisher[KELP_READER_TEXT_SIZE];
} kelp_picture_probe;

typedef struct kelp_picture_image {
  int32_t width;
  int32_t height;
  int32_t stride; /* bytes from one row to the next, top row first */
  /* The level delivered, and 0 or the smallest level that failed as
   * damaged when a lower one was delivered instead (0 for an overview). */
  int32_t level;
  int32_t damaged_level;
  uint8_t* pixels; /* red, green, blue; owned by the image */
  void* internal;
} kelp_picture_image;

/* Loads the plug-in at `plugin_path`; NULL for the one the program would use:
 * kelp.so beside the library that holds this reader, else the installed one. */
kelp_reader* kelp_reader_open(const char* plugin_path, char* error);
void kelp_reader_close(kelp_reader* reader);
/* The path of the plug-in the reader loaded. */
const char* kelp_reader_plugin_path(const kelp_reader* reader);

/* Whether the `size` bytes at `bytes` hold the plug-in's signature, as far
 * as they reach (a start of 2055 bytes is enough): 1 yes, 0 no. */
int kelp_reader_recognises(const kelp_reader* reader, const uint8_t* bytes, size_t size);

/* What the picture in the `size` bytes at `bytes` holds, without decoding
 * it. 1 on success; 0, with the reason, when it is no picture the plug-in
 * can read. */
int kelp_reader_probe(const kelp_reader* reader, const uint8_t* bytes, size_t size, kelp_picture_probe* probe,
                      char* error);

/* Decodes the smallest stored level whose upright size covers width x height
 * (0 x 0: the largest stored level; the largest when none covers it); a level
 * that fails as damaged falls back to the next lower one. NULL, with the
 * reason, when no level decodes. */
kelp_picture_image* kelp_reader_load(const kelp_reader* reader, const uint8_t* bytes, size_t size, int32_t width,
                                     int32_t height, char* error);
void kelp_picture_image_free(kelp_picture_image* image);

#ifdef __cplusplus
}
#endif

#endif
