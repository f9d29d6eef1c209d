/* A video stream on the user's PipeWire, for the screen-capture tests.
 *
 *   pw_video_stream cast [<count>]
 *     offers a Video/Source node (or COUNT of them, from one connection) as a
 *     compositor offers screen casts, and sends a frame every 1/30 s on each;
 *     prints "node <id>" once a node exists.
 *   pw_video_stream capture <node id> [<announced pid>]
 *     links a stream asking for video/x-raw to that node (the session
 *     manager makes the link) and prints "frames <n>" at 1, 10, 100 … frames.
 *     With an announced pid, its connection claims that process id as its
 *     own (application.process.id), as a capturer hiding behind another
 *     program would.
 *
 * Runs until killed. */

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WIDTH 64
#define HEIGHT 48
/* BGRx takes four bytes a pixel, so a row is 64 * 4 = 256 bytes and a whole frame is 256 * 48 =
   12288 bytes. */
#define STRIDE (WIDTH * 4)

/* One of these exists per stream and is handed to each callback as its data pointer. The streams
   of one process share the loop and the connection but no counters. Without the realtime-process
   flag the callbacks run on the main loop's thread, so the fields need no locking. */
struct state {
  struct pw_main_loop *loop;
  struct pw_stream *stream;
  struct spa_source *timer;
  struct spa_hook listener;
  int casting;
  int announced;
  unsigned long frames;
  /* Starts at 1 and grows tenfold after each report, which gives the lines at 1, 10, 100 and so
     on. */
  unsigned long next_report;
  unsigned char shade;
};

static void on_state_changed(void *data, enum pw_stream_state old, enum pw_stream_state state, const char *error) {
  struct state *s = data;
  (void)old;
  /* The loop is shared, so an error on one stream ends the whole process, including the other
     casts. */
  if (state == PW_STREAM_STATE_ERROR) {
    fprintf(stderr, "stream error: %s\n", error ? error : "");
    pw_main_loop_quit(s->loop);
    return;
  }
  /* The node id is valid once the stream is paused or streaming. A stream can move between those
     two states many times, and the flag keeps the line from being printed again. */
  if (!s->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
    s->announced = 1;
    printf("node %u\n", pw_stream_get_node_id(s->stream));
    /* Stdout is fully buffered when it is a pipe, so without the flush a waiting reader would not
       see the line. */
    fflush(stdout);
  }
  if (s->casting && s->timer) {
    /* The first expiry is 1 ns because a zero time would disarm the timer. After that it fires
       every 1000000000 / 30 = 33333333 ns. Leaving the streaming state passes NULL times, which
       stops it. */
    struct timespec first = {0, 1}, every = {0, 1000000000 / 30};
    if (state == PW_STREAM_STATE_STREAMING)
      pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, &first, &every, false);
    else
      pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, NULL, NULL, false);
  }
}

static void on_param_changed(void *data, uint32_t id, const struct spa_pod *param) {
  struct state *s = data;
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const struct spa_pod *params[1];
  /* A NULL param means the format was cleared. Buffers are described only in answer to an agreed
     format. */
  if (param == NULL || id != SPA_PARAM_Format) return;
  /* Asks for four buffers, accepting two to eight, each one block of 12288 bytes in plain memory
     that the CPU code in on_process can touch. */
  params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(STRIDE * HEIGHT),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(STRIDE),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemPtr));
  pw_stream_update_params(s->stream, params, 1);
}

static void on_process(void *data) {
  struct state *s = data;
  struct pw_buffer *b = pw_stream_dequeue_buffer(s->stream);
  /* No buffer is free or filled right now, so this cycle is skipped. */
  if (b == NULL) return;
  struct spa_buffer *buf = b->buffer;
  if (s->casting) {
    if (buf->datas[0].data != NULL) {
      /* Clamped to the mapped size, so a smaller buffer gets a shorter frame and not an overrun. */
      uint32_t size = buf->datas[0].maxsize < STRIDE * HEIGHT ? buf->datas[0].maxsize : STRIDE * HEIGHT;
      /* Each byte of a frame has the same value, one higher than in the frame before, wrapping
         from 255 to 0. Successive frames therefore differ. */
      memset(buf->datas[0].data, s->shade++, size);
      buf->datas[0].chunk->offset = 0;
      buf->datas[0].chunk->size = size;
      buf->datas[0].chunk->stride = STRIDE;
    }
  } else if (buf->datas[0].chunk->size > 0) {
    /* Buffers with an empty chunk do not count as frames. */
    s->frames++;
    if (s->frames >= s->next_report) {
      printf("frames %lu\n", s->frames);
      fflush(stdout);
      s->next_report *= 10;
    }
  }
  /* Reached for unused buffers too: one that is not queued again is lost to the pool, and the
     stream would soon run dry. */
  pw_stream_queue_buffer(s->stream, b);
}

static void on_timeout(void *data, uint64_t expirations) {
  struct state *s = data;
  (void)expirations;
  /* The cast drives its own graph, so this starts a cycle, and on_process then fills the frame. */
  pw_stream_trigger_process(s->stream);
}

static const struct pw_stream_events stream_events = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

/* Sets up one stream for either role; target matters only when capturing. The stream takes
   ownership of props, and the listener is added before connecting so that no state change is
   missed. */
static void start_stream(struct state *s, struct pw_core *core, uint32_t target) {
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const struct spa_pod *params[1];
  struct spa_video_info_raw info = {0};
  struct pw_properties *props;

  if (s->casting) {
    props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, "kestrova-test-cast",
                              PW_KEY_MEDIA_ROLE, "Screen", NULL);
  } else {
    props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                              PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_NAME, "kestrova-test-capturer", NULL);
  }
  s->stream = pw_stream_new(core, s->casting ? "test cast" : "test capturer", props);
  pw_stream_add_listener(s->stream, &s->listener, &stream_events, s);

  /* Both roles offer this single fixed format, so a cast and a capturer from this program can
     agree on just one result. */
  info.format = SPA_VIDEO_FORMAT_BGRx;
  info.size = SPA_RECTANGLE(WIDTH, HEIGHT);
  info.framerate = SPA_FRACTION(30, 1);
  params[0] = spa_format_video_raw_build(&b, SPA_PARAM_EnumFormat, &info);

  if (s->casting) {
    /* Created before connecting, because on_state_changed arms it when streaming begins. It stays
       idle until then. */
    s->timer = pw_loop_add_timer(pw_main_loop_get_loop(s->loop), on_timeout, s);
    pw_stream_connect(s->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS,
                      params, 1);
  } else {
    pw_stream_connect(s->stream, PW_DIRECTION_INPUT, target, PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS,
                      params, 1);
  }
}

int main(int argc, char *argv[]) {
  struct pw_main_loop *loop;
  struct pw_context *context;
  struct pw_core *core;
  struct pw_properties *client_props;
  struct state *streams;
  uint32_t target = PW_ID_ANY;
  int casting, count = 1;

  if (argc < 2 || (strcmp(argv[1], "cast") != 0 && strcmp(argv[1], "capture") != 0) ||
      (strcmp(argv[1], "capture") == 0 && argc < 3)) {
    fprintf(stderr, "usage: %s cast [<count>] | capture <node id> [<announced pid>]\n", argv[0]);
    return 2;
  }
  casting = strcmp(argv[1], "cast") == 0;
  if (casting && argc > 2) count = atoi(argv[2]);
  /* Text that is no number reads as 0 and becomes 1. Counts out of range also become 1 and are not
     clamped: 300 gives one node, not 256. */
  if (count < 1 || count > 256) count = 1;
  if (!casting) target = (uint32_t)strtoul(argv[2], NULL, 10);

  pw_init(&argc, &argv);
  loop = pw_main_loop_new(NULL);
  context = pw_context_new(pw_main_loop_get_loop(loop), NULL, 0);
  client_props = pw_properties_new(PW_KEY_APP_NAME, casting ? "test cast" : "test capturer", NULL);
  /* Must be set before connecting, since these properties go to the server with the connection. */
  if (!casting && argc > 3) pw_properties_set(client_props, PW_KEY_APP_PROCESS_ID, argv[3]);
  core = pw_context_connect(context, client_props, 0);
  if (core == NULL) {
    fprintf(stderr, "no PipeWire server\n");
    return 1;
  }
  /* Zeroed memory gives the flags, counters and timer pointers their starting values. The array
     must not move afterwards, as the callbacks keep pointers into it. */
  streams = calloc((size_t)count, sizeof *streams);
  for (int i = 0; i < count; ++i) {
    streams[i].loop = loop;
    streams[i].casting = casting;
    streams[i].next_report = 1;
    start_stream(&streams[i], core, target);
  }
  pw_main_loop_run(loop);
  return 0;
}
