/* The Photo CD loader through gdk-pixbuf's own API, as a GTK program meets
 * it: GDK_PIXBUF_MODULE_FILE names a cache that holds this build's loader.
 * Pictures are made by pcdwrite; the expected pixels are kelp convert's BMP
 * of the same level, read back by gdk-pixbuf's BMP loader.
 *
 *   photo_cd_pixbuf_test BIN_DIR GDK_PIXBUF_THUMBNAILER SAMPLES_DIR
 *
 * /photo-cd/sniffed-by-content needs kelp's MIME type in XDG_DATA_DIRS. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <stdlib.h>
#include <string.h>

static const char* bin_dir;
static const char* thumbnailer;
static const char* samples_dir;
static char* work_dir;

/* Runs a program of the build's with its arguments; fails the test when it
 * does not succeed. */
static void run(const char* const* argv) {
  char* out = NULL;
  char* err = NULL;
  int status = 0;
  GError* error = NULL;
  gboolean spawned = g_spawn_sync(NULL, (char**)argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, &out, &err, &status, &error);
  g_assert_no_error(error);
  g_assert_true(spawned);
  if (!g_spawn_check_wait_status(status, NULL)) g_error("%s failed: %s%s", argv[0], out, err);
  g_free(out);
  g_free(err);
}

/* A picture of pcdwrite's in the work folder: `options` end with NULL. */
static char* make_picture(const char* name, const char* const* options) {
  char* path = g_build_filename(work_dir, name, NULL);
  char* writer = g_build_filename(bin_dir, "pcdwrite", NULL);
  const char* argv[16] = {writer, path};
  int count = 2;
  for (; options[count - 2] != NULL && count < 15; ++count) argv[count] = options[count - 2];
  argv[count] = NULL;
  run(argv);
  g_free(writer);
  return path;
}

/* kelp convert's BMP of `level` of the picture (0: its default, the largest
 * stored level), read back. */
static GdkPixbuf* converted(const char* picture, int level) {
  char* kelp = g_build_filename(bin_dir, "kelp", NULL);
  char* name = g_strdup_printf("%s.%d.bmp", picture, level);
  char* level_text = g_strdup_printf("%d", level);
  const char* with_level[] = {kelp, "convert", "-q", "--overwrite", picture, "--level", level_text, "-o", name, NULL};
  const char* largest[] = {kelp, "convert", "-q", "--overwrite", picture, "-o", name, NULL};
  run(level != 0 ? with_level : largest);
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(name, &error);
  g_assert_no_error(error);
  g_free(kelp);
  g_free(name);
  g_free(level_text);
  return pixbuf;
}

/* The mean absolute difference of the red, green and blue samples of two
 * pixbufs of one size; 0 for the same pixels. */
static double mean_difference(GdkPixbuf* a, GdkPixbuf* b) {
  g_assert_cmpint(gdk_pixbuf_get_width(a), ==, gdk_pixbuf_get_width(b));
  g_assert_cmpint(gdk_pixbuf_get_height(a), ==, gdk_pixbuf_get_height(b));
  const int width = gdk_pixbuf_get_width(a);
  const int height = gdk_pixbuf_get_height(a);
  const int channels_a = gdk_pixbuf_get_n_channels(a);
  const int channels_b = gdk_pixbuf_get_n_channels(b);
  const guchar* pixels_a = gdk_pixbuf_read_pixels(a);
  const guchar* pixels_b = gdk_pixbuf_read_pixels(b);
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    const guchar* row_a = pixels_a + (gsize)y * gdk_pixbuf_get_rowstride(a);
    const guchar* row_b = pixels_b + (gsize)y * gdk_pixbuf_get_rowstride(b);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) sum += abs(row_a[x * channels_a + c] - row_b[x * channels_b + c]);
  }
  return sum / ((double)width * height * 3);
}

static int level_of(GdkPixbuf* pixbuf, const char* key) {
  const char* text = gdk_pixbuf_get_option(pixbuf, key);
  return text != NULL ? atoi(text) : 0;
}

/* The size a program asks for in the loader's size callback, as
 * gdk_pixbuf_new_from_file_at_size does. */
typedef struct {
  int width, height;
} AskedSize;

static void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  const AskedSize* asked = data;
  (void)width;
  (void)height;
  gdk_pixbuf_loader_set_size(loader, asked->width, asked->height);
}

static gchar* file_bytes(const char* path, gsize* size) {
  gchar* bytes = NULL;
  GError* error = NULL;
  g_assert_true(g_file_get_contents(path, &bytes, size, &error));
  g_assert_no_error(error);
  return bytes;
}

typedef struct {
  const char* levels;      /* pcdwrite --levels */
  const char* orientation; /* pcdwrite --orientation */
  int width, height;       /* gdk_pixbuf_new_from_file_at_size; -1 -1: the picture's own size */
  int pixbuf_width, pixbuf_height;
  int level; /* decoded, before gdk-pixbuf scales it to the size asked */
} SizeCase;

static const SizeCase size_cases[] = {
    {"16base", "0", 256, 256, 256, 171, 2}, /* a thumbnail never decodes 16Base */
    {"16base", "0", -1, -1, 3072, 2048, 5},
    {"16base", "0", 384, 256, 384, 256, 2},
    {"16base", "0", 1000, 1000, 1000, 667, 4},
    {"16base", "1", 256, 256, 171, 256, 2}, /* on its side: upright */
    {"16base", "1", -1, -1, 2048, 3072, 5},
    {"4base", "3", 512, 768, 512, 768, 3},
    {"4base", "2", 4000, 4000, 4000, 2667, 4}, /* beyond every level: the largest, enlarged */
    {"base", "0", 128, 128, 128, 85, 1},
};

static void test_sizes_levels_and_pixels(void) {
  for (gsize i = 0; i < G_N_ELEMENTS(size_cases); ++i) {
    const SizeCase* c = &size_cases[i];
    char* name = g_strdup_printf("size-%s-%s.pcd", c->levels, c->orientation);
    const char* options[] = {"--levels", c->levels, "--orientation", c->orientation, "--pattern", "edges", NULL};
    char* picture = make_picture(name, options);
    g_test_message("%s at %d x %d", name, c->width, c->height);

    GError* error = NULL;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(picture, c->width, c->height, &error);
    g_assert_no_error(error);
    g_assert_cmpint(gdk_pixbuf_get_width(pixbuf), ==, c->pixbuf_width);
    g_assert_cmpint(gdk_pixbuf_get_height(pixbuf), ==, c->pixbuf_height);

    /* The same through a loader whose size callback asks for the size: the
     * level decoded before scaling. */
    AskedSize asked = {c->pixbuf_width, c->pixbuf_height};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("photo-cd", &error);
    g_assert_no_error(error);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &asked);
    gsize size = 0;
    gchar* bytes = file_bytes(picture, &size);
    g_assert_true(gdk_pixbuf_loader_write(loader, (const guchar*)bytes, size, &error));
    g_assert_true(gdk_pixbuf_loader_close(loader, &error));
    g_assert_no_error(error);
    g_assert_cmpint(level_of(gdk_pixbuf_loader_get_pixbuf(loader), "kelp::level"), ==, c->level);
    g_assert_cmpint(level_of(pixbuf, "kelp::level"), ==, c->level);

    /* Where no scaling happens, the pixels are kelp convert's. */
    GdkPixbuf* expected = converted(picture, c->level);
    if (gdk_pixbuf_get_width(expected) == c->pixbuf_width && gdk_pixbuf_get_height(expected) == c->pixbuf_height) {
      g_assert_cmpfloat(mean_difference(pixbuf, expected), ==, 0.0);
    }
    g_object_unref(expected);
    g_object_unref(loader);
    g_object_unref(pixbuf);
    g_free(bytes);
    g_free(picture);
    g_free(name);
  }
}

static void test_damage(void) {
  /* 4Base data that cannot be decoded: Base stands in, as kelp convert's. */
  const char* bad_level[] = {"--levels", "4base", "--chroma-in-4base", NULL};
  char* picture = make_picture("damaged-4base.pcd", bad_level);
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(picture, &error);
  g_assert_no_error(error);
  g_assert_cmpint(gdk_pixbuf_get_width(pixbuf), ==, 768);
  g_assert_cmpint(level_of(pixbuf, "kelp::level"), ==, 3);
  g_assert_cmpint(level_of(pixbuf, "kelp::damaged-level"), ==, 4);
  GdkPixbuf* expected = converted(picture, 3);
  g_assert_cmpfloat(mean_difference(pixbuf, expected), ==, 0.0);
  g_object_unref(expected);
  g_object_unref(pixbuf);
  g_free(picture);

  /* A file cut inside its smallest level: an error with the program's reason. */
  const char* cut[] = {"--truncate", "20000", NULL};
  picture = make_picture("cut.pcd", cut);
  pixbuf = gdk_pixbuf_new_from_file(picture, &error);
  g_assert_null(pixbuf);
  g_assert_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
  g_assert_nonnull(strstr(error->message, "holds a header and no picture data (cut short)"));
  g_clear_error(&error);
  g_free(picture);

  /* Bytes that are no picture, handed to the loader by its type. */
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("photo-cd", &error);
  g_assert_no_error(error);
  guchar stranger[6000];
  memset(stranger, 0x5A, sizeof stranger);
  g_assert_true(gdk_pixbuf_loader_write(loader, stranger, sizeof stranger, &error));
  g_assert_false(gdk_pixbuf_loader_close(loader, &error));
  g_assert_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
  g_assert_nonnull(strstr(error->message, "is not a Photo CD picture"));
  g_clear_error(&error);
  g_object_unref(loader);
}

static void test_incremental_one_byte_at_a_time(void) {
  const char* options[] = {"--levels", "4base", "--orientation", "1", "--pattern", "gradient", NULL};
  char* picture = make_picture("incremental.pcd", options);
  gsize size = 0;
  gchar* bytes = file_bytes(picture, &size);
  GError* error = NULL;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-photo-cd", &error);
  g_assert_no_error(error);
  for (gsize i = 0; i < size; ++i) {
    if (!gdk_pixbuf_loader_write(loader, (const guchar*)bytes + i, 1, &error)) break;
  }
  g_assert_no_error(error);
  g_assert_true(gdk_pixbuf_loader_close(loader, &error));
  g_assert_no_error(error);
  GdkPixbuf* expected = converted(picture, 0);
  g_assert_cmpfloat(mean_difference(gdk_pixbuf_loader_get_pixbuf(loader), expected), ==, 0.0);

  /* A loader closed before any byte came reports it and does not crash. */
  GdkPixbufLoader* empty = gdk_pixbuf_loader_new_with_type("photo-cd", &error);
  g_assert_false(gdk_pixbuf_loader_close(empty, &error));
  g_assert_nonnull(error);
  g_clear_error(&error);
  g_object_unref(empty);

  g_object_unref(expected);
  g_object_unref(loader);
  g_free(bytes);
  g_free(picture);
}

/* An overview file's one picture, turned as the plug-in turns it: the size
 * callback is told the size delivered, so a thumbnail keeps its shape. */
static void test_overview(void) {
  const char* options[] = {"--overview", "--orientation", "1", "--pattern", "patches", NULL};
  char* picture = make_picture("overview.pcd", options);
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(picture, &error);
  g_assert_no_error(error);
  GdkPixbuf* expected = converted(picture, 0);
  g_assert_cmpint(gdk_pixbuf_get_width(expected), ==, 64);
  g_assert_cmpfloat(mean_difference(pixbuf, expected), ==, 0.0);
  GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file_at_size(picture, 256, 256, &error);
  g_assert_no_error(error);
  g_assert_cmpint(gdk_pixbuf_get_width(thumbnail), ==, 171);
  g_assert_cmpint(gdk_pixbuf_get_height(thumbnail), ==, 256);
  g_object_unref(thumbnail);
  g_object_unref(expected);
  g_object_unref(pixbuf);
  g_free(picture);
}

static void test_file_info(void) {
  const char* options[] = {"--levels", "16base", "--orientation", "3", NULL};
  char* picture = make_picture("info.pcd", options);
  int width = 0;
  int height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(picture, &width, &height);
  g_assert_nonnull(format);
  g_assert_cmpstr(gdk_pixbuf_format_get_name(format), ==, "photo-cd");
  gchar** mime_types = gdk_pixbuf_format_get_mime_types(format);
  g_assert_cmpstr(mime_types[0], ==, "image/x-photo-cd");
  g_strfreev(mime_types);
  g_assert_cmpint(width, ==, 2048);
  g_assert_cmpint(height, ==, 3072);
  g_free(picture);
}

/* gdk-pixbuf-thumbnailer, as a file manager runs it, writes a PNG of the
 * picture scaled from Base/4. */
static void test_thumbnailer(void) {
  const char* options[] = {"--levels", "16base", "--orientation", "1", "--pattern", "patches", NULL};
  char* picture = make_picture("thumbnail.pcd", options);
  char* png = g_build_filename(work_dir, "thumbnail.png", NULL);
  const char* argv[] = {thumbnailer, "-s", "256", picture, png, NULL};
  run(argv);
  GError* error = NULL;
  GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file(png, &error);
  g_assert_no_error(error);
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(png, NULL, NULL);
  g_assert_cmpstr(gdk_pixbuf_format_get_name(format), ==, "png");
  g_assert_cmpint(gdk_pixbuf_get_width(thumbnail), ==, 171);
  g_assert_cmpint(gdk_pixbuf_get_height(thumbnail), ==, 256);
  /* The picture's colours, not a blank or an icon: close to Base/4 of kelp
   * convert scaled the same way (gdk-pixbuf's own bilinear scaler). */
  GdkPixbuf* level = converted(picture, 2);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(level, 171, 256, GDK_INTERP_BILINEAR);
  double difference = mean_difference(thumbnail, scaled);
  g_test_message("thumbnail differs from the scaled Base/4 by %.2f on average", difference);
  g_assert_cmpfloat(difference, <, 1.0);
  g_object_unref(scaled);
  g_object_unref(level);
  g_object_unref(thumbnail);
  g_free(png);
  g_free(picture);
}

/* With kelp's MIME type known (its magic: PCD_IPI at 2048), gdk-pixbuf
 * finds the loader from the bytes alone, as for a stream without a name. */
static void test_sniffed_by_content(void) {
  const char* options[] = {"--levels", "4base", "--pattern", "patches", NULL};
  char* picture = make_picture("sniffed.pcd", options);
  gsize size = 0;
  gchar* bytes = file_bytes(picture, &size);
  GError* error = NULL;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  for (gsize start = 0; start < size; start += 1000) {
    if (!gdk_pixbuf_loader_write(loader, (const guchar*)bytes + start, MIN(1000, size - start), &error)) break;
  }
  g_assert_no_error(error);
  g_assert_true(gdk_pixbuf_loader_close(loader, &error));
  g_assert_no_error(error);
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  g_assert_cmpstr(gdk_pixbuf_format_get_name(format), ==, "photo-cd");

  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, NULL);
  GdkPixbuf* from_stream = gdk_pixbuf_new_from_stream_at_scale(stream, 256, 256, TRUE, NULL, &error);
  g_assert_no_error(error);
  g_assert_cmpint(gdk_pixbuf_get_width(from_stream), ==, 256);
  g_assert_cmpint(level_of(from_stream, "kelp::level"), ==, 2);

  GdkPixbuf* expected = converted(picture, 0);
  g_assert_cmpfloat(mean_difference(gdk_pixbuf_loader_get_pixbuf(loader), expected), ==, 0.0);
  g_object_unref(expected);
  g_object_unref(from_stream);
  g_object_unref(stream);
  g_object_unref(loader);
  g_free(bytes);
  g_free(picture);
}

static void test_third_party_sample(void) {
  char* sample = g_build_filename(samples_dir, "hopper.pcd", NULL);
  if (!g_file_test(sample, G_FILE_TEST_IS_REGULAR)) {
    g_test_skip("the third-party sample picture is absent");
    g_free(sample);
    return;
  }
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(sample, &error);
  g_assert_no_error(error);
  GdkPixbuf* expected = converted(sample, 0);
  g_assert_cmpfloat(mean_difference(pixbuf, expected), ==, 0.0);
  g_object_unref(expected);
  g_object_unref(pixbuf);
  g_free(sample);
}

int main(int argc, char** argv) {
  g_test_init(&argc, &argv, NULL);
  if (argc != 4) {
    g_printerr("usage: photo_cd_pixbuf_test BIN_DIR GDK_PIXBUF_THUMBNAILER SAMPLES_DIR\n");
    return 2;
  }
  bin_dir = argv[1];
  thumbnailer = argv[2];
  samples_dir = argv[3];
  /* In the working folder (the build's), so that a failed run's pictures
   * stay there to look at and never in the system's temporary folder. */
  char* current = g_get_current_dir();
  work_dir = g_build_filename(current, "photo-cd-pixbuf-XXXXXX", NULL);
  g_free(current);
  if (g_mkdtemp(work_dir) == NULL) g_error("cannot make a work folder %s", work_dir);

  g_test_add_func("/photo-cd/sizes-levels-and-pixels", test_sizes_levels_and_pixels);
  g_test_add_func("/photo-cd/damage", test_damage);
  g_test_add_func("/photo-cd/incremental-one-byte-at-a-time", test_incremental_one_byte_at_a_time);
  g_test_add_func("/photo-cd/overview", test_overview);
  g_test_add_func("/photo-cd/file-info", test_file_info);
  g_test_add_func("/photo-cd/thumbnailer", test_thumbnailer);
  g_test_add_func("/photo-cd/third-party-sample", test_third_party_sample);
  g_test_add_func("/photo-cd/sniffed-by-content", test_sniffed_by_content);
  int result = g_test_run();

  char* remove[] = {"rm", "-rf", work_dir, NULL};
  g_spawn_sync(NULL, remove, NULL, G_SPAWN_SEARCH_PATH, NULL, NULL, NULL, NULL, NULL, NULL);
  g_free(work_dir);
  return result;
}
