/* The gdk-pixbuf loader of Photo CD pictures. gdk-pixbuf hands a picture over
 * in pieces (begin_load, load_increment, stop_load); a Photo CD picture's
 * levels lie one after another through the file, so the pieces are gathered
 * and the picture is decoded once they are all there. The size callback is
 * offered the largest stored level, upright; the size it answers chooses the
 * smallest stored level that covers it, and gdk-pixbuf scales that level to
 * the size asked. */
#include "loaders/reader/kelp_picture_reader.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <stdio.h>
#include <string.h>

/* 4 GB: the plug-in takes a picture's size in 32 bits. */
#define PHOTO_CD_LARGEST_FILE 0xFFFFFFFFu

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray* bytes;
} PhotoCdContext;

static gpointer photo_cd_begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  (void)error;
  PhotoCdContext* context = g_new0(PhotoCdContext, 1);
  context->size_func = size_func;
  context->prepared_func = prepared_func;
  context->updated_func = updated_func;
  context->user_data = user_data;
  context->bytes = g_byte_array_new();
  return context;
}

static gboolean photo_cd_load_increment(gpointer data, const guchar* buffer, guint size, GError** error) {
  PhotoCdContext* context = data;
  if ((guint64)context->bytes->len + size > PHOTO_CD_LARGEST_FILE) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                        "The picture is larger than 4 GB, more than any Photo CD picture file holds");
    return FALSE;
  }
  g_byte_array_append(context->bytes, buffer, size);
  return TRUE;
}

static void photo_cd_free_image(guchar* pixels, gpointer image) {
  (void)pixels;
  kelp_picture_image_free(image);
}

/* The picture's pixels as a pixbuf that owns them. */
static GdkPixbuf* photo_cd_pixbuf(kelp_picture_image* image, GError** error) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image->pixels, GDK_COLORSPACE_RGB, FALSE, 8, image->width,
                                               image->height, image->stride, photo_cd_free_image, image);
  if (pixbuf == NULL) {
    kelp_picture_image_free(image);
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "No memory for the Photo CD picture");
    return NULL;
  }
  /* The level delivered, and the one that was found damaged when a lower
   * level stands in for it. */
  char level[16];
  snprintf(level, sizeof level, "%d", (int)image->level);
  gdk_pixbuf_set_option(pixbuf, "kelp::level", level);
  if (image->damaged_level != 0) {
    snprintf(level, sizeof level, "%d", (int)image->damaged_level);
    gdk_pixbuf_set_option(pixbuf, "kelp::damaged-level", level);
  }
  return pixbuf;
}

/* Probes the gathered picture, asks the size callback, decodes the level and
 * hands the pixbuf over. */
static gboolean photo_cd_decode(PhotoCdContext* context, kelp_reader* reader, GError** error) {
  char reason[KELP_READER_TEXT_SIZE];
  kelp_picture_probe probe;
  if (!kelp_reader_probe(reader, context->bytes->data, context->bytes->len, &probe, reason)) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
    return FALSE;
  }
  gint width = probe.width;
  gint height = probe.height;
  gint asked_width = width;
  gint asked_height = height;
  if (context->size_func != NULL) {
    context->size_func(&asked_width, &asked_height, context->user_data);
    if (asked_width <= 0 || asked_height <= 0) {
      /* The caller wanted the size only (gdk_pixbuf_get_file_info). */
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                          "The Photo CD picture was not loaded: no size was asked for");
      return FALSE;
    }
  }
  /* An unchanged size asks for the largest stored level. */
  if (asked_width == width && asked_height == height) asked_width = asked_height = 0;
  kelp_picture_image* image =
      kelp_reader_load(reader, context->bytes->data, context->bytes->len, asked_width, asked_height, reason);
  if (image == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
    return FALSE;
  }
  GdkPixbuf* pixbuf = photo_cd_pixbuf(image, error);
  if (pixbuf == NULL) return FALSE;
  if (context->prepared_func != NULL) context->prepared_func(pixbuf, NULL, context->user_data);
  if (context->updated_func != NULL)
    context->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                          context->user_data);
  g_object_unref(pixbuf);
  return TRUE;
}

static gboolean photo_cd_stop_load(gpointer data, GError** error) {
  PhotoCdContext* context = data;
  gboolean done = FALSE;
  char reason[KELP_READER_TEXT_SIZE];
  kelp_reader* reader = kelp_reader_open(NULL, reason);
  if (reader == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, reason);
  } else {
    done = photo_cd_decode(context, reader, error);
    kelp_reader_close(reader);
  }
  g_byte_array_unref(context->bytes);
  g_free(context);
  return done;
}

/* "PCD_IPI" at byte 2048, whatever the bytes before it: 'x' in a mask lets
 * any byte pass, ' ' asks for the prefix's byte. */
#define PHOTO_CD_SIGNATURE_OFFSET 2048
#define PHOTO_CD_SIGNATURE "PCD_IPI"

static char photo_cd_prefix[PHOTO_CD_SIGNATURE_OFFSET + sizeof PHOTO_CD_SIGNATURE];
static char photo_cd_mask[PHOTO_CD_SIGNATURE_OFFSET + sizeof PHOTO_CD_SIGNATURE];

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = photo_cd_begin_load;
  module->stop_load = photo_cd_stop_load;
  module->load_increment = photo_cd_load_increment;
}

void fill_info(GdkPixbufFormat* info) {
  static GdkPixbufModulePattern signature[] = {{photo_cd_prefix, photo_cd_mask, 100}, {NULL, NULL, 0}};
  static gchar* mime_types[] = {"image/x-photo-cd", NULL};
  static gchar* extensions[] = {"pcd", NULL};
  memset(photo_cd_prefix, ' ', PHOTO_CD_SIGNATURE_OFFSET);
  memcpy(photo_cd_prefix + PHOTO_CD_SIGNATURE_OFFSET, PHOTO_CD_SIGNATURE, sizeof PHOTO_CD_SIGNATURE);
  memset(photo_cd_mask, 'x', PHOTO_CD_SIGNATURE_OFFSET);
  memset(photo_cd_mask + PHOTO_CD_SIGNATURE_OFFSET, ' ', sizeof PHOTO_CD_SIGNATURE - 1);
  photo_cd_mask[sizeof photo_cd_mask - 1] = '\0';
  info->name = "photo-cd";
  info->signature = signature;
  info->description = "Kodak Photo CD";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "MIT";
}
