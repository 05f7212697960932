// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one area of the screen many times a second and counts, in every reading, the pixels that
// have one of the given colours. Reads through MIT-SHM when the server offers it (one copy, no
// socket traffic), otherwise with GetImage.
//
//   screen_sampler X Y WIDTH HEIGHT RATE RRGGBB [RRGGBB...]
//
// Prints "started" once the first reading is done, samples until SIGTERM or SIGINT, then prints
// one line per reading: "MONOTONIC_NS COUNT" (CLOCK_MONOTONIC, the clock Python's
// time.monotonic() reads), and last "end READINGS shm|getimage".
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

enum { kMaxColours = 8 };

static volatile sig_atomic_t stopping;

static void stop(int signal_number) {
  (void)signal_number;
  stopping = 1;
}

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: screen_sampler X Y WIDTH HEIGHT RATE RRGGBB [RRGGBB...]\n");
    return 2;
  }
  const int16_t x = (int16_t)atoi(argv[1]), y = (int16_t)atoi(argv[2]);
  const uint16_t width = (uint16_t)atoi(argv[3]), height = (uint16_t)atoi(argv[4]);
  const int64_t interval = 1000000000 / atoi(argv[5]);
  uint32_t colours[kMaxColours];
  int colour_count = 0;
  for (int i = 6; i < argc && colour_count < kMaxColours; ++i) {
    colours[colour_count++] = (uint32_t)strtoul(argv[i], NULL, 16);
  }

  xcb_connection_t* conn = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(conn)) {
    fprintf(stderr, "screen_sampler: no display\n");
    return 1;
  }
  const xcb_setup_t* setup = xcb_get_setup(conn);
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  int bits_per_pixel = 0;
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem;
       xcb_format_next(&f)) {
    if (f.data->depth == screen->root_depth) {
      bits_per_pixel = f.data->bits_per_pixel;
    }
  }
  if (screen->root_depth != 24 || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
    fprintf(stderr, "screen_sampler: needs a TrueColor screen of depth 24\n");
    return 1;
  }
  const int big_endian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const int bytes_per_pixel = bits_per_pixel / 8;
  const size_t size = (size_t)width * height * 4;

  // Shared memory when the server has it.
  int shm_id = -1;
  uint8_t* shared = NULL;
  xcb_shm_seg_t segment = 0;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn, &xcb_shm_id);
  if (shm && shm->present) {
    shm_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm_id >= 0) {
      shared = shmat(shm_id, NULL, 0);
      segment = xcb_generate_id(conn);
      xcb_generic_error_t* error =
          xcb_request_check(conn, xcb_shm_attach_checked(conn, segment, (uint32_t)shm_id, 0));
      shmctl(shm_id, IPC_RMID, NULL);  // goes when both sides detach
      if (error || shared == (void*)-1) {
        free(error);
        shared = NULL;
      }
    }
  }

  signal(SIGTERM, stop);
  signal(SIGINT, stop);
  size_t capacity = 4096, count = 0;
  int64_t* times = malloc(capacity * sizeof *times);
  uint32_t* counts = malloc(capacity * sizeof *counts);
  int64_t next = now_ns();
  while (!stopping) {
    const uint8_t* data = NULL;
    xcb_get_image_reply_t* image = NULL;
    int stride = 0;
    if (shared) {
      xcb_shm_get_image_reply_t* reply =
          xcb_shm_get_image_reply(conn,
                                  xcb_shm_get_image(conn, screen->root, x, y, width, height, ~0u,
                                                    XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                  NULL);
      if (!reply) {
        fprintf(stderr, "screen_sampler: reading the screen failed\n");
        return 1;
      }
      free(reply);
      data = shared;
    } else {
      image = xcb_get_image_reply(
          conn,
          xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, x, y, width, height, ~0u),
          NULL);
      if (!image) {
        fprintf(stderr, "screen_sampler: reading the screen failed\n");
        return 1;
      }
      data = xcb_get_image_data(image);
    }
    const int64_t taken = now_ns();
    // Scanlines are padded to 32 bits.
    stride = ((width * bits_per_pixel + 31) / 32) * 4;
    uint32_t found = 0;
    for (int row = 0; row < height; ++row) {
      const uint8_t* p = data + (size_t)row * stride;
      if (bytes_per_pixel == 4 && !big_endian) {
        // The usual layout (Xvfb, little-endian): one 32-bit word per pixel, read as such.
        const uint32_t* word = (const uint32_t*)p;
        for (int column = 0; column < width; ++column) {
          const uint32_t pixel = word[column] & 0xffffffu;
          for (int c = 0; c < colour_count; ++c) {
            found += pixel == colours[c];
          }
        }
        continue;
      }
      for (int column = 0; column < width; ++column, p += bytes_per_pixel) {
        uint32_t pixel = big_endian
                             ? (uint32_t)(bytes_per_pixel == 4 ? p[1] : p[0]) << 16 |
                                   (uint32_t)p[bytes_per_pixel - 2] << 8 | p[bytes_per_pixel - 1]
                             : (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        for (int c = 0; c < colour_count; ++c) {
          found += pixel == colours[c];
        }
      }
    }
    free(image);
    if (count == capacity) {
      capacity *= 2;
      times = realloc(times, capacity * sizeof *times);
      counts = realloc(counts, capacity * sizeof *counts);
    }
    times[count] = taken;
    counts[count] = found;
    if (++count == 1) {
      printf("started\n");
      fflush(stdout);
    }
    next += interval;
    const int64_t now = now_ns();
    if (next < now) {
      next = now;  // a slow reading: carry on at once rather than in a burst
    }
    struct timespec wake = {next / 1000000000, next % 1000000000};
    while (!stopping && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, NULL) == EINTR) {
    }
  }
  for (size_t i = 0; i < count; ++i) {
    printf("%lld %u\n", (long long)times[i], counts[i]);
  }
  printf("end %zu %s\n", count, shared ? "shm" : "getimage");
  if (shared) {
    xcb_shm_detach(conn, segment);
    shmdt(shared);
  }
  xcb_disconnect(conn);
  return 0;
}
